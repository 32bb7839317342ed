// Our backends under a real CUPS scheduler: lpinfo -v lists them, and queues on a serial
// port (a pseudo-terminal) print raw and filtered jobs that arrive byte for byte.
//
// The scheduler gives its backends a clean environment, so the backends cannot be told
// where the test's folder of ports is; the test therefore gives the private scheduler
// small wrappers as its backends that set LABEL_SERIAL_ROOT and run the real programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port_tree.h"
#include "private_cups.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kSerialOptions = "?baud=57600+bits=8+parity=none+flow=none";

class BackendsE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new std::string(fs::temp_directory_path().string() + "/e2e-backends-" +
                            std::to_string(getpid()));
    fs::create_directories(*work_ + "/bin");
    // When the tests run as root, the backends run as the scheduler's user lp: the
    // programs, the folder of ports and the terminal must be reachable for it.
    chmod(work_->c_str(), 0755);
    chmod((*work_ + "/bin").c_str(), 0755);
    tree_ = new backend_test::PortTree();
    chmod(tree_->root().c_str(), 0755);
    pty_ = new backend_test::Pty();
    chmod(pty_->path().c_str(), 0666);
    tree_->AddPort("ttyUSB0", pty_->path(), "ftdi_sio");

    // The scheduler copies the wrappers into its backend folder; they run the programs
    // copied here.
    fs::create_directories(*work_ + "/wrappers");
    PrivateCups::Options options;
    for (const char* program : {QUSB_BIN, QSERIAL_BIN, QUORVELLEUSBSERIAL_BIN}) {
      const std::string name = fs::path(program).filename();
      const std::string copy = *work_ + "/bin/" + name;
      fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
      chmod(copy.c_str(), 0755);
      const std::string wrapper = *work_ + "/wrappers/" + name;
      WriteFile(wrapper, "#!/bin/sh\nLABEL_SERIAL_ROOT='" + tree_->root() + "' exec '" + copy +
                             "' \"$@\"\n");
      chmod(wrapper.c_str(), 0755);
      options.backends.push_back(wrapper);
    }
    options.filters.push_back(LABELFILTER_PATH);
    options.ppd_dir = LABEL_PPD_DIR;
    cups_ = new PrivateCups();
    cups_->Start(options, start_error_);
  }

  static void TearDownTestSuite() {
    delete cups_;
    delete pty_;
    delete tree_;
    std::error_code ec;
    fs::remove_all(*work_, ec);
    delete work_;
  }

  void SetUp() override {
    if (!cups_ || !cups_->running()) FAIL() << "no private scheduler: " << *start_error_;
  }

  static void CreateQueue(const std::string& name, const std::string& uri, const std::string& ppd) {
    std::vector<std::string> argv = {"lpadmin", "-p", name, "-v", uri};
    if (!ppd.empty()) argv.insert(argv.end(), {"-P", ppd});
    argv.push_back("-E");
    const CommandResult r = RunCommand(argv);
    ASSERT_EQ(r.status, 0) << "lpadmin: " << r.output;
  }

  static std::string Fixture(const std::string& name, const std::string& bytes) {
    const std::string path = *work_ + "/" + name;
    EXPECT_TRUE(WriteFile(path, bytes)) << path;
    chmod(path.c_str(), 0644);
    return path;
  }

  static void ExpectCompleted(int job) {
    const JobOutcome outcome = cups_->WaitForJob(job);
    EXPECT_EQ(outcome.Describe(), "completed") << cups_->JobLog(job);
  }

  static inline std::string* work_ = nullptr;
  static inline std::string* start_error_ = new std::string;
  static inline PrivateCups* cups_ = nullptr;
  static inline backend_test::PortTree* tree_ = nullptr;
  static inline backend_test::Pty* pty_ = nullptr;
};

TEST_F(BackendsE2E, LpinfoListsOurSchemesAndTheSerialPort) {
  const CommandResult r =
      RunCommand({"lpinfo", "--include-schemes", "qusb,qserial,QuorvelleUSBSerial", "-v"});
  ASSERT_EQ(r.status, 0) << r.output;
  for (const std::string& line : std::vector<std::string>{
           "direct qusb\n", "serial qserial\n", "serial QuorvelleUSBSerial\n",
           "serial qserial:/dev/cu.ttyUSB0" + kSerialOptions + "\n",
           "serial QuorvelleUSBSerial:/dev/cu.usbserial-1" + kSerialOptions + "\n"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "in:\n" << r.output;
  }
}

TEST_F(BackendsE2E, ARawJobReachesTheSerialPortByteForByte) {
  CreateQueue("serial_raw", "qserial:/dev/cu.ttyUSB0" + kSerialOptions, "");
  std::string data;
  for (int round = 0; round < 64; ++round) {
    for (int byte = 0; byte < 256; ++byte) data += static_cast<char>((byte + round) & 0xff);
  }
  const std::string file = Fixture("every-byte.prn", data);
  pty_->StartReading();
  std::string error;
  const auto job = cups_->PrintRaw("serial_raw", file, &error);
  ASSERT_TRUE(job) << error;
  ExpectCompleted(*job);
  EXPECT_EQ(pty_->WaitFor(data.size()), data);
  const std::string received = pty_->Received();
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data) << Escape(received.substr(0, 64));
}

TEST_F(BackendsE2E, AFilteredJobOnTheUsbSerialCableMatchesTheFileDevice) {
  const std::string ppd = std::string(LABEL_PPD_DIR) + "/quorvelle-zebra-zpl.ppd";
  ASSERT_TRUE(fs::exists(ppd)) << ppd;
  CreateQueue("cable", "QuorvelleUSBSerial:/dev/cu.usbserial-1" + kSerialOptions, ppd);
  std::string error;
  ASSERT_TRUE(cups_->CreateQueue("reference", ppd, Device::kFile, &error)) << error;
  const std::string pdf = Fixture("label.pdf", MakeLabelPdf(288, 432, 1));

  const auto reference = cups_->Print("reference", pdf, {}, &error);
  ASSERT_TRUE(reference) << error;
  ExpectCompleted(*reference);
  const std::string expected = cups_->ReadDevice("reference");
  ASSERT_NE(expected.find("^XA"), std::string::npos) << Escape(expected);

  pty_->StartReading();
  const auto job = cups_->Print("cable", pdf, {}, &error);
  ASSERT_TRUE(job) << error;
  ExpectCompleted(*job);
  pty_->WaitFor(expected.size());
  const std::string received = pty_->Received();
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << Escape(received) << "\nexpected\n" << Escape(expected);
}

}  // namespace
}  // namespace e2e
