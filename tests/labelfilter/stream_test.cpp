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
  for (auto pattern : {rasterwriter::Pattern::kRandom, rasterwriter::Pattern::kBox,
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

// The filter held in a status line (its standard error full) shows what it had handed
// over by then.
struct HeldCase {
  const char* name;
  int model;
  std::string heldAt;    // the status line the filter is held in
  std::string labelEnd;  // the last bytes of the first label
};

class HandedOver : public testing::TestWithParam<HeldCase> {};

TEST_P(HandedOver, WholeLabelAtPageEnd) {
  const HeldCase& c = GetParam();
  const std::string raster = rasterwriter::Write(Job());
  TempDir dir;
  const FilterResult plain = labeltest::RunFilter(raster, PpdEnv(dir, c.model));
  const size_t room = plain.err.find(c.heldAt);
  ASSERT_NE(room, std::string::npos);
  const size_t end = plain.out.find(c.labelEnd);
  ASSERT_NE(end, std::string::npos);
  FilterProcess filter(PpdEnv(dir, c.model), {}, static_cast<int>(room));
  ASSERT_TRUE(filter.Write(raster));
  // SIGTERM is ignored from the page end on: the first label has been handed over.
  ASSERT_TRUE(filter.WaitForSigterm("SigIgn"));
  EXPECT_EQ(filter.OutputSoFar(), plain.out.substr(0, end + c.labelEnd.size()));
  EXPECT_EQ(filter.Finish().out, plain.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandedOver,
                         testing::Values(HeldCase{"Zpl", 76, "PAGE: 2", "^IDR:GFX1.GRF\r\n^XZ\r\n"},
                                         HeldCase{"Dpl", 1, "PAGE: 2", "\x02zC\r"},
                                         HeldCase{"Ezpl", 44, "PAGE: 2", "\rE\r"}),
                         [](const testing::TestParamInfo<HeldCase>& info) {
                           return info.param.name;
                         });

TEST(HandedOver, RowsBeforeAProgressBurst) {
  // Held in the progress line of row 128, which is written with those after it: at least
  // rows 0 to 127 have been handed over.
  const std::string raster = rasterwriter::Write(Job());
  TempDir dir;
  const FilterResult plain = labeltest::RunFilter(raster, PpdEnv(dir, 76));
  const size_t room = plain.err.find("INFO: Printing page 1, 42% complete...");
  ASSERT_NE(room, std::string::npos);
  FilterProcess filter(PpdEnv(dir, 76), {}, static_cast<int>(room));
  ASSERT_TRUE(filter.Write(raster));
  // The first page's rows are random: every row is sent, none is a repeat.
  const size_t image = plain.out.find("~DGR:GFX1.GRF,");
  ASSERT_NE(image, std::string::npos);
  std::string out;
  for (int i = 0; i < 2000 && out.size() < image + 128 * 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    out = filter.OutputSoFar();
  }
  EXPECT_GE(out.size(), image + 128 * 100);
  EXPECT_EQ(out, plain.out.substr(0, out.size()));
  EXPECT_EQ(filter.Finish().out, plain.out);
}

}  // namespace
