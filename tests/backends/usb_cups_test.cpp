// qusb under a real CUPS scheduler (the private one of the end-to-end tests, which runs its
// backends as user lp with the group lp alone): what becomes of a job whose printer is
// away, and of the jobs of a queue whose device URI is not valid. The scheduler aborts a
// job whose backend fails (ErrorPolicy abort-job), so a job that is kept shows that the
// backend did not report a failure.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "private_cups.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class QusbUnderCups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tests read what lpstat prints.
    setenv("LC_ALL", "C", 1);
    work_ = new std::string(fs::temp_directory_path().string() + "/qusb-cups-" +
                            std::to_string(getpid()));
    fs::create_directories(*work_);
    chmod(work_->c_str(), 0755);
    job_file_ = new std::string(*work_ + "/label.zpl");
    WriteFile(*job_file_, "^XA^FO20,20^FDqusb^FS^XZ\n");
    chmod(job_file_->c_str(), 0644);
    PrivateCups::Options options;
    options.backends.push_back(QUSB_BIN);
    cups_ = new PrivateCups();
    cups_->Start(options, start_error_);
  }

  static void TearDownTestSuite() {
    delete cups_;
    std::error_code ec;
    fs::remove_all(*work_, ec);
    delete work_;
    delete job_file_;
  }

  void SetUp() override {
    if (!cups_ || !cups_->running()) FAIL() << "no private scheduler: " << *start_error_;
  }

  // Makes a raw queue on `uri`, prints the label on it and waits until `lpstat -l -p`
  // shows `state`. The job's id, 0 when it could not be printed; *printer is what lpstat
  // showed last.
  static int PrintAndWaitFor(const std::string& queue, const std::string& uri,
                             const std::string& state, std::string* printer) {
    const CommandResult r = RunCommand({"lpadmin", "-p", queue, "-v", uri, "-E"});
    EXPECT_EQ(r.status, 0) << "lpadmin: " << r.output;
    std::string error;
    const auto job = cups_->PrintRaw(queue, *job_file_, &error);
    EXPECT_TRUE(job) << error;
    if (!job) return 0;
    *printer = cups_->WaitForPrinter(queue, state);
    return *job;
  }

  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  static inline std::string* work_ = nullptr;
  static inline std::string* job_file_ = nullptr;
  static inline std::string* start_error_ = new std::string;
  static inline PrivateCups* cups_ = nullptr;
};

TEST_F(QusbUnderCups, ABadDeviceUriStopsTheQueueAndKeepsItsJob) {
  std::string printer;
  const int job = PrintAndWaitFor("bad_uri", "qusb:/Zebra/GK420d", "disabled", &printer);
  ASSERT_NE(job, 0);
  EXPECT_TRUE(Has(printer, "printer bad_uri disabled")) << printer << cups_->JobLog(job);
  EXPECT_TRUE(Has(printer, "The device URI \"qusb:/Zebra/GK420d\" does not begin with")) << printer;
  EXPECT_TRUE(Has(printer, "resume it with \"cupsenable bad_uri\".")) << printer;
  // The job waits in the stopped queue for the administrator to mend the URI.
  const std::string waiting = RunCommand({"lpstat", "-W", "not-completed", "-o", "bad_uri"}).output;
  EXPECT_TRUE(Has(waiting, "bad_uri-" + std::to_string(job) + " ")) << waiting;
}

TEST_F(QusbUnderCups, AJobForAnAbsentPrinterWaitsWithOfflineReportUntilCancelled) {
  // No printer on this machine's bus has this name.
  std::string printer;
  const int job = PrintAndWaitFor("away", "qusb://Quorvelle/Test%20Double?serial=not-on-any-bus",
                                  "offline-report", &printer);
  ASSERT_NE(job, 0);
  if (Has(cups_->JobLog(job), "Cannot use the USB bus")) {
    GTEST_SKIP() << "libusb does not start here: " << cups_->JobLog(job);
  }
  EXPECT_TRUE(Has(printer, "offline-report")) << printer << cups_->JobLog(job);
  EXPECT_TRUE(Has(printer,
                  "is not connected or not switched on. Waiting; the job prints once "
                  "the printer is back."))
      << printer;
  // Still there a while later: the backend waits rather than giving the job back.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string waiting = RunCommand({"lpstat", "-W", "not-completed", "-o", "away"}).output;
  EXPECT_TRUE(Has(waiting, "away-" + std::to_string(job) + " ")) << waiting;

  const CommandResult cancel = RunCommand({"cancel", std::to_string(job)});
  EXPECT_EQ(cancel.status, 0) << cancel.output;
  const JobOutcome outcome = cups_->WaitForJob(job);
  EXPECT_EQ(outcome.Describe(), "canceled") << cups_->JobLog(job);
  // The job is canceled as soon as the scheduler has sent SIGTERM; the backend's last
  // words reach the log a moment later.
  EXPECT_TRUE(cups_->WaitForLog(job, "Job canceled while waiting for the printer."))
      << cups_->JobLog(job);
  // The wait is over: the queue is not left reported offline (nor in printers.conf).
  printer = cups_->WaitForPrinter("away", "offline-report", /*gone=*/true);
  EXPECT_FALSE(Has(printer, "offline-report")) << printer << cups_->JobLog(job);
}

}  // namespace
}  // namespace e2e
