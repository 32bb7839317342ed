// The printer stream when standard output takes no data: the job stops at the first failed
// write with an "ERROR:" line and a failing exit status, whatever the language.
#include <gtest/gtest.h>
#include <signal.h>

#include "filter_harness.h"

namespace {

using labeltest::BadOutput;
using labeltest::FilterResult;
using labeltest::LinesStartingWith;
using labeltest::TempDir;

struct OutputCase {
  const char* name;
  BadOutput output;
  bool ignoreSigpipe;
  std::string error;  // the system's text for the failure
};

struct Model {
  const char* name;
  int number;
};

class FailedOutput : public testing::TestWithParam<std::tuple<OutputCase, Model>> {};

TEST_P(FailedOutput, StopsAtFirstFailure) {
  const auto& [c, model] = GetParam();
  rasterwriter::Page page;
  page.width = 832;
  page.height = 200;
  page.pattern = rasterwriter::Pattern::kChecker;
  TempDir dir;
  const std::string ppd = dir.File("printer.ppd");
  labeltest::WriteFile(ppd, labeltest::MakePpd(model.number));
  const FilterResult r = labeltest::RunFilterWithOutput(rasterwriter::Write({page, page, page}),
                                                        {{"PPD", ppd}}, c.output, c.ignoreSigpipe);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: Unable to write print data: " + c.error + "\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("INFO: Ready to print."), std::string::npos) << r.err;
  // The first page's end hands its label over and fails; no later page is rendered.
  EXPECT_EQ(LinesStartingWith(r.err, "PAGE:"), std::vector<std::string>{"PAGE: 1 1"}) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOutput,
    testing::Combine(
        testing::Values(
            OutputCase{"FullDisk", BadOutput::kFullDisk, false, "No space left on device"},
            OutputCase{"Closed", BadOutput::kClosed, false, "Bad file descriptor"},
            OutputCase{"BrokenPipeSigpipeIgnored", BadOutput::kBrokenPipe, true, "Broken pipe"}),
        testing::Values(Model{"Dpl", 1}, Model{"Zpl", 76}, Model{"Ezpl", 44}, Model{"Sato", 30})),
    [](const testing::TestParamInfo<FailedOutput::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

TEST(FailedOutput, BrokenPipeEndsTheFilterBySigpipe) {
  // As any program writing into a pipe nobody reads, unless SIGPIPE is ignored.
  rasterwriter::Page page;
  page.width = 64;
  page.height = 10;
  const FilterResult r =
      labeltest::RunFilterWithOutput(rasterwriter::Write({page, page}), {}, BadOutput::kBrokenPipe);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.err.find("INFO: Ready to print."), std::string::npos);
}

TEST(FailedOutput, HandOffFileIntoAFullDisk) {
  TempDir dir;
  const std::string raw = dir.File("rawout.txt");
  labeltest::WriteFile(raw, "RAW");
  rasterwriter::Page page;
  page.width = 64;
  page.height = 10;
  const FilterResult r = labeltest::RunFilterWithOutput(
      rasterwriter::Write({page}), {{"LABELFILTER_RAWOUT", raw}}, BadOutput::kFullDisk);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: Unable to write print data: No space left on device\n"),
            std::string::npos)
      << r.err;
}

// A printer stream that takes data slowly: a pipe that is often full, so that writes come
// back short, in the middle of the buffered bytes or of a large block written beside them,
// or fail with EAGAIN. What arrives is byte for byte what a file receives.
TEST(SlowOutput, PipeGetsTheSameStream) {
  rasterwriter::Page page;
  page.width = 1600;
  page.height = 700;
  page.pattern = rasterwriter::Pattern::kRandom;
  const std::string raster = rasterwriter::Write({page, page});
  for (const int model : {30, 76, 1, 100}) {
    TempDir dir;
    const std::string ppd = dir.File("printer.ppd");
    labeltest::WriteFile(ppd, labeltest::MakePpd(model));
    const FilterResult file = labeltest::RunFilter(raster, {{"PPD", ppd}});
    const FilterResult pipe = labeltest::RunFilterIntoSlowPipe(raster, {{"PPD", ppd}});
    ASSERT_EQ(file.status, 0) << model << file.err;
    EXPECT_EQ(pipe.status, 0) << model << pipe.err;
    EXPECT_GT(file.out.size(), size_t{100000}) << model;
    EXPECT_TRUE(pipe.out == file.out) << model << ": " << pipe.out.size() << " bytes through the pipe, "
                                      << file.out.size() << " into the file";
  }
}

}  // namespace
