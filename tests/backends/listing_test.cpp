// Device listings of the three backends, read as the setup utility and the scheduler read
// them: the first line is the scheme line and names no device, then one line per device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port_tree.h"
#include "run_backend.h"
#include "safe_text.h"
#include "serialbackend.h"
#include "serialports.h"
#include "status.h"

namespace {

using backend::PortFolders;
using backend_test::BackendRun;
using backend_test::PortTree;
using backend_test::RunBackend;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Runs a backend program without arguments (its listing mode), as the setup utility does.
BackendRun RunListing(const std::string& program, const std::string& serial_root) {
  backend_test::BackendCall call;
  call.program = program;
  call.env = {{"LABEL_SERIAL_ROOT", serial_root}};
  return RunBackend(call);
}

TEST(Listing, EveryBackendListsItsSchemeLineFirstAndSucceeds) {
  // An empty port tree is a machine without serial ports; this machine has no USB printer.
  PortTree empty;
  const struct {
    const char* program;
    const char* first_line;
  } cases[] = {
      {QUSB_BIN, "direct qusb \"Unknown\" \"Quorvelle USB printer\""},
      {QSERIAL_BIN, "serial qserial \"Unknown\" \"Quorvelle serial printer\""},
      {QUORVELLEUSBSERIAL_BIN,
       "serial QuorvelleUSBSerial \"Unknown\" \"Quorvelle printer on a USB-serial cable\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const BackendRun run = RunListing(c.program, empty.root());
    EXPECT_EQ(run.status, 0);
    const auto lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.first_line);
    if (std::string(c.program) != QUSB_BIN) {
      EXPECT_EQ(lines.size(), 1u) << run.out;
    }
  }
}

TEST(Listing, QserialListsThePortsThatExistInNaturalOrder) {
  PortTree tree;
  tree.AddPort("ttyUSB10", "/dev/null", "ftdi_sio");
  tree.AddPort("ttyUSB2", "/dev/null", "pl2303");
  tree.AddPort("ttyS0", "/dev/null", "serial8250", "4");
  tree.AddPort("ttyS1", "/dev/null", "serial8250", "0");  // a UART slot without a UART
  tree.AddPort("ttyACM0", "", "cdc_acm");                 // no device node
  tree.AddPort("ttyUSB3", "/etc/hostname", "ftdi_sio");   // not a character device
  tree.AddVirtualTerminal("tty1", "/dev/null");           // no device of its own
  const BackendRun run = RunListing(QSERIAL_BIN, tree.root());
  ASSERT_EQ(run.status, 0);
  const std::vector<std::string> expected = {
      "serial qserial \"Unknown\" \"Quorvelle serial printer\"",
      "serial qserial:/dev/cu.ttyS0?baud=57600+bits=8+parity=none+flow=none \"Unknown\" "
      "\"Serial port ttyS0\" \"\" \"\"",
      "serial qserial:/dev/cu.ttyUSB2?baud=57600+bits=8+parity=none+flow=none \"Unknown\" "
      "\"Serial port ttyUSB2\" \"\" \"\"",
      "serial qserial:/dev/cu.ttyUSB10?baud=57600+bits=8+parity=none+flow=none \"Unknown\" "
      "\"Serial port ttyUSB10\" \"\" \"\"",
  };
  EXPECT_EQ(Lines(run.out), expected);
}

TEST(Listing, QuorvelleUsbSerialNamesAdapterPortsUsbserialInOrder) {
  PortTree tree;
  tree.AddPort("ttyUSB3", "/dev/null", "pl2303");
  tree.AddPort("ttyUSB1", "/dev/null", "ftdi_sio");
  tree.AddPort("ttyUSB0", "/dev/null", "cp210x");  // another maker's adapter
  tree.AddPort("ttyS0", "/dev/null", "serial8250", "4");
  const BackendRun run = RunListing(QUORVELLEUSBSERIAL_BIN, tree.root());
  ASSERT_EQ(run.status, 0);
  const std::vector<std::string> expected = {
      "serial QuorvelleUSBSerial \"Unknown\" \"Quorvelle printer on a USB-serial cable\"",
      "serial QuorvelleUSBSerial:/dev/cu.usbserial-1?baud=57600+bits=8+parity=none+flow=none "
      "\"Unknown\" \"USB-serial cable usbserial-1 (ttyUSB1)\" \"\" \"\"",
      "serial QuorvelleUSBSerial:/dev/cu.usbserial-2?baud=57600+bits=8+parity=none+flow=none "
      "\"Unknown\" \"USB-serial cable usbserial-2 (ttyUSB3)\" \"\" \"\"",
  };
  EXPECT_EQ(Lines(run.out), expected);
}

TEST(Listing, PortNamesAndAdapterNumbers) {
  std::string why;
  EXPECT_TRUE(backend::ValidPortName("ttyUSB0", &why));
  EXPECT_TRUE(backend::ValidPortName("usbserial-1", &why));
  for (const char* bad : {"", "..", ".hidden", "pts/3", "../etc/passwd", "tty USB0", "tty\n0"}) {
    EXPECT_FALSE(backend::ValidPortName(bad, &why)) << bad;
  }
  EXPECT_FALSE(backend::ValidPortName(std::string(backend::kMaxPortName + 1, 'a'), &why));
  EXPECT_TRUE(backend::ValidPortName(std::string(backend::kMaxPortName, 'a'), &why));

  const struct {
    const char* name;
    size_t number;
  } numbers[] = {{"usbserial-1", 1},  {"usbserial-12", 12}, {"usbserial-0", 0},
                 {"usbserial-01", 0}, {"usbserial-", 0},    {"usbserial-1a", 0},
                 {"ttyUSB0", 0},      {"USBSERIAL-1", 0},   {"usbserial-99999", 0}};
  for (const auto& n : numbers) EXPECT_EQ(backend::AdapterNumber(n.name), n.number) << n.name;
}

TEST(Listing, LinesKeepOneDevicePerLine) {
  // A device ID from a printer may hold quotes, backslashes and line ends.
  EXPECT_EQ(backend::ListingLine("direct", "qusb://A/B", "A \"B\"", "x\\y", "MFG:A;\r\nMDL:B;", ""),
            "direct qusb://A/B \"A \\\"B\\\"\" \"x\\\\y\" \"MFG:A;  MDL:B;\" \"\"\n");
  // C1 controls, as UTF-8 or as raw bytes, and broken UTF-8 become blanks too.
  EXPECT_EQ(backend::ListingLine("direct", "qusb://A/B\x9b", "A\xc2\x9b" "B", "\xc3\xa9", "MDL:\xe2\x82;", ""),
            "direct qusb://A/B_ \"A B\" \"\xc3\xa9\" \"MDL:  ;\" \"\"\n");
  // So do the characters that turn the direction of what follows them.
  EXPECT_EQ(backend::ListingLine("direct", "qusb://A/B\xe2\x80\xae", "A\xe2\x81\xa6" "B", "",
                                 "MDL:\xe2\x80\x8fX;", ""),
            "direct qusb://A/B_ \"A B\" \"\" \"MDL: X;\" \"\"\n");
}

}  // namespace

namespace {

TEST(CommandLine, AWrongArgumentCountOrNoDeviceUriIsAUsageError) {
  for (const char* program : {QUSB_BIN, QSERIAL_BIN, QUORVELLEUSBSERIAL_BIN}) {
    const struct {
      std::vector<std::string> args;
      const char* reason;
    } cases[] = {
        {{"1", "alice"}, "expected job-id user title copies options [file]"},
        {{"1", "alice", "title", "1", "", "file", "extra"}, "expected job-id"},
        {{"1", "alice", "title", "1", ""}, "no device URI"},
    };
    for (const auto& c : cases) {
      backend_test::BackendCall call;
      call.program = program;
      call.args = c.args;
      call.input = "must not be printed";
      const BackendRun run = RunBackend(call);
      EXPECT_EQ(run.status, backend::kBackendFailed) << program;
      EXPECT_NE(run.err.find("ERROR: Usage: "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
  }
}

// Outside text in every backend's status lines: a device URI, its escapes, a print file's
// name. Whatever bytes they hold (ESC, raw C1, broken UTF-8, direction overrides), every
// line that a backend writes is valid UTF-8 without control or direction characters.
TEST(OutsideText, EveryBackendsLinesAreSafe) {
  const std::string nasty = "\x1b[2J\x9b" "31m\xc2\x9b\xe2\x80\xae" "lebal\xe2\x81\xa6\xff";
  const struct {
    const char* program;
    std::string uri;
    bool file;  // the job comes from a print file with the nasty name
  } cases[] = {
      {QUSB_BIN, "qusb://" + nasty + "/GK420d", false},
      {QUSB_BIN, "qusb://Zebra/" + nasty, false},
      {QUSB_BIN, "qusb://Zebra/GK%1b%9b%e2%80%ae%ff", false},
      {QUSB_BIN, "qusb://Zebra/GK%\x1b", false},
      {QUSB_BIN, "qusb://Zebra/GK420d?" + nasty + "=1", false},
      {QUSB_BIN, "qusb://Zebra/GK420d", true},
      {QSERIAL_BIN, "qserial:/dev/cu." + nasty, false},
      {QSERIAL_BIN, "qserial:/dev/cu.ttyUSB%\x1b", false},
      {QSERIAL_BIN, "qserial:/dev/cu.ttyUSB0?baud=" + nasty, false},
      {QSERIAL_BIN, nasty + ":/dev/cu.ttyUSB0", false},
      {QSERIAL_BIN, "qserial:/dev/cu.ttyUSB0", true},
      {QUORVELLEUSBSERIAL_BIN, "QuorvelleUSBSerial:/dev/cu.usbserial-1?" + nasty, false},
      {QUORVELLEUSBSERIAL_BIN, "QuorvelleUSBSerial:/dev/cu.%e2%80%ae", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + backend::ForMessage(c.uri));
    backend_test::BackendCall call;
    call.program = c.program;
    call.args = {"1", "alice", "title", "1", ""};
    if (c.file) {
      call.args.push_back("/nonexistent/" + nasty + ".prn");
    } else {
      call.input = "must not be printed";
    }
    call.env = {{"DEVICE_URI", c.uri}, {"LABEL_SERIAL_ROOT", "/nonexistent"}};
    // A URI that is valid has the job wait for its printer, naming it: cancelled then.
    call.term_on = " Waiting; ";
    call.term_after_ms = 0;
    const BackendRun run = RunBackend(call);
    EXPECT_FALSE(run.err.empty());
    for (const std::string& line : Lines(run.err)) {
      EXPECT_TRUE(backend_test::SafeText(line)) << line;
    }
  }
}

}  // namespace
