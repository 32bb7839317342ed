// What a waiting backend tells the scheduler while the job's filters still run: the
// scheduler shows the last line that any process of the job wrote, so the reason of the
// wait is said again at every look while the filters write, once more when they finish,
// and never after. A wait that ends without the printer clears the offline report; a job
// that waits its turn behind a job of ours is not offline. Outside text in a status line
// is valid UTF-8 without control characters.
#include "status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "safe_text.h"

namespace {

using backend::DeviceWait;
using backend::JobFilters;
using backend::Status;
using backend_test::SafeText;

class WaitLines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    backend::SetCancelled(false);
  }
  void TearDown() override {
    CloseWriter();
    close(fds_[0]);
    backend::SetCancelled(false);
  }
  void CloseWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  // The lines written since the last call.
  std::vector<std::string> Take() { return std::exchange(lines_, {}); }

  int fds_[2] = {-1, -1};
  std::vector<std::string> lines_;
  Status status_{[this](std::string_view line) { lines_.emplace_back(line); }};
};

const std::string kReason = "INFO: No port. Waiting; the job prints once the printer is back.\n";

TEST_F(WaitLines, TheReasonIsSaidAgainWhileFiltersRunAndOnceWhenTheyFinish) {
  JobFilters filters(fds_[0]);
  {
    DeviceWait wait(status_, 30, &filters);
    ASSERT_TRUE(wait.Wait("No port."));
    EXPECT_EQ(Take(), (std::vector<std::string>{"STATE: +offline-report\n", kReason}));
    // The filters write on: their lines may have replaced the reason.
    ASSERT_TRUE(wait.Wait("No port."));
    EXPECT_EQ(Take(), std::vector<std::string>{kReason});
    // They finish between two looks: said once more, then no more.
    ASSERT_EQ(write(fds_[1], "data", 4), 4);
    CloseWriter();
    ASSERT_TRUE(wait.Wait("No port."));
    EXPECT_EQ(Take(), std::vector<std::string>{kReason});
    ASSERT_TRUE(wait.Wait("No port."));
    ASSERT_TRUE(wait.Wait("No port."));
    EXPECT_EQ(Take(), std::vector<std::string>{});
    // What the filters wrote is still there for the job.
    char data[8];
    EXPECT_EQ(read(fds_[0], data, sizeof data), 4);
  }
  // Ended without the printer (the queue stopped): not left offline.
  EXPECT_EQ(Take(), std::vector<std::string>{"STATE: -offline-report\n"});
}

TEST_F(WaitLines, FiltersThatFinishDuringTheSleepHaveTheReasonSaidAtOnce) {
  JobFilters filters(fds_[0]);
  DeviceWait wait(status_, 60000, &filters);
  // The filters finish once the reason has been said; the long sleep ends once it has been
  // said again.
  ASSERT_TRUE(wait.Wait("No port.", [this] {
    if (lines_.size() == 2) CloseWriter();
    return lines_.size() == 3;
  }));
  EXPECT_EQ(Take(), (std::vector<std::string>{"STATE: +offline-report\n", kReason, kReason}));
}

TEST_F(WaitLines, AJobFromAFileSaysItsReasonOnceAndACancelClearsTheReport) {
  JobFilters none;
  DeviceWait wait(status_, 30, &none);
  ASSERT_TRUE(wait.Wait("No port."));
  ASSERT_TRUE(wait.Wait("No port."));
  EXPECT_EQ(Take(), (std::vector<std::string>{"STATE: +offline-report\n", kReason}));
  backend::SetCancelled(true);
  EXPECT_FALSE(wait.Wait("No port."));
  EXPECT_EQ(Take(), (std::vector<std::string>{"INFO: Job canceled while waiting for the printer.\n",
                                              "STATE: -offline-report\n"}));
}

TEST_F(WaitLines, AStopSaysItsReasonLastOnceTheFiltersHaveFinished) {
  JobFilters filters(fds_[0]);
  status_.Error("Bad device URI.");
  ASSERT_EQ(write(fds_[1], "rest of the job", 15), 15);
  CloseWriter();
  EXPECT_EQ(backend::StopAfterFilters(status_, filters), backend::kBackendStop);
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"ERROR: Bad device URI.\n", "INFO: Bad device URI.\n"}));
  char data[1];
  EXPECT_EQ(read(fds_[0], data, 1), 0) << "the rest of the job was read to its end";
}

// Waiting for a printer that is away, then behind another job of ours, then away again:
// the offline report follows the reason, and a printer found after a busy wait was never
// away.
TEST_F(WaitLines, AJobThatWaitsItsTurnIsNotOffline) {
  JobFilters none;
  const std::string turn = "INFO: Busy. Waiting; the job prints in its turn.\n";
  {
    DeviceWait wait(status_, 10, &none);
    ASSERT_TRUE(wait.Wait("Busy.", {}, DeviceWait::Reason::kBusy));
    ASSERT_TRUE(wait.Wait("Busy.", {}, DeviceWait::Reason::kBusy));
    EXPECT_EQ(Take(), std::vector<std::string>{turn});
    wait.Found();
    EXPECT_EQ(Take(), std::vector<std::string>{});
  }
  DeviceWait wait(status_, 10, &none);
  ASSERT_TRUE(wait.Wait("No port."));
  ASSERT_TRUE(wait.Wait("Busy.", {}, DeviceWait::Reason::kBusy));
  ASSERT_TRUE(wait.Wait("No port."));
  EXPECT_EQ(Take(), (std::vector<std::string>{"STATE: +offline-report\n", kReason,
                                              "STATE: -offline-report\n", turn,
                                              "STATE: +offline-report\n", kReason}));
  wait.Found();
  EXPECT_EQ(Take(), (std::vector<std::string>{"STATE: -offline-report\n",
                                              "INFO: The printer is there again.\n"}));
}

// Whatever a message carries, a status line is one line of valid UTF-8 without control or
// direction characters: outside text that reaches one without ForMessage() (a print file's
// name, an escape of a device URI) is made safe there.
TEST(OutsideText, EveryStatusLineIsSafe) {
  std::vector<std::string> lines;
  const Status status([&](std::string_view line) { lines.emplace_back(line); });
  status.Error("the escape \"%\x1b[\" is cut short");
  status.Info("\x9b" "31mred\xe2\x80\xae" "txt.exe\r\nINFO: forged");
  status.Debug("caf\xc3\xa9 \xff\xfe");
  EXPECT_EQ(lines, (std::vector<std::string>{"ERROR: the escape \"%?[\" is cut short\n",
                                             "INFO: ?31mred?txt.exe  INFO: forged\n",
                                             "DEBUG: caf\xc3\xa9 ??\n"}));
}

TEST(OutsideText, BecomesValidUtf8WithoutControlCharacters) {
  const struct {
    const char* what;
    std::string text;
    size_t max;
    bool partial;
    std::string shown;
  } cases[] = {
      {"C0 controls and DEL", "a\x01" "b\nc\x1b[2J\x7f", 80, false, "a?b?c?[2J?"},
      {"a raw C1 byte (CSI)", "a\x9b" "31m", 80, false, "a?31m"},
      {"C1 controls as UTF-8: CSI, OSC, ST", "\xc2\x9b" "2J\xc2\x9d" "0;x\xc2\x9c", 80, false,
       "?2J?0;x?"},
      {"direction marks, embeddings, overrides and isolates",
       "a\xe2\x80\x8e" "b\xe2\x80\x8f" "c\xe2\x80\xaa" "d\xe2\x80\xae"
       "e\xe2\x81\xa6" "f\xe2\x81\xa9",
       80, false, "a?b?c?d?e?f?"},
      {"characters beside the direction characters stay",
       "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xaa", 80, false,
       "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xaa"},
      {"letters and signs beyond ASCII stay", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8", 80,
       false, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8"},
      {"an overlong slash", "a\xc0\xaf" "b", 80, false, "a??b"},
      {"a surrogate", "a\xed\xa0\x80" "b", 80, false, "a???b"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 80, false, "????"},
      {"a character cut short at the end", "ab\xe2\x82", 80, false, "ab??"},
      {"cut at a character boundary", "ab\xc3\xa9", 3, false, "ab... (cut: 4 bytes in all)"},
      {"a text read only in part", std::string(100, 'x'), 64, true,
       std::string(64, 'x') + "... (cut: over 100 bytes)"},
      {"a short text read only in part", "labelsetup", 64, true, "labelsetup... (cut)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = backend::ForMessage(c.text, c.max, c.partial);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(SafeText(shown));
  }
  // Every character of the Basic Multilingual Plane, and every single byte and every pair of
  // bytes.
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    std::string text;
    if (c < 0x80) {
      text = {static_cast<char>(c)};
    } else if (c < 0x800) {
      text = {static_cast<char>(0xc0 | c >> 6), static_cast<char>(0x80 | (c & 0x3f))};
    } else {
      text = {static_cast<char>(0xe0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3f)),
              static_cast<char>(0x80 | (c & 0x3f))};
    }
    ASSERT_TRUE(SafeText(backend::ForMessage(text))) << std::hex << static_cast<unsigned>(c);
  }
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string text{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(SafeText(backend::ForMessage(text))) << a << " " << b;
    }
  }
}

}  // namespace
