// TSPL labels: the settings block of every label, BITMAP bands of inverted bytes, PRINT.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "language_fixture.h"

namespace {

using langtest::Bytes;
using langtest::PageRun;
using rasterwriter::Page;

// One printer setup: prepare changes job fields after the common defaults are set, and start is
// the text expected ahead of the SPEED line. An empty start means that the label begins directly
// with SPEED.
struct SettingsCase {
  const char* name;
  std::function<void()> prepare;
  std::string start;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failing case would be printed as raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.name;
}

class TsplSettings : public testing::TestWithParam<SettingsCase> {};

// 812 x 1218 dots at 203 dpi: 4 x 6 inches.
TEST_P(TsplSettings, LabelStart) {
  const SettingsCase& c = GetParam();
  // 102 bytes hold 816 dots, so the width is set back to 812 afterwards: 812 / 203 gives the
  // expected 4.00 inches, where 816 would give 4.02.
  Page page = langtest::UniformPage(Bytes(102, 0), 1218);
  page.width = 812;
  // The case's prepare runs last so that it can override these defaults. The gap of 2 appears as 3
  // mm in the expected lines, while feed and Temp appear unchanged as SPEED 4 and DENSITY 8.
  PageRun run(400, page, [&] {
    job.gap = 2;
    job.feed = 4;
    job.Temp = 8;
    c.prepare();
  });
  const std::string label = run.Label();
  // The page is white, so no BITMAP may stand between CLS and PRINT.
  EXPECT_EQ(label, c.start + "SPEED 4\r\nDENSITY 8\r\nSET TEAR ON\r\nCLS\r\nPRINT 1,1\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TsplSettings,
    testing::Values(
        SettingsCase{"Gaps", [] {}, "SIZE 4.00, 6.00\r\nGAP 3 mm, 0 mm\r\n"},
        SettingsCase{"TicketGaps", [] { job.sensor = 2; }, "SIZE 4.00, 6.00\r\nGAP 3 mm, 0 mm\r\n"},
        SettingsCase{"BarOffset", [] { job.baroffset = 5; },
                     "SIZE 4.00, 6.00\r\nGAP 3 mm, 5 mm\r\n"},
        SettingsCase{"Continuous", [] { job.sensor = 1; }, "SIZE 4.00, 6.00\r\nGAP 0,0\r\n"},
        SettingsCase{"BlackMark", [] { job.sensor = 3; },
                     "BLINE 3 mm, 0 mm\r\nSIZE 4.00, 6.00\r\n"},
        SettingsCase{"OtherSensor", [] { job.sensor = 5; }, ""},
        // A window of 50 x 30 mm: 1.9685 x 1.1811 inches, written with two decimals.
        SettingsCase{"Window",
                     [] {
                       // Both sizes are in hundredths of a millimetre: 5000 / 2540 = 1.9685 and
                       // 3000 / 2540 = 1.1811.
                       job.extract = 1;
                       job.gwid = 5000;
                       job.ghei = 3000;
                     },
                     "SIZE 1.97, 1.18\r\nGAP 3 mm, 0 mm\r\n"}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

// One band as TSPL sends it: BITMAP header and the band's bytes inverted.
std::string Band(const Page& page, int first_row, int last_row, int first_col, int last_col) {
  // Both ends of the row and column ranges are inclusive. The header gives x in dots but the width
  // in bytes: rows 10 to 11, columns 1 to 3 give "BITMAP 8,10,3,2,1," and then 6 data bytes.
  const int n = last_col - first_col + 1;
  std::string out = "BITMAP " + std::to_string(first_col * 8) + "," + std::to_string(first_row) +
                    "," + std::to_string(n) + "," + std::to_string(last_row - first_row + 1) +
                    ",1,";
  for (int r = first_row; r <= last_row; ++r) {
    const Bytes row = langtest::RowOf(page, static_cast<unsigned>(r));
    // The complement is computed as an int, and the cast keeps its low byte: 0xF0 becomes 0x0F.
    // The index is unchecked, so last_col must lie inside the row.
    for (int c = first_col; c <= last_col; ++c) out += static_cast<char>(~row[c]);
  }
  return out + "\r";
}

// The bands are listed in the order in which they are sent; an empty list means that a page sends
// no image data at all.
struct BandCase {
  const char* name;
  Page page;
  std::vector<std::array<int, 4>> bands;  // first row, last row, first col, last col
  long written = -1;                      // rows in the stream (-1: all)
};

void PrintTo(const BandCase& c, std::ostream* os) {
  *os << c.name;
}

class TsplBands : public testing::TestWithParam<BandCase> {};

TEST_P(TsplBands, Image) {
  const BandCase& c = GetParam();
  Page page = c.page;
  // Only the copy is cut short. The expected bands are still built from the full c.page.
  page.rowsToWrite = c.written;
  PageRun run(450, page, nullptr, {.format = rasterwriter::Format::kUncompressed});
  testing::internal::CaptureStderr();
  const std::string image = run.Image();
  // A page that ends early must still finish without an error message.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("ERROR:"), std::string::npos);
  std::string expected;
  for (const auto& b : c.bands) expected += Band(c.page, b[0], b[1], b[2], b[3]);
  EXPECT_EQ(image, expected);
}

Page Rows(unsigned bytes, unsigned rows, const std::map<unsigned, Bytes>& ink) {
  return langtest::PageOf(bytes, rows, [&](unsigned r) {
    const auto it = ink.find(r);
    return it != ink.end() ? it->second : Bytes(bytes, 0);
  });
}

// In TwoBands, rows 10 and 11 share one band whose columns span the ink of both, 1 to 3, and the
// blank rows 12 to 39 separate it from the next. In StreamEndsInsidePage, 19 written rows are rows
// 0 to 18, so the ink in rows 19 and 40 never arrives and only row 10 is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, TsplBands,
    testing::Values(
        BandCase{"AllWhite", Rows(10, 30, {}), {}},
        // Ink bytes 0xF0 become 0x0F; the white bytes between them become 0xFF.
        BandCase{"Inverted", Rows(10, 30, {{4, {0, 0, 0xF0, 0x00, 0x81}}}), {{4, 4, 2, 4}}},
        BandCase{
            "TwoBands",
            Rows(10, 60,
                 {{10, {0, 0x01}}, {11, {0, 0, 0, 0x80}}, {40, Bytes(10, 0xFF)}, {41, {0x10}}}),
            {{10, 11, 1, 3}, {40, 41, 0, 9}}},
        BandCase{"InkInLastRow",
                 Rows(10, 20, {{19, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F}}}),
                 {{19, 19, 9, 9}}},
        // A stream that ends inside the page: the rows read print, the rest is white.
        BandCase{"StreamEndsInsidePage",
                 Rows(10, 60, {{10, {0, 0x01}}, {19, {0, 0, 0, 0x80}}, {40, Bytes(10, 0xFF)}}),
                 {{10, 10, 1, 1}},
                 19}),
    [](const testing::TestParamInfo<BandCase>& info) { return info.param.name; });

TEST(TsplLabel, Quantity) {
  Page page = Rows(2, 4, {});
  page.numCopies = 7;
  PageRun run(499, page);
  const std::string label = run.Label();
  // The expected ending is 11 characters long, CR and LF included. The copies go into the first
  // number and the second stays 1.
  EXPECT_EQ(label.substr(label.size() - 11), "PRINT 7,1\r\n");
}

}  // namespace
