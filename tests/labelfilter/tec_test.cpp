// Toshiba TEC labels: the SG graphic of raw rows, the issue command and its cut count.
#include <gtest/gtest.h>

#include "language_fixture.h"

namespace {

using langtest::PageRun;
using rasterwriter::Page;

const std::string kNul(1, '\0');

Page Noise(unsigned bytes, unsigned rows) {
  return langtest::PageOf(bytes, rows, [&](unsigned r) { return langtest::NoiseRow(r, bytes); });
}

// The bytes [left, left + bytes) of rows first .. first + count - 1, as they are.
std::string RawRows(const Page& page, unsigned first, unsigned count, unsigned left,
                    unsigned bytes) {
  std::string out;
  for (unsigned r = first; r < first + count; ++r) {
    const langtest::Bytes row = langtest::RowOf(page, r);
    out.append(reinterpret_cast<const char*>(row.data()) + left, bytes);
  }
  return out;
}

struct IssueCase {
  const char* name;
  std::function<void()> prepare;
  std::string issue;  // the issue command between ESC and LF NUL
};

void PrintTo(const IssueCase& c, std::ostream* os) {
  *os << c.name;
}

class TecIssue : public testing::TestWithParam<IssueCase> {};

TEST_P(TecIssue, Command) {
  const IssueCase& c = GetParam();
  const Page page = Noise(2, 3);
  PageRun run(60, page, [&] {
    job.sensor = 0;
    job.Peeler = 0;
    job.CutAction = 0;
    job.feed = 3;
    job.Thermal = 1;
    job.orientat = 0;
    c.prepare();
  });
  const std::string image =
      "\x1bSG;0000,0000,0016,0003,1," + RawRows(page, 0, 3, 0, 2) + "\n" + kNul;
  EXPECT_EQ(run.Label(), image + "\x1b" + c.issue + "\n" + kNul);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TecIssue,
    testing::Values(IssueCase{"Plain", [] {}, "XS;I,0001,0002C3100"},
                    IssueCase{"PeelOff", [] { job.Peeler = 1; }, "XS;I,0001,0002D3100"},
                    IssueCase{"Rewind", [] { job.Peeler = 2; }, "XS;I,0001,0002C3100"},
                    // Peeling with a cutter set: cut mode, and no cut count while peeling.
                    IssueCase{"PeelWithCut", [] { job.Peeler = 1, job.CutAction = 1; },
                              "XS;I,0001,0002C3100"},
                    IssueCase{"CutEveryLabel", [] { job.CutAction = 1; }, "XS;I,0001,0012C3100"},
                    IssueCase{"Continuous", [] { job.sensor = 1; }, "XS;I,0001,0000C3100"},
                    IssueCase{"TicketGaps", [] { job.sensor = 2; }, "XS;I,0001,0001C3100"},
                    IssueCase{"BlackMark", [] { job.sensor = 3; }, "XS;I,0001,0003C3100"},
                    IssueCase{"Sensor4", [] { job.sensor = 4; }, "XS;I,0001,0003C3100"},
                    IssueCase{"OtherSensor", [] { job.sensor = 9; }, "XS;I,0001,0002C3100"},
                    IssueCase{"Speed0", [] { job.feed = 0; }, "XS;I,0001,0002C0100"},
                    IssueCase{"Speed9", [] { job.feed = 9; }, "XS;I,0001,0002C9100"},
                    IssueCase{"Speed12", [] { job.feed = 12; }, "XS;I,0001,0002CA100"},
                    IssueCase{"NegativeSpeed", [] { job.feed = -1; }, "XS;I,0001,0002CA100"},
                    IssueCase{"DirectThermal", [] { job.Thermal = 0; }, "XS;I,0001,0002C3000"},
                    IssueCase{"Rotated", [] { job.orientat = 1; }, "XS;I,0001,0002C3110"},
                    IssueCase{"Quantity", [] { job.copies = 25; }, "XS;I,0025,0002C3100"}),
    [](const testing::TestParamInfo<IssueCase>& info) { return info.param.name; });

struct ImageCase {
  const char* name;
  Page page;
  std::function<void()> prepare;
  std::string header;
  unsigned left, top, rows, bytes;
};

void PrintTo(const ImageCase& c, std::ostream* os) {
  *os << c.name;
}

class TecImage : public testing::TestWithParam<ImageCase> {};

TEST_P(TecImage, RawRows) {
  const ImageCase& c = GetParam();
  PageRun run(61, c.page, c.prepare);
  EXPECT_EQ(run.Image(), c.header + RawRows(c.page, c.top, c.rows, c.left, c.bytes) + "\n" + kNul);
}

Page Page812x406() {
  Page page = Noise(102, 406);
  page.width = 812;
  return page;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TecImage,
    testing::Values(ImageCase{"Page812x406", Page812x406(), nullptr,
                              "\x1bSG;0000,0000,0812,0406,1,", 0, 0, 406, 102},
                    // A window of 162 x 81 dots is sent as its 20 whole bytes, 160 dots.
                    ImageCase{"Window", Noise(30, 120),
                              [] {
                                job.extract = 1;
                                job.gwid = 2032;
                                job.ghei = 1016;
                                job.gtop = 50;
                                job.gleft = 200;
                              },
                              "\x1bSG;0000,0000,0160,0081,1,", 1, 3, 81, 20}),
    [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

// The height may take five digits.
TEST(TecImage, TallGraphic) {
  const Page page = Noise(2, 10000);
  PageRun run(60, page);
  EXPECT_EQ(run.Image(),
            "\x1bSG;0000,0000,0016,10000,1," + RawRows(page, 0, 10000, 0, 2) + "\n" + kNul);
}

// The width has four digits: a wider graphic cannot be sent, and the page gets no label.
TEST(TecImage, TooWide) {
  PageRun run(60, Noise(1250, 2));  // 10,000 dots
  testing::internal::CaptureStderr();
  const std::string label = run.Label();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(label, "");
  EXPECT_EQ(err,
            "ERROR: Page 1: the label image (10000 x 2 dots) cannot be sent as a TEC graphic; the "
            "job is stopped.\n");
}

// A raster stream that ends inside the page: the graphic is completed with white rows so
// that the printer reads the rows the header announced and then the issue command.
TEST(TecImage, CompletesAnnouncedRowsWhenTheStreamEnds) {
  Page page = Noise(3, 10);
  page.rowsToWrite = 7;
  PageRun run(60, page, nullptr, {.format = rasterwriter::Format::kUncompressed});
  EXPECT_EQ(run.Image(), "\x1bSG;0000,0000,0024,0010,1," + RawRows(page, 0, 7, 0, 3) +
                             std::string(9, '\0') + "\n" + kNul);
}

// The cut count of every label of a job, and the IB command after the last.
struct CutCase {
  const char* name;
  unsigned cut;
  unsigned peeler;
  int pages;
  std::vector<std::string> counts;
  bool ib;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class TecCutting : public testing::TestWithParam<CutCase> {};

TEST_P(TecCutting, CountsPerLabel) {
  const CutCase& c = GetParam();
  std::vector<Page> pages;
  for (int i = 0; i < c.pages; ++i) {
    Page page = langtest::UniformPage({0x00}, 2);
    page.cutMedia = c.cut;
    page.cupsRowCount = c.peeler;
    pages.push_back(page);
  }
  const labeltest::FilterResult result = langtest::RunJob(60, pages);
  ASSERT_EQ(result.status, 0) << result.err;

  std::vector<std::string> counts;
  const std::string issue = "\x1bXS;I,0001,";
  for (size_t at = result.out.find(issue); at != std::string::npos;
       at = result.out.find(issue, at + 1))
    counts.push_back(result.out.substr(at + issue.size(), 3));
  EXPECT_EQ(counts, c.counts);

  const std::string ib = "\x1bIB\n" + kNul;
  // The last issue command (22 bytes with its frame) ends the stream, or IB follows it.
  const std::string tail = result.out.substr(result.out.rfind(issue));
  EXPECT_EQ(tail.substr(22), c.ib ? ib : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TecCutting,
    testing::Values(
        CutCase{"EverySecondOfFive", 2, 0, 5, {"000", "002", "000", "002", "002"}, true},
        CutCase{"EveryThirdOfFour", 3, 0, 4, {"000", "000", "003", "003"}, true},
        CutCase{"EndOfJob", 999, 0, 3, {"000", "000", "001"}, true},
        CutCase{"NoCut", 0, 0, 3, {"000", "000", "000"}, false},
        // Peeling: no cut counts, but the job still ends with IB.
        CutCase{"PeelOff", 2, 1, 2, {"000", "000"}, true}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

}  // namespace
