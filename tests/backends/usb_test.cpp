// qusb's printer logic over the device layer, with a printer double in place of libusb:
// identity from the device ID, URIs, the listing, and jobs; and the qusb program itself
// in job mode, run as the scheduler runs it. (usb_cups_test.cpp runs it under a real
// scheduler: a job for an absent printer waits until it is cancelled.)
#include <cups/http.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobinput.h"
#include "run_backend.h"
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

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

PrinterInterface WithStrings(PrinterInterface p, std::string manufacturer, std::string product,
                             std::string serial) {
  p.manufacturer = std::move(manufacturer);
  p.product = std::move(product);
  p.serial = std::move(serial);
  return p;
}

TEST(UsbIdentity, ShortMakeAndModelFromTheDeviceIdWithDescriptorsAsFallBack) {
  const struct {
    const char* device_id;
    const char* manufacturer;
    const char* product;
    const char* serial;
    Identity expected;
  } cases[] = {
      // As real label printers report themselves: the maker's common name, the model
      // without the maker's prefix, blanks trimmed (also one before the ";").
      {"MANUFACTURER:Zebra Technologies;COMMAND SET:ZPL;MODEL:ZTC GX420d;",
       "",
       "",
       "",
       {"Zebra", "GX420d", ""}},
      {"MANUFACTURER:Zebra Technologies ;COMMAND SET:ZPL;MODEL:ZTC GX420d ;",
       "",
       "",
       "",
       {"Zebra", "GX420d", ""}},
      {"MFG:Zebra;CMD:EPL2;MDL:LP 2844;", "", "", "", {"Zebra", "LP 2844", ""}},
      {"MFG:ZEBRA;MDL:Zebra ZTC ZD420-203dpi ZPL;", "", "", "", {"Zebra", "ZD420-203dpi ZPL", ""}},
      {"MFG:TOSHIBA TEC;MDL:TOSHIBA TEC B-EV4T;", "", "", "", {"TEC", "B-EV4T", ""}},
      {"MFG:TEC;MDL:B-SA4T;", "", "", "", {"TEC", "B-SA4T", ""}},
      {"MFG:Datamax-O'Neil;MDL:Datamax-O'Neil I-4208;", "", "", "", {"Datamax", "I-4208", ""}},
      {"MFG:TSC Auto ID Technology Co., Ltd;MDL:TTP-244 Pro;",
       "",
       "",
       "",
       {"TSC", "TTP-244 Pro", ""}},
      {"MFG:SATO;MDL:SATO CL408e;", "", "", "", {"SATO", "CL408e", ""}},
      {"MFG:CITIZEN;MDL:CLP-521;", "", "", "", {"Citizen", "CLP-521", ""}},
      {"MFG:Argox;MDL:OS-214 plus;", "", "", "", {"Argox", "OS-214 plus", ""}},
      {"MFG:C.ITOH;MDL:T4-203;", "", "", "", {"C-Itoh", "T4-203", ""}},
      {"MFG:GODEX;MDL:EZ-1100 Plus;", "", "", "", {"Godex", "EZ-1100 Plus", ""}},
      {"MFG:Intermec Technologies;MDL:Intermec PF4i;", "", "", "", {"Intermec", "PF4i", ""}},
      {"MFG:Brady Worldwide;MDL:BBP12;", "", "", "", {"Brady", "BBP12", ""}},
      {"MANUFACTURER:Quorvelle;MODEL:Kestrane 200;SERIALNUMBER:Q-1;",
       "",
       "",
       "",
       {"Quorvelle", "Kestrane 200", "Q-1"}},
      // Other makers keep their name; a model that repeats it loses it, as CUPS does.
      {"MFG:ACME Labels Inc;MDL:ACME Labels Inc X1;", "", "", "", {"ACME Labels Inc", "X1", ""}},
      {"MFG:Tecnoprint;MDL:TEC 1;", "", "", "", {"Tecnoprint", "TEC 1", ""}},
      // A model that is only the maker's name stays whole.
      {"MFG:Zebra;MDL:Zebra;", "", "", "", {"Zebra", "Zebra", ""}},
      // No device ID (a user who may not open the device, no kernel printer driver): the
      // string descriptors, shortened alike.
      {"", "Zebra Technologies", "ZTC GK420d", "28J1", {"Zebra", "GK420d", "28J1"}},
      {"", "ACME", "Label 1", "S1", {"ACME", "Label 1", "S1"}},
      {"CMD:EPL2;MDL:LP 2844;SERN:42", "Zebra", "ignored", "", {"Zebra", "LP 2844", "42"}},
      // The descriptor's serial number, which every user can read, before the device ID's.
      {"MFG:Zebra;MDL:GK420d;SN:FROMID;", "", "", "FROMDESC", {"Zebra", "GK420d", "FROMDESC"}},
      {"mfg: Godex ;mdl:EZ-1100 ;sn: D9 ;", "", "", "", {"Godex", "EZ-1100", "D9"}},
      {"", "", "", "", {"Unknown", "Unknown", ""}},
      {"MFG:A:B;MDL:C", "", "", "", {"A:B", "C", ""}},
      {"garbage without fields", "", "P", "", {"Unknown", "P", ""}},
  };
  for (const auto& c : cases) {
    const Identity id = backend::usb::IdentityOf(
        WithStrings(MakeInterface("1-1", c.device_id), c.manufacturer, c.product, c.serial));
    EXPECT_EQ(id.make, c.expected.make) << c.device_id;
    EXPECT_EQ(id.model, c.expected.model) << c.device_id;
    EXPECT_EQ(id.serial, c.expected.serial) << c.device_id;
  }
  // A field longer than a URI can carry is cut, and trimmed after the cut.
  const std::string long_make(300, 'M');
  EXPECT_EQ(backend::usb::IdentityOf(MakeInterface("1-1", "MFG:" + long_make + ";MDL:X;")).make,
            std::string(backend::usb::kMaxField, 'M'));
  const std::string cut_at_blank = std::string(backend::usb::kMaxField - 1, 'M') + " Tail";
  EXPECT_EQ(backend::usb::IdentityOf(MakeInterface("1-1", "MFG:" + cut_at_blank + ";MDL:X;")).make,
            std::string(backend::usb::kMaxField - 1, 'M'));
}

TEST(UsbUri, EveryReservedCharacterIsEscapedAndEveryUriReadsBack) {
  const struct {
    Identity id;
    const char* uri;
  } cases[] = {
      {{"Zebra", "GX420d", ""}, "qusb://Zebra/GX420d"},
      {{"Zebra Technologies", "ZTC GK420d", ""}, "qusb://Zebra%20Technologies/ZTC%20GK420d"},
      {{"Quorvelle", "Kestrane 200", "Q-1"}, "qusb://Quorvelle/Kestrane%20200?serial=Q-1"},
      {{"A/B", "50% + more?", "S N&x=1"},
       "qusb://A%2FB/50%25%20%2B%20more%3F?serial=S%20N%26x%3D1"},
      {{"Zebra:Tech@x", "M(1)!$'*,;", "a+b#[]"},
       "qusb://Zebra%3ATech%40x/M%281%29%21%24%27%2A%2C%3B?serial=a%2Bb%23%5B%5D"},
      {{"Ünï", "M\"1", "#"}, "qusb://%C3%9Cn%C3%AF/M%221?serial=%23"},
      {{"a-b.c_d~e", "x", ""}, "qusb://a-b.c_d~e/x"},
  };
  for (const auto& c : cases) {
    const std::string uri = backend::usb::MakeUri(c.id);
    EXPECT_EQ(uri, c.uri);
    std::string error;
    const auto parsed = backend::usb::ParseUri(uri, &error);
    ASSERT_TRUE(parsed) << uri << ": " << error;
    EXPECT_EQ(parsed->make, c.id.make);
    EXPECT_EQ(parsed->model, c.id.model);
    EXPECT_EQ(parsed->serial.value_or(""), c.id.serial);

    // CUPS reads the make as the URI's host, with no user name, password or port.
    char scheme[32], user[256], host[1024], resource[1024];
    int port = 0;
    EXPECT_GE(httpSeparateURI(HTTP_URI_CODING_NONE, uri.c_str(), scheme, sizeof scheme, user,
                              sizeof user, host, sizeof host, &port, resource, sizeof resource),
              HTTP_URI_STATUS_OK)
        << uri;
    EXPECT_STREQ(scheme, "qusb") << uri;
    EXPECT_STREQ(user, "") << uri;
    EXPECT_EQ(host, uri.substr(7, uri.find('/', 7) - 7)) << uri;
    EXPECT_EQ(port, 0) << uri;
  }
}

TEST(UsbUri, BadUrisAreRefusedWithAReasonThatQuotesThemShort) {
  const std::string long_field(backend::usb::kMaxField + 1, 'x');
  const std::string huge(20000, 'x');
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
      {"http://" + huge, "does not begin with"},
      {"qusb://Zebra/GK%" + huge, "not a valid escape"},
      {"qusb://Zebra/GK%4", "cut short"},
      {"qusb://Zebra/GK420d?" + huge, "name=value"},
      {"qusb://Zebra/GK420d?" + huge + "=1", "unknown option"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(backend::usb::ParseUri(c.uri, &error)) << c.uri.substr(0, 80);
    EXPECT_TRUE(Has(error, c.reason)) << error;
    ASSERT_FALSE(error.empty());
    EXPECT_TRUE(error[0] >= 'A' && error[0] <= 'Z') << error;
    EXPECT_EQ(error.back(), '.') << error;
    EXPECT_LT(error.size(), 400u) << error.substr(0, 400);
  }
}

// A printer whose device ID and string descriptors name it differently, as many do.
PrinterInterface Gx420d(std::string location = "1-1") {
  return WithStrings(
      MakeInterface(std::move(location),
                    "MANUFACTURER:Zebra Technologies;COMMAND SET:ZPL;MODEL:ZTC GX420d;SN:D9;"),
      "Zebra", "Label Printer GX", "42A0001");
}

TEST(UsbFind, AUriFindsItsPrinterByEveryNameAListingMayHaveGivenIt) {
  const std::vector<PrinterInterface> printers = {
      WithStrings(MakeInterface("1-2", "MFG:Zebra;CMD:EPL2;MDL:LP 2844;SN:42A0001;"), "Zebra",
                  "LP2844", "X7"),
      Gx420d("1-3"),
  };
  const struct {
    const char* uri;
    const char* location;  // "" for none
  } cases[] = {
      // The short form from the device ID, and as the listing names it without one.
      {"qusb://Zebra/GX420d?serial=42A0001", "1-3"},
      {"qusb://Zebra/GX420d", "1-3"},
      {"qusb://zebra/gx420D", "1-3"},
      {"qusb://Zebra/Label%20Printer%20GX", "1-3"},
      {"qusb://Zebra/LP2844", "1-2"},
      // Made before: the names as reported, the serial number of the device ID.
      {"qusb://Zebra%20Technologies/ZTC%20GX420d", "1-3"},
      {"qusb://Zebra%20Technologies/ZTC%20GX420d?serial=D9", "1-3"},
      {"qusb://Zebra/LP%202844?serial=42A0001", "1-2"},
      {"qusb://Zebra/LP%202844", "1-2"},
      // The serial number is the identity: whatever the names, the printer that has it;
      // of two that have it, the one whose names match too.
      {"qusb://Other/Name?serial=X7", "1-2"},
      {"qusb://Zebra/GX420d?serial=D9", "1-3"},
      {"qusb://Zebra/GX420d?serial=%2042A0001%20", "1-3"},
      {"qusb://Zebra/GX420d?serial=OTHER", ""},
      {"qusb://Zebra/GX420t", ""},
      {"qusb://Zebra%20Inc/GX420d", ""},
      {"qusb://Zebra/LP%202844?serial=D9", "1-3"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto uri = backend::usb::ParseUri(c.uri, &error);
    ASSERT_TRUE(uri) << error;
    const auto found = backend::usb::FindPrinter(*uri, printers);
    EXPECT_EQ(found ? found->location : "", c.location) << c.uri;
  }
}

TEST(UsbFind, EveryUriTheListingGivesFindsItsPrinterAtJobTime) {
  const std::string long_name = std::string(backend::usb::kMaxField - 1, 'M') + " Tail";
  const std::vector<PrinterInterface> printers = {
      Gx420d(),
      WithStrings(MakeInterface("1-1", "MFG:Zebra:Tech@x;MDL:ZTC 1/2 ?&=+;"), "", "", ""),
      WithStrings(MakeInterface("1-1", "MFG:" + long_name + ";MDL:" + long_name + ";"), "", "", ""),
      WithStrings(MakeInterface("1-1", "MFG:TOSHIBA TEC;MDL:B-SA4T;"), "TOSHIBA TEC", "B-SA4T", ""),
      WithStrings(MakeInterface("1-1", ""), "Zebra Technologies", "ZTC GK420d", " S 1 "),
  };
  for (const auto& printer : printers) {
    // The listing sees the device ID, or only the descriptors (a user who may not open
    // the device, no kernel printer driver); the job, run as lp, sees both.
    for (const bool listing_sees_id : {true, false}) {
      PrinterInterface listed = printer;
      if (!listing_sees_id) listed.device_id.clear();
      const std::string uri_text = backend::usb::MakeUri(backend::usb::IdentityOf(listed));
      std::string error;
      const auto uri = backend::usb::ParseUri(uri_text, &error);
      ASSERT_TRUE(uri) << uri_text << ": " << error;
      EXPECT_TRUE(backend::usb::FindPrinter(*uri, {printer})) << uri_text;
    }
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
            "direct qusb://Zebra/GK420d?serial=28J1 \"Zebra GK420d\" \"Zebra GK420d (USB)\" "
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
    timings_.wait_interval_ms = 1;
    timings_.settle_ms = 1;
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

  size_t Count(const std::string& part) const {
    size_t n = 0;
    for (size_t at = log_.find(part); at != std::string::npos; at = log_.find(part, at + 1)) ++n;
    return n;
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
  EXPECT_TRUE(Has(log_, "STATE: -offline-report\n")) << log_;
  EXPECT_TRUE(Has(log_, "INFO: Sent 100000 bytes")) << log_;
  EXPECT_FALSE(Has(log_, "Waiting")) << log_;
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
  EXPECT_EQ(Count("has taken no data"), 1u) << log_;
  EXPECT_TRUE(Has(log_, "STATE: +offline-report")) << log_;
  EXPECT_TRUE(Has(log_, "takes data again")) << log_;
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

TEST_F(UsbJob, AnAbsentOrBusyPrinterIsWaitedForAndTheJobPrintsOnceItIsThere) {
  const struct {
    const char* what;
    int absent_looks;
    std::deque<UsbResult> open_script, claim_script;
    const char* reason;
  } cases[] = {
      {"switched off",
       3,
       {},
       {},
       "INFO: The USB printer Zebra GK420d is not connected or not "
       "switched on. Waiting; the job prints once the printer is back."},
      {"gone between the look and the opening",
       0,
       {UsbResult::kNoDevice},
       {},
       "INFO: The USB printer Zebra GK420d went away (open refused by the double). Waiting"},
      {"held by another program",
       0,
       {},
       {UsbResult::kBusy, UsbResult::kBusy, UsbResult::kBusy},
       "INFO: The USB printer Zebra GK420d is in use by another program (claim refused by the "
       "double). Waiting"},
      {"device busy at opening", 0, {UsbResult::kBusy}, {}, "is in use by another program"},
      // Just switched on: on the bus a moment before udev gives its device file to group lp.
      {"refused once",
       0,
       {UsbResult::kAccess},
       {},
       "INFO: The USB printer Zebra GK420d cannot be used yet (open refused by the double). "
       "Waiting"},
      {"refused twice", 0, {}, {UsbResult::kError, UsbResult::kError}, "cannot be used yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    FakeBus bus;
    auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
    printer->absent_looks = c.absent_looks;
    printer->open_script = c.open_script;
    printer->claim_script = c.claim_script;
    const std::string data = Pattern(30000);
    EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", data), backend::kBackendOk) << log_;
    EXPECT_EQ(printer->received, data);
    // Said once, however often the backend looked, and cleared once the printer is there.
    EXPECT_EQ(Count(c.reason), 1u) << log_;
    EXPECT_EQ(Count("STATE: +offline-report"), 1u) << log_;
    EXPECT_LT(log_.find("STATE: +offline-report"), log_.find("STATE: -offline-report")) << log_;
    EXPECT_TRUE(Has(log_, "INFO: The printer is there again.")) << log_;
    EXPECT_EQ(printer->claims - printer->releases, 0) << "a refused claim left claimed";
  }
}

TEST_F(UsbJob, SigtermEndsTheWaitAndNothingIsPrinted) {
  FakeBus bus;
  auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
  printer->claim_result = UsbResult::kBusy;
  timings_.wait_interval_ms = 10000;
  // The signal arrives during the sleep between two looks.
  std::thread term([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    backend::SetCancelled(true);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", "data"), backend::kBackendOk);
  term.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(printer->received, "");
  EXPECT_TRUE(Has(log_, "INFO: Job canceled while waiting for the printer.")) << log_;
}

TEST_F(UsbJob, APrinterUnpluggedDuringTheJobGetsTheWholeJobOnceItIsBack) {
  FakeBus bus;
  auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
  printer->unplug_after = 5000;
  printer->away_looks = 4;
  const std::string data = Pattern(20000);
  // The scheduler runs a job again at once when its backend exits with "retry current
  // job", without counting it against the retry limit.
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", data), backend::kBackendRetryCurrent);
  EXPECT_TRUE(Has(log_,
                  "ERROR: The USB printer Zebra GK420d was disconnected after 5000 bytes. "
                  "The job starts again"))
      << log_;
  EXPECT_TRUE(Has(log_, "STATE: +offline-report")) << log_;
  EXPECT_GE(printer->releases, 1);

  // The second run waits while the printer is away, then sends the whole job.
  log_.clear();
  EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", data), backend::kBackendOk) << log_;
  EXPECT_EQ(printer->received, data.substr(0, 5000) + data);
  EXPECT_EQ(Count("is not connected or not switched on."), 1u) << log_;
}

TEST_F(UsbJob, AnIoErrorIsADisconnectionWhenThePrinterLeftTheBus) {
  for (const bool leaves : {true, false}) {
    SCOPED_TRACE(leaves ? "printer gone" : "printer still there");
    log_.clear();
    FakeBus bus;
    auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;"));
    printer->script = {{UsbResult::kOk, 4096}, {UsbResult::kError, 0}};
    if (leaves) {
      // Off the bus from the first transfer on.
      printer->after_write = [p = printer.get()](size_t) {
        std::lock_guard<std::mutex> lock(p->mutex);
        p->absent_looks = 1000;
      };
    }
    const int status = Print(bus, "qusb://Zebra/GK420d", Pattern(10000));
    if (leaves) {
      EXPECT_EQ(status, backend::kBackendRetryCurrent) << log_;
      EXPECT_TRUE(Has(log_, "was disconnected after 4096 bytes")) << log_;
    } else {
      EXPECT_EQ(status, backend::kBackendStop) << log_;
      EXPECT_TRUE(Has(log_,
                      "ERROR: Sending to the USB printer Zebra GK420d failed after 4096 "
                      "bytes: I/O error. Check the printer and its cable. The queue is "
                      "stopped and keeps its jobs; once this is mended, resume it with "
                      "\"cupsenable QUEUE\"."))
          << log_;
    }
  }
}

TEST_F(UsbJob, PermanentErrorsStopTheQueueAndSayWhatToDo) {
  // A refusal to open or claim is taken as lasting on the third look in a row.
  const struct {
    const char* what;
    UsbResult open, claim;
    size_t halts;
    int opens;
    const char* message;
  } cases[] = {
      {"no permission", UsbResult::kAccess, UsbResult::kOk, 0, 3,
       "ERROR: No permission to use the USB printer Zebra GK420d (open refused by the double). "
       "The print system runs qusb as user lp with group lp alone, and Debian's udev rules give "
       "USB printers to group lp with mode 0664: see \"ls -l /dev/bus/usb/001/004\" and mend a "
       "local udev rule that gives the printer another group or mode. The queue is stopped "
       "and keeps its jobs"},
      {"claim fails", UsbResult::kOk, UsbResult::kError, 0, 3,
       "ERROR: Cannot use the USB printer Zebra GK420d: claim refused by the double. Check the "
       "printer and its cable. The queue is stopped"},
      {"keeps halting", UsbResult::kOk, UsbResult::kOk, 10, 1,
       "ERROR: The USB printer Zebra GK420d keeps refusing data after 0 bytes (endpoint "
       "halted). Check the printer: labels, ribbon, print head and its error lights. The "
       "queue is stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    FakeBus bus;
    auto printer = bus.Add(MakeInterface("1-1", "MFG:Zebra;MDL:GK420d;SN:S1;"));
    printer->open_result = c.open;
    printer->claim_result = c.claim;
    printer->script.assign(c.halts, {UsbResult::kStall, 0});
    EXPECT_EQ(Print(bus, "qusb://Zebra/GK420d", "data"), backend::kBackendStop);
    EXPECT_TRUE(Has(log_, c.message)) << log_;
    EXPECT_EQ(printer->opens, c.opens);
    EXPECT_EQ(printer->received, "");
    EXPECT_EQ(printer->claims - printer->releases, 0) << "claimed, never released";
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
  EXPECT_TRUE(Has(log_, "INFO: Job canceled after 8192 bytes.")) << log_;
  EXPECT_GE(printer->releases, 1);
}

// The qusb program in job mode as the scheduler runs it: user and group lp without
// supplementary groups (when the test may switch to them), a clean environment.
backend_test::BackendRun RunQusbJob(const std::string& uri, int term_after_ms = -1) {
  backend_test::BackendCall call;
  if (geteuid() == 0) {
    call.program = "/usr/bin/setpriv";
    call.args = {"--reuid=lp", "--regid=lp", "--clear-groups", QUSB_BIN};
  } else {
    call.program = QUSB_BIN;
  }
  for (const char* arg : {"1", "alice", "title", "1", ""}) call.args.push_back(arg);
  call.env = {{"DEVICE_URI", uri}};
  call.input = "^XA^XZ\n";
  call.term_after_ms = term_after_ms;
  return backend_test::RunBackend(call);
}

TEST(QusbProgram, ABadDeviceUriStopsTheQueueAndIsQuotedShort) {
  const struct {
    std::string uri;
    const char* message;
  } cases[] = {
      {"qusb:/Zebra/GK420d", "ERROR: The device URI \"qusb:/Zebra/GK420d\" does not begin with"},
      {"qusb://Zebra/GK420d?port=1", "has the unknown option \"port\""},
      {"qusb://Zebra/" + std::string(5000, 'x'), "\"qusb://Zebra/xxxx"},
  };
  for (const auto& c : cases) {
    const backend_test::BackendRun run = RunQusbJob(c.uri);
    EXPECT_EQ(run.status, backend::kBackendStop) << run.err;
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    EXPECT_TRUE(Has(run.err,
                    "Choose the printer again for the queue (lpinfo -v lists the URIs "
                    "of the connected printers). The queue is stopped and keeps its jobs; "
                    "once this is mended, resume it with \"cupsenable QUEUE\".\n"))
        << run.err;
    // Every line is short (the reason comes twice: once, and again once the job's input
    // has ended, as the last word on why the queue stopped).
    for (size_t start = 0, end; start < run.err.size(); start = end + 1) {
      end = run.err.find('\n', start);
      if (end == std::string::npos) end = run.err.size();
      EXPECT_LT(end - start, 600u) << run.err.substr(start, 600);
    }
  }
}

}  // namespace
