// qusb's printer logic over the device layer, with a printer double in place of libusb:
// identity from the device ID, URIs, the listing, and jobs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jobinput.h"
#include "status.h"
#include "usb_double.h"
#include "usbjob.h"
#include "usbprinter.h"

namespace {

using backend::JobInput;
using backend::Status;
using backend::usb::Identity;
using backend::usb::PrinterInterface;
using backend::usb::UsbResult;
using backend_test::FakeBus;
using backend_test::MakeInterface;

TEST(UsbIdentity, FromDeviceIdWithDescriptorsAsFallBack) {
  const std::string long_make(300, 'M');
  const struct {
    const char* device_id;
    const char* manufacturer;
    const char* product;
    const char* serial;
    Identity expected;
  } cases[] = {
      {"MFG:Zebra Technologies;CMD:ZPL;MDL:ZTC GK420d;SN:28J1234;",
       "x",
       "y",
       "z",
       {"Zebra Technologies", "ZTC GK420d", "28J1234"}},
      {"MANUFACTURER:Quorvelle;MODEL:Kestrane 200;SERIALNUMBER:Q-1;",
       "",
       "",
       "",
       {"Quorvelle", "Kestrane 200", "Q-1"}},
      {"mfg: Godex ;mdl:EZ-1100 ;", "", "", "D9", {"Godex", "EZ-1100", "D9"}},
      {"CMD:EPL2;MDL:LP 2844;SERN:42", "Zebra", "ignored", "", {"Zebra", "LP 2844", "42"}},
      {"", "ACME", "Label 1", "S1", {"ACME", "Label 1", "S1"}},
      {"", "", "", "", {"Unknown", "Unknown", ""}},
      {"MFG:A:B;MDL:C", "", "", "", {"A:B", "C", ""}},
      {"garbage without fields", "", "P", "", {"Unknown", "P", ""}},
  };
  for (const auto& c : cases) {
    PrinterInterface p = MakeInterface("1-1", c.device_id);
    p.manufacturer = c.manufacturer;
    p.product = c.product;
    p.serial = c.serial;
    const Identity id = backend::usb::IdentityOf(p);
    EXPECT_EQ(id.make, c.expected.make) << c.device_id;
    EXPECT_EQ(id.model, c.expected.model) << c.device_id;
    EXPECT_EQ(id.serial, c.expected.serial) << c.device_id;
  }
  // A field longer than a URI can carry is cut, the same way in the listing and the job.
  const Identity id =
      backend::usb::IdentityOf(MakeInterface("1-1", "MFG:" + long_make + ";MDL:X;"));
  EXPECT_EQ(id.make, std::string(backend::usb::kMaxField, 'M'));
}

TEST(UsbUri, BlanksBecomePercent20AndEveryUriReadsBack) {
  const struct {
    Identity id;
    const char* uri;
  } cases[] = {
      {{"Zebra Technologies", "ZTC GK420d", ""}, "qusb://Zebra%20Technologies/ZTC%20GK420d"},
      {{"Quorvelle", "Kestrane 200", "Q-1"}, "qusb://Quorvelle/Kestrane%20200?serial=Q-1"},
      {{"A/B", "50% + more?", "S N&x=1"},
       "qusb://A%2FB/50%25%20%2B%20more%3F?serial=S%20N%26x%3D1"},
      {{"Ünï", "M\"1", "#"}, "qusb://%C3%9Cn%C3%AF/M%221?serial=%23"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backend::usb::MakeUri(c.id), c.uri);
    std::string error;
    const auto parsed = backend::usb::ParseUri(c.uri, &error);
    ASSERT_TRUE(parsed) << c.uri << ": " << error;
    EXPECT_EQ(parsed->make, c.id.make);
    EXPECT_EQ(parsed->model, c.id.model);
    EXPECT_EQ(parsed->serial.value_or(""), c.id.serial);
    EXPECT_TRUE(backend::usb::Matches(*parsed, c.id));
  }
}

TEST(UsbUri, BadUrisAreRefusedWithAReason) {
  const std::string long_field(backend::usb::kMaxField + 1, 'x');
  const struct {
    std::string uri;
    const char* reason;
  } cases[] = {
      {"usb://Zebra/GK420d", "does not begin with"},
      {"qusb:/Zebra/GK420d", "does not begin with"},
      {"qusb://Zebra", "names no model"},
      {"qusb://Zebra/", "names no model"},
      {"qusb:///GK420d", "names no make"},
      {"qusb://%20/GK420d", "names no make"},
      {"qusb://Zebra/GK420d/extra", "after the model"},
      {"qusb://Zebra/GK%2", "cut short"},
      {"qusb://Zebra/GK%", "cut short"},
      {"qusb://Zebra/GK%zz", "not a valid escape"},
      {"qusb://Zebra/GK%00", "%00"},
      {"qusb://Zebra/GK420d?port=1", "unknown option \"port\""},
      {"qusb://Zebra/GK420d?serial", "name=value"},
      {"qusb://Zebra/GK420d?serial=%4", "cut short"},
      {"qusb://" + long_field + "/GK420d", "longer than 255"},
      {"qusb://Zebra/" + long_field, "longer than 255"},
      {"qusb://Zebra/GK420d?serial=" + long_field, "longer than 255"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(backend::usb::ParseUri(c.uri, &error)) << c.uri;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.uri << ": " << error;
  }
}

TEST(UsbUri, MatchingIgnoresCaseAndNeedsTheSerialOnlyWhenNamed) {
  const Identity printer{"Zebra", "GK420d", "S1"};
  const struct {
    const char* uri;
    bool matches;
  } cases[] = {
      {"qusb://Zebra/GK420d", true},           {"qusb://zebra/gk420D", true},
      {"qusb://Zebra/GK420d?serial=S1", true}, {"qusb://Zebra/GK420d?serial=S2", false},
      {"qusb://Zebra/GK420t", false},          {"qusb://Zebra%20Inc/GK420d", false},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto uri = backend::usb::ParseUri(c.uri, &error);
    ASSERT_TRUE(uri) << error;
    EXPECT_EQ(backend::usb::Matches(*uri, printer), c.matches) << c.uri;
  }
}

TEST(UsbListing, OnePrinterPerDeviceAfterTheSchemeLine) {
  FakeBus bus;
  // One device with a unidirectional and a bidirectional interface, one that speaks only
  // IPP over USB, and a second printer.
  bus.Add(MakeInterface("1-2", "MFG:Zebra Technologies;MDL:ZTC GK420d;SN:28J1;", 1));
  bus.Add(MakeInterface("1-2", "MFG:Zebra Technologies;MDL:ZTC GK420d;SN:28J1;", 2));
  bus.Add(MakeInterface("1-3", "MFG:Other;MDL:Driverless;", 4));
  bus.Add(MakeInterface("2-1.4", "MFG:Quorvelle;MDL:Kestrane;", 1));
  EXPECT_EQ(backend::usb::Listing(bus),
            "direct qusb \"Unknown\" \"Quorvelle USB printer\"\n"
            "direct qusb://Zebra%20Technologies/ZTC%20GK420d?serial=28J1 "
            "\"Zebra Technologies ZTC GK420d\" \"Zebra Technologies ZTC GK420d (USB)\" "
            "\"MFG:Zebra Technologies;MDL:ZTC GK420d;SN:28J1;\" \"\"\n"
            "direct qusb://Quorvelle/Kestrane \"Quorvelle Kestrane\" \"Quorvelle Kestrane (USB)\" "
            "\"MFG:Quorvelle;MDL:Kestrane;\" \"\"\n");
  const auto chosen = backend::usb::ChoosePrinters(bus.Printers());
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].protocol, 2);
}

// A job on the printer double: the input is a file made by the test.
class UsbJob : public ::testing::Test {
 protected:
  void SetUp() override {
    backend::SetCancelled(false);
    timings_.chunk = 4096;
    timings_.write_timeout_ms = 5;
    timings_.read_timeout_ms = 5;
    timings_.stall_report_ms = 20;
  }
  void TearDown() override { backend::SetCancelled(false); }

  // Every byte value, over and over.
  static std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return data;
  }

  int Print(FakeBus& bus, const std::string& uri_text, const std::string& data, int copies = 1) {
    char path[] = "/tmp/qusb-job-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    lseek(fd, 0, SEEK_SET);
    unlink(path);
    JobInput input(fd, copies, true, "the job");
    std::string error;
    const auto uri = backend::usb::ParseUri(uri_text, &error);
    EXPECT_TRUE(uri) << error;
    const Status status([this](std::string_view line) { log_ += line; });
    return backend::usb::PrintOnUsb(
        bus, *uri, input, status,
        [this](const uint8_t* d, size_t n) { back_.append(reinterpret_cast<const char*>(d), n); },
        timings_);
  }

  backend::usb::UsbTimings timings_;
  std::string log_;
  std::string back_;
};

TEST_F(UsbJob, EveryByteArrivesInChunksAndTheInterfaceIsReleased) {
  FakeBus bus;
  auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;SN:S1;"));
  const std::string data = Pattern(100000);
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d?serial=S1", data), backend::kBackendOk) << log_;
  EXPECT_EQ(printer->received, data);
  for (const size_t size : printer->transfer_sizes) EXPECT_LE(size, 4096u);
  EXPECT_EQ(printer->claims, 1);
  EXPECT_GE(printer->releases, 1);
  EXPECT_NE(log_.find("STATE: -offline-report\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("INFO: Sent 100000 bytes"), std::string::npos) << log_;
}

TEST_F(UsbJob, APrintFileIsSentOncePerCopy) {
  FakeBus bus;
  auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", "^XA^XZ\n", 3), backend::kBackendOk) << log_;
  EXPECT_EQ(printer->received, "^XA^XZ\n^XA^XZ\n^XA^XZ\n");
}

TEST_F(UsbJob, ASlowPrinterLosesNoBytesAndIsReportedOnce) {
  FakeBus bus;
  auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
  // Part of a chunk, then nothing for a while, then everything again.
  printer->script = {{UsbResult::kTimeout, 1000}, {UsbResult::kTimeout, 0},
                     {UsbResult::kTimeout, 0},    {UsbResult::kTimeout, 0},
                     {UsbResult::kTimeout, 0},    {UsbResult::kTimeout, 0},
                     {UsbResult::kTimeout, 3}};
  const std::string data = Pattern(20000);
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", data), backend::kBackendOk) << log_;
  EXPECT_EQ(printer->received, data);
  EXPECT_EQ(log_.find("has taken no data"), log_.rfind("has taken no data")) << log_;
  EXPECT_NE(log_.find("STATE: +offline-report"), std::string::npos) << log_;
  EXPECT_NE(log_.find("takes data again"), std::string::npos) << log_;
}

TEST_F(UsbJob, AHaltedEndpointIsClearedAndTheJobGoesOn) {
  FakeBus bus;
  auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
  printer->script = {{UsbResult::kOk, 4096}, {UsbResult::kStall, 0}, {UsbResult::kStall, 100}};
  const std::string data = Pattern(10000);
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", data), backend::kBackendOk) << log_;
  EXPECT_EQ(printer->received, data);
  EXPECT_EQ(printer->clear_stalls, 2);
}

TEST_F(UsbJob, APrinterThatKeepsHaltingFailsTheJob) {
  FakeBus bus;
  auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
  printer->script.assign(10, {UsbResult::kStall, 0});
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", Pattern(100)), backend::kBackendFailed);
  EXPECT_NE(log_.find("ERROR: The USB printer Zebra GK420d keeps refusing data after 0 bytes"),
            std::string::npos)
      << log_;
}

TEST_F(UsbJob, APrinterUnpluggedDuringTheJobIsRetried) {
  FakeBus bus;
  auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
  printer->unplug_after = 5000;
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", Pattern(20000)), backend::kBackendRetry);
  EXPECT_NE(log_.find("ERROR: The USB printer Zebra GK420d was disconnected after 5000 bytes"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("STATE: +offline-report"), std::string::npos);
}

TEST_F(UsbJob, OpeningAndClaimingFailures) {
  const struct {
    const char* uri;
    UsbResult open, claim;
    int exit_code;
    const char* message;
  } cases[] = {
      {"qusb://Zebra/GK420d?serial=OTHER", UsbResult::kOk, UsbResult::kOk, backend::kBackendRetry,
       "ERROR: The USB printer Zebra GK420d (serial number OTHER) is not connected"},
      {"qusb://Zebra/ZD420", UsbResult::kOk, UsbResult::kOk, backend::kBackendRetry,
       "is not connected"},
      {"qusb://Zebra/GK420d", UsbResult::kAccess, UsbResult::kOk, backend::kBackendFailed,
       "ERROR: No permission to use the USB printer Zebra GK420d"},
      {"qusb://Zebra/GK420d", UsbResult::kNoDevice, UsbResult::kOk, backend::kBackendRetry,
       "went away"},
      {"qusb://Zebra/GK420d", UsbResult::kOk, UsbResult::kBusy, backend::kBackendRetry,
       "INFO: The USB printer Zebra GK420d is in use by another program"},
      {"qusb://Zebra/GK420d", UsbResult::kOk, UsbResult::kError, backend::kBackendFailed,
       "ERROR: Cannot use the USB printer Zebra GK420d"},
  };
  for (const auto& c : cases) {
    log_.clear();
    FakeBus bus;
    auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;SN:S1;"));
    printer->open_result = c.open;
    printer->claim_result = c.claim;
    EXPECT_EQ(Print(bus, c.uri, "data"), c.exit_code) << c.uri;
    EXPECT_NE(log_.find(c.message), std::string::npos) << log_;
    EXPECT_EQ(printer->received, "");
    EXPECT_EQ(printer->claims == 0 || printer->releases > 0, true) << "claimed, never released";
  }
}

TEST_F(UsbJob, TheBackChannelReachesTheScheduler) {
  FakeBus bus;
  auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
  printer->back_channel = {"PRINTER ", "STATUS OK\r\n"};
  // The printer is slow at first, so the back channel is read while the job is written.
  printer->script.assign(20, {UsbResult::kTimeout, 0});
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", Pattern(100)), backend::kBackendOk) << log_;
  EXPECT_EQ(back_, "PRINTER STATUS OK\r\n");
}

TEST_F(UsbJob, SigtermStopsTheJobBetweenWrites) {
  FakeBus bus;
  auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
  printer->after_write = [](size_t received) {
    if (received >= 8192) backend::SetCancelled(true);
  };
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", Pattern(100000)), backend::kBackendOk);
  EXPECT_EQ(printer->received.size(), 8192u);
  EXPECT_NE(log_.find("INFO: Job canceled after 8192 bytes."), std::string::npos) << log_;
  EXPECT_GE(printer->releases, 1);
}

}  // namespace
