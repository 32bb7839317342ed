// qserial and QuorvelleUSBSerial in job mode, run as the scheduler runs them, against
// pseudo-terminals that stand in for serial ports; and their device URIs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "port_tree.h"
#include "run_backend.h"
#include "serialjob.h"
#include "seriallock.h"
#include "serialports.h"
#include "status.h"

namespace {

namespace fs = std::filesystem;
using backend::LineSettings;
using backend_test::BackendCall;
using backend_test::BackendRun;
using backend_test::PortTree;
using backend_test::Pty;
using backend_test::RunBackend;

// Every byte value, over and over.
std::string AllBytes(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i + i / 256) & 0xff);
  return data;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class SerialJob : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.AddPort("ttyS0", "/dev/null", "serial8250", "4");  // no terminal
    tree_.AddPort("ttyUSB0", pty_.path(), "ftdi_sio");
  }

  // Runs a backend in job mode with the job on standard input (or a file in `args`).
  // With `term_on`, SIGTERM comes 300 ms after the backend has written that text.
  BackendRun Job(const char* program, const std::string& uri, const std::string& input,
                 std::vector<std::string> args = {"7", "alice", "label", "1", ""},
                 const char* term_on = nullptr) {
    BackendCall call;
    call.program = program;
    call.argv0 = uri;
    call.args = std::move(args);
    call.env = {{"LABEL_SERIAL_ROOT", tree_.root()},
                {"LABEL_SERIAL_WAIT_MS", "50"},
                {"DEVICE_URI", uri},
                {"PRINTER", "Shop_Label"}};
    call.input = input;
    if (term_on) {
      call.term_on = term_on;
      call.term_after_ms = 300;
    }
    return RunBackend(call);
  }

  termios PortSettings() {
    termios tio{};
    EXPECT_EQ(tcgetattr(pty_.terminal_fd(), &tio), 0);
    return tio;
  }

  PortTree tree_;
  Pty pty_;
};

TEST_F(SerialJob, EveryByteValueArrivesUnchangedWithTheDefaultSettings) {
  const struct {
    const char* program;
    const char* uri;
  } cases[] = {
      {QSERIAL_BIN, "qserial:/dev/cu.ttyUSB0?baud=57600+bits=8+parity=none+flow=none"},
      {QUORVELLEUSBSERIAL_BIN,
       "QuorvelleUSBSerial:/dev/cu.usbserial-1?baud=57600+bits=8+parity=none+flow=none"},
      {QSERIAL_BIN, "qserial:/dev/cu.ttyUSB0"},
  };
  const std::string data = AllBytes(256 * 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    pty_.StartReading();
    const BackendRun run = Job(c.program, c.uri, data);
    EXPECT_EQ(pty_.WaitFor(data.size()), data);
    EXPECT_EQ(pty_.Received(), data);
    EXPECT_EQ(run.status, backend::kBackendOk) << run.err;
    EXPECT_TRUE(Has(run.err, "INFO: Sent 25600 bytes")) << run.err;
    const termios tio = PortSettings();
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B57600));
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);  // no line-end translation
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
  }
}

TEST_F(SerialJob, TheUrisLineSettingsAreApplied) {
  pty_.StartReading();
  const BackendRun run = Job(QSERIAL_BIN, "qserial:/dev/cu.ttyUSB0?flow=soft&baud=9600", "x");
  EXPECT_EQ(pty_.Received(), "x");
  EXPECT_EQ(run.status, 0) << run.err;
  termios tio = PortSettings();
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));

  pty_.StartReading();
  const BackendRun hard = Job(QSERIAL_BIN, "qserial:/dev/cu.ttyUSB0?baud=115200+flow=hard", "y");
  EXPECT_EQ(pty_.Received(), "y");
  EXPECT_EQ(hard.status, 0) << hard.err;
  tio = PortSettings();
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(tio.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
}

// A pseudo-terminal always keeps 8 data bits without parity, so the data bits and parity
// are checked on the settings the backend computes.
TEST(SerialLine, DataBitsParityAndFlowBecomeTerminalFlags) {
  termios start{};
  start.c_oflag = OPOST | ONLCR;
  start.c_lflag = ICANON | ECHO;
  start.c_cflag = CSTOPB | CS5;
  const struct {
    LineSettings line;
    tcflag_t size, parity;
    bool soft, hard;
  } cases[] = {
      {{57600, 8, LineSettings::Parity::kNone, LineSettings::Flow::kNone}, CS8, 0, false, false},
      {{9600, 7, LineSettings::Parity::kEven, LineSettings::Flow::kSoft}, CS7, PARENB, true, false},
      {{19200, 8, LineSettings::Parity::kOdd, LineSettings::Flow::kHard},
       CS8,
       PARENB | PARODD,
       false,
       true},
  };
  for (const auto& c : cases) {
    const termios tio = backend::LineTermios(start, c.line);
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD), c.parity);
    EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ((tio.c_iflag & (IXON | IXOFF)) != 0, c.soft);
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.hard);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(cfgetospeed(&tio), cfgetospeed(&tio));
  }
}

TEST(SerialUri, GoodUris) {
  const struct {
    const char* uri;
    const char* port;
    int baud, bits;
    LineSettings::Parity parity;
    LineSettings::Flow flow;
  } cases[] = {
      {"qserial:/dev/cu.ttyUSB0?baud=57600+bits=8+parity=none+flow=none", "ttyUSB0", 57600, 8,
       LineSettings::Parity::kNone, LineSettings::Flow::kNone},
      {"qserial:/dev/cu.ttyS1", "ttyS1", 57600, 8, LineSettings::Parity::kNone,
       LineSettings::Flow::kNone},
      {"qserial:/dev/cu.ttyACM0?parity=odd&bits=7&baud=9600&flow=rtscts", "ttyACM0", 9600, 7,
       LineSettings::Parity::kOdd, LineSettings::Flow::kHard},
      {"qserial:/dev/cu.tty%55SB2?flow=xonxoff+parity=even", "ttyUSB2", 57600, 8,
       LineSettings::Parity::kEven, LineSettings::Flow::kSoft},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto uri = backend::ParseSerialUri(c.uri, "qserial", &error);
    ASSERT_TRUE(uri) << c.uri << ": " << error;
    EXPECT_EQ(uri->port, c.port);
    EXPECT_EQ(uri->line.baud, c.baud);
    EXPECT_EQ(uri->line.data_bits, c.bits);
    EXPECT_EQ(uri->line.parity, c.parity);
    EXPECT_EQ(uri->line.flow, c.flow);
  }
}

// Bad URIs in job mode: a clear ERROR line that says what to do, the queue stopped with
// its jobs kept, and not one byte on the port of the tree (ttyUSB0).
TEST_F(SerialJob, BadUrisStopTheQueueAndWriteNothing) {
  const std::string long_name(backend::kMaxPortName + 1, 'u');
  const struct {
    std::string uri;
    const char* reason;
  } cases[] = {
      {"qserial:/dev/cu.", "no serial port is named"},
      {"qserial:/dev/cu.?baud=9600", "no serial port is named"},
      {"qserial:/dev/ttyUSB0", "does not begin with \"qserial:/dev/cu.\""},
      {"serial:/dev/cu.ttyUSB0", "does not begin with"},
      {"qserial:/dev/cu.../dev/ttyUSB0", "is not a serial port name"},
      {"qserial:/dev/cu.ttyUSB0/", "holds a character other than"},
      {"qserial:/dev/cu..hidden", "is not a serial port name"},
      {"qserial:/dev/cu." + long_name, "longer than 64"},
      {"qserial:/dev/cu.ttyUSB%3", "cut short"},
      {"qserial:/dev/cu.ttyUSB%2F0", "holds a character other than"},
      {"qserial:/dev/cu.ttyUSB0?baud=12345", "baud rate \"12345\" is not supported"},
      {"qserial:/dev/cu.ttyUSB0?baud=", "baud rate \"\" is not supported"},
      {"qserial:/dev/cu.ttyUSB0?bits=9", "data bits \"9\""},
      {"qserial:/dev/cu.ttyUSB0?parity=mark", "parity \"mark\""},
      {"qserial:/dev/cu.ttyUSB0?flow=dtrdsr", "flow control \"dtrdsr\""},
      {"qserial:/dev/cu.ttyUSB0?speed=9600", "unknown option \"speed\""},
      {"qserial:/dev/cu.ttyUSB0?baud", "name=value"},
      {"qserial:/dev/cu.ttyUSB0?baud=96%", "cut short"},
  };
  pty_.StartReading();
  for (const auto& c : cases) {
    const BackendRun run = Job(QSERIAL_BIN, c.uri, "must not be printed");
    EXPECT_EQ(run.status, backend::kBackendStop) << c.uri;
    EXPECT_TRUE(Has(run.err, "ERROR: Bad device URI: ")) << c.uri << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, c.reason)) << c.uri << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, "that \"lpinfo -v\" lists")) << run.err;
    EXPECT_TRUE(Has(run.err, "resume it with \"cupsenable Shop_Label\"")) << run.err;
  }
  EXPECT_EQ(pty_.Received(), "");
}

// A URI of some kilobytes is not echoed whole: the message cuts it and says so.
TEST_F(SerialJob, AnOverLongUriIsCutInTheMessage) {
  const std::string tail(5000, '9');
  for (const std::string& uri :
       {"qserial:/dev/ttyUSB0?" + tail, "qserial:/dev/cu.ttyUSB0?baud=" + tail,
        "qserial:/dev/cu.ttyUSB0?" + tail, "qserial:/dev/cu.ttyUSB0/" + tail}) {
    const BackendRun run = Job(QSERIAL_BIN, uri, "x");
    EXPECT_EQ(run.status, backend::kBackendStop);
    EXPECT_TRUE(Has(run.err, "ERROR: Bad device URI: ")) << run.err.substr(0, 300);
    EXPECT_TRUE(Has(run.err, "bytes in all)")) << run.err.substr(0, 300);
    EXPECT_LT(run.err.size(), 800u) << run.err.substr(0, 300);
  }
}

TEST_F(SerialJob, APrintFileIsSentOncePerCopyAndAnUnreadableOneNotAtAll) {
  const std::string dir = tree_.root();
  const std::string file = dir + "/job.prn";
  std::ofstream(file, std::ios::binary) << "^L\r\nE\r\n";
  pty_.StartReading();
  BackendRun run = Job(QSERIAL_BIN, "qserial:/dev/cu.ttyUSB0", "", {"7", "a", "t", "3", "", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(pty_.Received(), "^L\r\nE\r\n^L\r\nE\r\n^L\r\nE\r\n");

  const struct {
    std::string file;
    const char* reason;
  } bad[] = {
      {dir + "/missing.prn", "ERROR: Cannot open the print file"},
      {dir, "is not a regular file"},
  };
  pty_.StartReading();
  for (const auto& b : bad) {
    run = Job(QSERIAL_BIN, "qserial:/dev/cu.ttyUSB0", "stdin is not the job",
              {"7", "a", "t", "1", "", b.file});
    EXPECT_EQ(run.status, backend::kBackendFailed) << b.file;
    EXPECT_TRUE(Has(run.err, b.reason)) << run.err;
  }
  EXPECT_EQ(pty_.Received(), "");
}

// A port that is not there (a cable unplugged, a printer off) keeps the job waiting, with
// one report of what it waits for, until SIGTERM cancels it.
TEST_F(SerialJob, AMissingPortIsWaitedForUntilTheJobIsCancelled) {
  const struct {
    const char* program;
    const char* uri;
    const char* message;
  } cases[] = {
      {QSERIAL_BIN, "qserial:/dev/cu.ttyUSB7", "INFO: Cannot find the serial port ttyUSB7 ("},
      {QUORVELLEUSBSERIAL_BIN, "QuorvelleUSBSerial:/dev/cu.usbserial-2",
       "INFO: The USB-serial cable usbserial-2 is not connected (1 cable(s) found). Waiting"},
  };
  // From a file, as a raw job comes: with filters, their end would have the reason said
  // once more.
  const std::string file = tree_.root() + "/job.prn";
  std::ofstream(file) << "data";
  for (const auto& c : cases) {
    const BackendRun run = Job(c.program, c.uri, "", {"7", "a", "t", "1", "", file}, " Waiting; ");
    EXPECT_EQ(run.status, backend::kBackendOk) << c.uri << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, "STATE: +offline-report")) << run.err;
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    EXPECT_EQ(run.err.find(c.message), run.err.rfind(c.message)) << "reported once\n" << run.err;
    EXPECT_TRUE(Has(run.err, "INFO: Job canceled while waiting for the printer.")) << run.err;
  }
  // The cable pulled: the port's device is gone, the adapter is no longer listed.
  tree_.RemoveDevice("ttyUSB0");
  const BackendRun run = Job(QUORVELLEUSBSERIAL_BIN, "QuorvelleUSBSerial:/dev/cu.usbserial-1", "x",
                             {"7", "a", "t", "1", ""}, " Waiting; ");
  EXPECT_EQ(run.status, backend::kBackendOk) << run.err;
  EXPECT_TRUE(Has(run.err, "usbserial-1 is not connected (0 cable(s) found)")) << run.err;
}

// The printer is switched on (the cable plugged in) while the job waits: the job prints.
TEST(SerialWait, APortThatComesWhileTheJobWaitsGetsTheJob) {
  const std::string data = AllBytes(20000);
  const struct {
    const char* program;
    const char* uri;
  } cases[] = {
      {QSERIAL_BIN, "qserial:/dev/cu.ttyUSB3"},
      {QUORVELLEUSBSERIAL_BIN, "QuorvelleUSBSerial:/dev/cu.usbserial-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    PortTree tree;
    Pty pty;
    pty.StartReading();
    BackendCall call;
    call.program = c.program;
    call.args = {"7", "a", "t", "1", ""};
    call.env = {
        {"LABEL_SERIAL_ROOT", tree.root()}, {"LABEL_SERIAL_WAIT_MS", "50"}, {"DEVICE_URI", c.uri}};
    call.input = data;
    backend_test::RunningBackend job(call);
    ASSERT_TRUE(job.Wait(" Waiting; "));
    EXPECT_EQ(pty.WaitFor(1, 0), "");
    tree.AddPort("ttyUSB3", pty.path(), "pl2303");
    const BackendRun run = job.Get();
    EXPECT_EQ(run.status, backend::kBackendOk) << run.err;
    EXPECT_EQ(pty.WaitFor(data.size()), data);
    for (const char* line : {"STATE: +offline-report", "STATE: -offline-report",
                             "INFO: The printer is there again.", "INFO: Sent 20000 bytes"}) {
      EXPECT_TRUE(Has(run.err, line)) << line << "\n" << run.err;
    }
  }
}

// Names that the listing would not offer are refused before anything is opened, and stop
// the queue: the administrator has to point it at a serial port.
TEST_F(SerialJob, ANameThatIsNoSerialPortStopsTheQueueUnopened) {
  const std::string plain = tree_.root() + "/plain-file";
  std::ofstream(plain) << "unchanged";
  const std::string fifo = tree_.root() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader of the FIFO sees a hang-up once a writer has opened it and gone.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Pty other;
  tree_.AddVirtualTerminal("ptmx", "/dev/ptmx");
  std::filesystem::create_symlink("/dev/null", tree_.root() + "/dev/null");
  tree_.AddPort("ttyX0", plain, "");
  tree_.AddPort("ttyF0", fifo, "");
  tree_.AddPort("ttyS1", other.path(), "serial8250", "0");
  tree_.AddPort("ttyUSB3", other.path(), "ftdi_sio");
  std::ofstream(tree_.root() + "/sys/class/tty/ttyUSB3/dev") << "1:3\n";
  const struct {
    const char* uri;
    const char* reason;
  } cases[] = {
      {"qserial:/dev/cu.ptmx", "without a device of its own"},
      {"qserial:/dev/cu.null", "it is not a terminal"},
      {"qserial:/dev/cu.ttyX0", "it is not a character device"},
      {"qserial:/dev/cu.ttyF0", "it is not a character device"},
      {"qserial:/dev/cu.ttyS1", "a serial port slot without a UART"},
      {"qserial:/dev/cu.ttyUSB3", "is not the kernel's terminal ttyUSB3 (1:3)"},
  };
  for (const auto& c : cases) {
    const BackendRun run = Job(QSERIAL_BIN, c.uri, "data");
    EXPECT_EQ(run.status, backend::kBackendStop) << c.uri << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, "which is not a serial port: ")) << run.err;
    EXPECT_TRUE(Has(run.err, c.reason)) << c.uri << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, "cupsenable Shop_Label")) << run.err;
  }
  pollfd p{reader, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the FIFO was opened";
  close(reader);
  std::ifstream in(plain);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "unchanged");

  // A character device that is no terminal (ttyS0 of the tree is /dev/null) is opened,
  // but takes nothing.
  const BackendRun run = Job(QSERIAL_BIN, "qserial:/dev/cu.ttyS0", "data");
  EXPECT_EQ(run.status, backend::kBackendStop) << run.err;
  EXPECT_TRUE(Has(run.err, "it is not a serial port")) << run.err;
}

// Unplugged in the middle of a job: the scheduler runs the job again at once (exit 7, not
// counted against its retry limit); that run waits for the port and prints the whole job.
TEST_F(SerialJob, APortThatGoesAwayDuringTheJobStartsItAgain) {
  pty_.StartReading(/*close_after=*/4096);
  const BackendRun run = Job(QSERIAL_BIN, "qserial:/dev/cu.ttyUSB0", AllBytes(1 << 20));
  EXPECT_EQ(run.status, backend::kBackendRetryCurrent) << run.err;
  EXPECT_TRUE(Has(run.err, "STATE: +offline-report")) << run.err;
  EXPECT_TRUE(Has(run.err, "ERROR: Lost the serial port ttyUSB0")) << run.err;
  EXPECT_TRUE(Has(run.err, "printed again from its beginning once the port is back")) << run.err;
}

TEST_F(SerialJob, SigtermStopsAJobThatThePrinterHolds) {
  // Nobody reads the port: its buffer fills and the backend waits, until SIGTERM, sent
  // once the job holds the port.
  BackendCall call;
  call.program = QSERIAL_BIN;
  call.args = {"7", "a", "t", "1", ""};
  call.env = {{"LABEL_SERIAL_ROOT", tree_.root()}, {"DEVICE_URI", "qserial:/dev/cu.ttyUSB0"}};
  call.input = AllBytes(1 << 20);
  backend_test::RunningBackend job(call);
  ASSERT_TRUE(job.Wait("INFO: Printing on "));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(job.pid(), SIGTERM);
  const BackendRun run = job.Get();
  EXPECT_EQ(run.status, backend::kBackendOk) << run.err;
  EXPECT_TRUE(Has(run.err, "INFO: Job canceled after ")) << run.err;
}

}  // namespace
