// The filter's raster input and printer stream as a process sees them: input that arrives
// in pieces through a pipe, and labels handed over page by page.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "filter_harness.h"

namespace {

using labeltest::FilterProcess;
using labeltest::FilterResult;
using labeltest::TempDir;
using rasterwriter::Format;
using rasterwriter::Page;

std::map<std::string, std::string> PpdEnv(const TempDir& dir, int model) {
  const std::string path = dir.File("printer.ppd");
  labeltest::WriteFile(path, labeltest::MakePpd(model));
  return {{"PPD", path}};
}

std::vector<Page> Job() {
  std::vector<Page> pages;
  for (auto pattern : {rasterwriter::Pattern::kBox, rasterwriter::Pattern::kRandom,
                       rasterwriter::Pattern::kChecker}) {
    Page p;
    p.width = 832;
    p.height = 300;
    p.pattern = pattern;
    pages.push_back(p);
  }
  return pages;
}

struct PieceCase {
  const char* name;
  Format format;
  size_t piece;  // bytes per write into the pipe
};

class InputInPieces : public testing::TestWithParam<PieceCase> {};

// However the stream is cut up on its way in, the printer stream and the status lines are
// those of the same stream read from a file.
TEST_P(InputInPieces, SameJobAsFromAFile) {
  const PieceCase& c = GetParam();
  rasterwriter::Options options;
  options.format = c.format;
  const std::string raster = rasterwriter::Write(Job(), options);
  for (int model : {76, 1, 10}) {
    TempDir dir;
    const FilterResult whole = labeltest::RunFilter(raster, PpdEnv(dir, model));
    ASSERT_EQ(whole.status, 0);
    FilterProcess filter(PpdEnv(dir, model), {});
    for (size_t at = 0; at < raster.size(); at += c.piece)
      ASSERT_TRUE(filter.Write(raster.substr(at, c.piece)));
    const FilterResult pieces = filter.Finish();
    EXPECT_EQ(pieces.status, 0) << model;
    EXPECT_EQ(pieces.out, whole.out) << model;
    EXPECT_EQ(pieces.err, whole.err) << model;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputInPieces,
    testing::Values(PieceCase{"CompressedBytes", Format::kCompressed, 1},
                    PieceCase{"CompressedOdd", Format::kCompressed, 997},
                    PieceCase{"UncompressedOdd", Format::kUncompressed, 997},
                    PieceCase{"UncompressedLarge", Format::kUncompressed, 300000}),
    [](const testing::TestParamInfo<PieceCase>& info) { return info.param.name; });

}  // namespace
