// Intermec Direct Protocol labels: the page downloaded as the PCX image the layout places,
// then the layout, feed and clean-up lines.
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

// The image download: the IMAGE LOAD statement ended by CR alone, then the PCX file whose
// size it states.
std::string Download(const std::string& pcx) {
  return "IMAGE LOAD \"PGFX000.PCX\"," + std::to_string(pcx.size()) + ",\"\"\r" + pcx;
}

const std::string kPlace = "PP2,3:PM\"PGFX000.PCX\"\r\n";

std::string Print(const std::string& feed) {
  return "LAYOUT RUN \"\"\r\n" + feed + "PRINT KEY OFF\r\nREMOVE IMAGE \"PGFX000.PCX\"\r\n";
}

struct LabelCase {
  const char* name;
  Page page;
  std::function<void()> prepare;
  int xmax, ymax, bytes;
  unsigned left, top;
  std::string feed;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
  *os << c.name;
}

class DpLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(DpLabel, DownloadPlacePrintRemove) {
  const LabelCase& c = GetParam();
  PageRun run(200, c.page, c.prepare);
  const std::string pcx = PcxHeaderBytes(c.xmax, c.ymax, c.bytes) +
                          PcxRows(c.page, c.top, static_cast<unsigned>(c.ymax + 1), c.left,
                                  static_cast<unsigned>(c.bytes));
  EXPECT_EQ(run.Label(), Download(pcx) + kPlace + Print(c.feed));
}

Page WithCopies(Page page, unsigned copies) {
  page.numCopies = copies;
  return page;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DpLabel,
    testing::Values(LabelCase{"One", Noise(104, 50), nullptr, 831, 49, 104, 0, 0, "PF\r\n"},
                    LabelCase{"Five", WithCopies(Noise(10, 3), 5), nullptr, 79, 2, 10, 0, 0,
                              "PF 5\r\n"},
                    // A window of 162 x 81 dots is pictured as its 20 whole bytes.
                    LabelCase{"Window", Noise(30, 120),
                              [] {
                                job.extract = 1;
                                job.gwid = 2032;
                                job.ghei = 1016;
                                job.gtop = 50;
                                job.gleft = 200;
                              },
                              159, 80, 20, 1, 3, "PF\r\n"}),
    [](const testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

// A raster stream that ends inside the page: the file holds the rows read, and its header
// and size say so.
TEST(DpLabel, StreamEndsInsideThePage) {
  Page page = Noise(8, 10);
  page.rowsToWrite = 6;
  PageRun run(200, page, nullptr, {.format = rasterwriter::Format::kUncompressed});
  const std::string pcx = PcxHeaderBytes(63, 5, 8) + PcxRows(page, 0, 6, 0, 8);
  EXPECT_EQ(run.Label(), Download(pcx) + kPlace + Print("PF\r\n"));
}

TEST(DpLabel, WindowWithoutAWholeByte) {
  PageRun run(200, Noise(10, 20), [] {
    job.extract = 1;
    job.gwid = 50;  // 3 dots
    job.ghei = 1000;
  });
  testing::internal::CaptureStderr();
  const std::string label = run.Label();
  const std::string err = testing::internal::GetCapturedStderr();
  // No label either: it would place a picture that was never stored.
  EXPECT_EQ(label, "");
  EXPECT_EQ(err,
            "ERROR: Page 1: the label window of the queue's settings (3 x 79 dots, 0 dots from the "
            "left, 0 from the top) holds no whole byte and row of the page (80 x 20 dots); the job "
            "is stopped.\n");
}

// Through the filter: after the job set-up, every page is downloaded, placed, printed and
// removed in turn.
TEST(DpJob, EveryPageDownloadedBeforeItsLayout) {
  const Page first = langtest::UniformPage({0xFF, 0x00}, 3);
  const Page second = langtest::UniformPage({0x0F, 0xF0}, 2);
  const labeltest::FilterResult result = langtest::RunJob(200, {first, second});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string label1 =
      Download(PcxHeaderBytes(15, 2, 2) + PcxRows(first, 0, 3, 0, 2)) + kPlace + Print("PF\r\n");
  const std::string label2 =
      Download(PcxHeaderBytes(15, 1, 2) + PcxRows(second, 0, 2, 0, 2)) + kPlace + Print("PF\r\n");
  ASSERT_GE(result.out.size(), label1.size() + label2.size());
  EXPECT_EQ(result.out.substr(result.out.size() - label1.size() - label2.size()), label1 + label2);
  EXPECT_EQ(result.out.find("'Quorvelle:1.1:DP\r\n"), 0u);
  EXPECT_EQ(result.out.find("CLL\r\n") + 5, result.out.size() - label1.size() - label2.size());
}

}  // namespace
