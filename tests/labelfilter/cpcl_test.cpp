// CPCL labels: the PCX picture of the page, the form and print lines, and the label
// header of every page after the first.
#include <gtest/gtest.h>

#include "language_fixture.h"

namespace {

using langtest::PageRun;
using langtest::PcxHeaderBytes;
using langtest::PcxRows;
using rasterwriter::Page;

Page Noise(unsigned bytes, unsigned rows) {
  return langtest::PageOf(bytes, rows, [&](unsigned r) { return langtest::NoiseRow(r, bytes); });
}

struct CpclCase {
  const char* name;
  Page page;
  std::function<void()> prepare;
  int xmax, ymax, bytes;  // PCX header
  unsigned left, top;     // window position in bytes and rows
  std::string print;      // the commands after the picture
};

void PrintTo(const CpclCase& c, std::ostream* os) {
  *os << c.name;
}

class CpclLabel : public testing::TestWithParam<CpclCase> {};

TEST_P(CpclLabel, PictureThenFormAndPrint) {
  const CpclCase& c = GetParam();
  PageRun run(20, c.page, c.prepare);
  const std::string expected = "PCX 0 0\r\n" + PcxHeaderBytes(c.xmax, c.ymax, c.bytes) +
                               PcxRows(c.page, c.top, static_cast<unsigned>(c.ymax + 1), c.left,
                                       static_cast<unsigned>(c.bytes)) +
                               "\r\n" + c.print;
  EXPECT_EQ(run.Label(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CpclLabel,
    testing::Values(
        // 832 x 400 dots, 104 bytes per row.
        CpclCase{"WholePage", Noise(104, 400), nullptr, 831, 399, 104, 0, 0, "FORM\r\nPRINT\r\n"},
        CpclCase{"Cut", Noise(104, 40), [] { job.CutAction = 1; }, 831, 39, 104, 0, 0,
                 "CUT\r\nFORM\r\nPRINT\r\n"},
        CpclCase{"CutAtEnd", Noise(10, 5), [] { job.CutAction = 999; }, 79, 4, 10, 0, 0,
                 "CUT\r\nFORM\r\nPRINT\r\n"},
        // A window of 162 x 81 dots (20 bytes, 2 dots dropped) one byte in and three rows
        // down: the picture is the window's 160 dots.
        CpclCase{"Window", Noise(30, 120),
                 [] {
                   job.extract = 1;
                   job.gwid = 2032;
                   job.ghei = 1016;
                   job.gtop = 50;
                   job.gleft = 200;
                 },
                 159, 80, 20, 1, 3, "FORM\r\nPRINT\r\n"}),
    [](const testing::TestParamInfo<CpclCase>& info) { return info.param.name; });

// A raster stream that ends inside the page: the picture is completed with white rows so
// that it holds the rows its header announced.
TEST(CpclLabel, CompletesAnnouncedRowsWhenTheStreamEnds) {
  Page page = Noise(8, 10);
  page.rowsToWrite = 6;
  PageRun run(20, page, nullptr, {.format = rasterwriter::Format::kUncompressed});
  const std::string white_row = "\xC8\xFF";  // eight inverted white bytes as one run
  std::string expected = "PCX 0 0\r\n" + PcxHeaderBytes(63, 9, 8) + PcxRows(page, 0, 6, 0, 8);
  for (int i = 0; i < 4; ++i) expected += white_row;
  expected += "\r\nFORM\r\nPRINT\r\n";
  EXPECT_EQ(run.Label(), expected);
}

// A window narrower than one byte leaves nothing to picture: no label, an error line.
TEST(CpclLabel, WindowWithoutAWholeByte) {
  PageRun run(20, Noise(10, 20), [] {
    job.extract = 1;
    job.gwid = 50;  // 3 dots
    job.ghei = 1000;
  });
  testing::internal::CaptureStderr();
  const std::string label = run.Label();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(label, "");
  EXPECT_EQ(err,
            "ERROR: Page 1: the label window of the queue's settings (3 x 79 dots, 0 dots from the "
            "left, 0 from the top) holds no whole byte and row of the page (80 x 20 dots); the job "
            "is stopped.\n");
}

// Every page is a label of its own: the job set-up opens the first, and each later page
// opens its own with the same line before its picture.
TEST(CpclJob, EveryPageOpensItsLabel) {
  std::vector<Page> pages;
  for (int i = 0; i < 3; ++i) {
    Page page = langtest::UniformPage({0x00, 0x00}, 4);
    page.numCopies = 2;
    page.mediaPosition = 7;
    pages.push_back(page);
  }
  const labeltest::FilterResult result = langtest::RunJob(20, pages);
  ASSERT_EQ(result.status, 0) << result.err;
  std::string label = "PCX 0 0\r\n" + PcxHeaderBytes(15, 3, 2);
  for (int r = 0; r < 4; ++r) label += "\xC2\xFF";
  label += "\r\nFORM\r\nPRINT\r\n";
  const std::string open = "! 0 203 203 4 2\r\n";
  const std::string expected = open + "TONE 7\r\nSPEED 0\r\n" + label + open + label + open + label;
  EXPECT_EQ(result.out, expected);
}

}  // namespace
