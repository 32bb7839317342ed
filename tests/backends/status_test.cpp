// What a waiting backend tells the scheduler while the job's filters still run: the
// scheduler shows the last line that any process of the job wrote, so the reason of the
// wait is said again at every look while the filters write, once more when they finish,
// and never after. A wait that ends without the printer clears the offline report.
#include "status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using backend::DeviceWait;
using backend::JobFilters;
using backend::Status;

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
  std::thread finisher([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CloseWriter();
  });
  // Ends the long sleep once the reason has been said again.
  ASSERT_TRUE(wait.Wait("No port.", [this] { return lines_.size() == 3; }));
  finisher.join();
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

}  // namespace
