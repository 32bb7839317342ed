// The private scheduler itself, checked with CUPS's own sample label descriptions (compiled
// here with ppdc) and raw queues: it starts, lists descriptions, renders documents through
// the system's filters into a file device, carries raw jobs byte for byte, and stops.
#include "private_cups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Checks the private scheduler at two levels. The fixture's tests share one scheduler:
// descriptions are compiled into a work folder, the scheduler starts with them, and the tests then
// make queues, print and compare what lands in the device file. A failed setup leaves its reason
// in a shared string, which fails each of these tests before its body runs. The script tests use
// no fixture; they run the start script directly and expect it to refuse.
class PrivateCupsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new std::string(MakeWorkDir());
    // CUPS's sample drivers, compiled into descriptions for the scheduler's model folder.
    const std::string ppd_dir = *work_ + "/ppd";
    const CommandResult ppdc =
        RunCommand({"ppdc", "-d", ppd_dir, SAMPLE_DRV}, std::chrono::seconds(60));
    // Returning here leaves cups_ null, which SetUp reports with the message stored below.
    if (ppdc.status != 0) {
      *start_error_ = "ppdc failed: " + ppdc.output;
      return;
    }
    cups_ = new PrivateCups();
    PrivateCups::Options options;
    options.ppd_dir = ppd_dir;
    // The result may be dropped because SetUp asks running() and shows the text Start left behind.
    cups_->Start(options, start_error_);
  }

  static void TearDownTestSuite() {
    // The destructor stops the scheduler, so this comes before the work folder goes; deleting null
    // is harmless when ppdc failed.
    delete cups_;
    cups_ = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(*work_, ec);
    delete work_;
  }

  void SetUp() override {
    // The null test must come first. FAIL() is fatal, so the test body does not run.
    if (!cups_ || !cups_->running()) FAIL() << "no private scheduler: " << *start_error_;
  }

  static std::string MakeWorkDir() {
    std::string templ = std::filesystem::temp_directory_path().string() + "/e2e-work-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in NUL.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string("/tmp");
  }

  static std::string Ppd(const std::string& name) { return *work_ + "/ppd/" + name; }

  // Writes `bytes` to a new file in the work folder and returns its path.
  static std::string Fixture(const std::string& name, const std::string& bytes) {
    const std::string path = *work_ + "/" + name;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(WriteFile(path, bytes)) << path;
    return path;
  }

  static inline PrivateCups* cups_ = nullptr;
  static inline std::string* work_ = nullptr;
  // Allocated at its definition because SetUpTestSuite writes through it even before cups_ exists.
  static inline std::string* start_error_ = new std::string;
};

TEST_F(PrivateCupsTest, AnswersOnItsOwnSocketOnly) {
  // rfind from position 0 can match only at the start, making this a prefix test.
  EXPECT_EQ(cups_->server().rfind(cups_->dir() + "/", 0), 0u) << cups_->server();
  const CommandResult r = RunCommand({"lpstat", "-r"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("scheduler is running"), std::string::npos) << r.output;
}

TEST_F(PrivateCupsTest, ListsTheDescriptionsOfItsModelFolder) {
  const CommandResult r = RunCommand({"lpinfo", "-m"});
  ASSERT_EQ(r.status, 0) << r.output;
  // The space after the name makes the match end with the whole file name.
  EXPECT_NE(r.output.find("private/zebra.ppd "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("private/zebraep2.ppd "), std::string::npos) << r.output;
}

TEST_F(PrivateCupsTest, RawJobsReachTheCaptureDeviceByteForByte) {
  struct Case {
    const char* queue;
    const char* ppd;  // "" for a raw queue
  };
  // Raw data must pass untouched both without a description and past the filters of a queue that
  // has one.
  const Case cases[] = {{"raw_queue", ""}, {"zpl_queue_raw", "zebra.ppd"}};
  std::string bytes = "^XA^FO10,10^FDraw^FS^XZ\r\n";
  // Adds each byte value once, NUL included: 25 bytes of label text plus 256 make 281. The counter
  // is an int, as a char could not reach 256.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const std::string file = Fixture("raw.bin", bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    std::string error;
    const std::string ppd = *c.ppd ? Ppd(c.ppd) : std::string();
    ASSERT_TRUE(cups_->CreateQueue(c.queue, ppd, Device::kCapture, &error)) << error;
    const auto job = cups_->PrintRaw(c.queue, file, &error);
    ASSERT_TRUE(job) << error;
    const JobOutcome outcome = cups_->WaitForJob(*job);
    ASSERT_EQ(outcome.Describe(), "completed") << cups_->JobLog(*job);
    EXPECT_EQ(cups_->ReadDevice(c.queue), bytes);
  }
}

TEST_F(PrivateCupsTest, RendersDocumentsThroughTheSystemFiltersIntoAFileDevice) {
  struct Case {
    const char* name;
    std::string document;
    std::vector<std::string> options;
    size_t pages;
  };
  // 288 x 432 points are 4 x 6 inches; at 203 dpi that gives the bitmap's 812 x 1218 dots.
  const Case cases[] = {
      {"one_page.pdf", MakeLabelPdf(288, 432, 1), {"media=w288h432"}, 1},
      {"three_pages.pdf", MakeLabelPdf(288, 432, 3), {"media=w288h432"}, 3},
      {"label.pbm", MakeLabelPbm(812, 1218), {"media=w288h432"}, 1},
  };
  std::string error;
  ASSERT_TRUE(cups_->CreateQueue("zpl_sample", Ppd("zebra.ppd"), Device::kFile, &error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one queue and its device file, so without this the count could include an
    // earlier case's pages.
    cups_->ClearDevice("zpl_sample");
    const auto job = cups_->Print("zpl_sample", Fixture(c.name, c.document), c.options, &error);
    ASSERT_TRUE(job) << error;
    const JobOutcome outcome = cups_->WaitForJob(*job);
    ASSERT_EQ(outcome.Describe(), "completed") << cups_->JobLog(*job);
    const std::string out = cups_->ReadDevice("zpl_sample");
    // CUPS's own ZPL driver downloads one graphic per page.
    EXPECT_EQ(CountOf(out, "~DGR:CUPS.GRF,"), c.pages) << Escape(out);
  }
}

// The start script refuses what it cannot use, says why, and leaves no scheduler behind.
TEST(PrivateCupsScript, RefusesBadStartsWithAClearMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after "start DIR"
    const char* message;
  };
  const Case cases[] = {
      {"missing filter", {"--filter", "/nonexistent/labelfilter"}, "not found or not executable"},
      {"missing description folder", {"--ppd-dir", "/nonexistent/ppd"}, "folder not found"},
      {"unknown option", {"--frobnicate"}, "Usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so a pid file or socket found below can only come from this run.
    std::string templ = std::filesystem::temp_directory_path().string() + "/e2e-bad-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    const std::string dir = buf.data();
    std::vector<std::string> argv = {"bash", PRIVATE_CUPSD_SCRIPT, "start", dir};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(argv, std::chrono::seconds(60));
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/cupsd.pid")) << "a scheduler was left running";
    EXPECT_FALSE(std::filesystem::exists(dir + "/sock/cups.sock"));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

// The message is checked besides the status, since a plain lack of write permission would also end
// in failure.
TEST(PrivateCupsScript, RefusesTheMachinesOwnFolders) {
  const CommandResult r =
      RunCommand({"bash", PRIVATE_CUPSD_SCRIPT, "start", "/etc/cups"}, std::chrono::seconds(60));
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("belongs to the machine's own CUPS"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace e2e
