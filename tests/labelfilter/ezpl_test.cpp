// EZPL labels of both models: label settings, band images (model 44), "~G" rows (model 45),
// and a cancel that writes no NUL bytes.
#include <gtest/gtest.h>
#include <signal.h>

#include "language_fixture.h"

namespace {

using langtest::Bytes;
using langtest::PageRun;
using rasterwriter::Page;

// A page of `rows` rows of `bytes` bytes with ink where ink(r) gives it: {first col, last
// col} or an empty pair for a blank row; ink bytes are 0x5A.
Page Inked(unsigned bytes, unsigned rows, const std::function<std::pair<int, int>(unsigned)>& ink) {
  // An empty pair needs no test of its own: None() gives last below first, so the loop over the
  // columns never runs and the row stays all zero.
  return langtest::PageOf(bytes, rows, [&](unsigned r) {
    Bytes b(bytes, 0);
    const auto [first, last] = ink(r);
    for (int c = first; c <= last && c >= 0; ++c) b[static_cast<size_t>(c)] = 0x5A;
    return b;
  });
}

std::pair<int, int> None() {
  return {-1, -2};
}

// One band as EZPL sends it: header and the band's bytes from the page.
std::string Band(const Page& page, int first_row, int last_row, int first_col, int last_col,
                 int top = 0, int left = 0) {
  // Rows and columns are counted from the corner of the label window; top and left move only the
  // place where the bytes are read, never the header. Band(p, 47, 47, 0, 19, 3, 1) announces row
  // 47 but copies bytes 1 to 20 of raster row 50.
  const int n = last_col - first_col + 1;
  // The units are mixed: the column goes out in dots, the width in bytes. Columns 10 to 20 of rows
  // 5 and 6 give "Q80,5,11,2".
  std::string out = "Q" + std::to_string(first_col * 8) + "," + std::to_string(first_row) + "," +
                    std::to_string(n) + "," + std::to_string(last_row - first_row + 1) + "\r";
  for (int r = first_row; r <= last_row; ++r) {
    const Bytes row = langtest::RowOf(page, static_cast<unsigned>(top + r));
    out.append(reinterpret_cast<const char*>(row.data()) + left + first_col,
               static_cast<size_t>(n));
  }
  return out + "\r";
}

// The debug lines are compared as whole text, so a change to their wording in the filter must be
// made here too.
const char kSplitBegin[] = "DEBUG: rastertokestrane, _optimizeImg() - BEGIN.\n";
const char kSplitEnd[] = "DEBUG: rastertokestrane, _optimizeImg() - END.\n";
const char kBandBegin[] = "DEBUG: rastertokestrane, _sendBand() - BEGIN.\n";
const char kBandEnd[] = "DEBUG: rastertokestrane, _sendBand() - END.\n";

// The expected bands are a function of the page, so their bytes are read from the very page the
// case sends. band_count must agree with the number of Band() calls in it, as it sets how many
// debug pairs are expected.
struct BandCase {
  const char* name;
  Page page;
  std::function<void()> prepare;
  std::function<std::string(const Page&)> bands;
  size_t band_count;
};

void PrintTo(const BandCase& c, std::ostream* os) {
  *os << c.name;
}

class EzplBands : public testing::TestWithParam<BandCase> {};

// The error output is compared in full as well as the image, so a band that is sent twice or an
// extra message fails the case. Capturing starts after the PageRun is built and covers Image()
// alone.
TEST_P(EzplBands, Image) {
  const BandCase& c = GetParam();
  PageRun run(44, c.page, c.prepare);
  testing::internal::CaptureStderr();
  const std::string image = run.Image();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(image, c.bands(c.page));
  // One pair of split lines encloses a begin and end pair for each band; an all-white page still
  // gives the split lines with nothing between them.
  std::string debug = kSplitBegin;
  for (size_t i = 0; i < c.band_count; ++i) debug += std::string(kBandBegin) + kBandEnd;
  debug += kSplitEnd;
  EXPECT_EQ(err, debug);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EzplBands,
    testing::Values(
        BandCase{"AllWhite", Inked(20, 60, [](unsigned) { return None(); }), nullptr,
                 [](const Page&) { return std::string(); }, 0},
        // Ink in rows 10-19 and 40-44: two bands.
        BandCase{"TwoBands",
                 Inked(20, 60,
                       [](unsigned r) {
                         // The blank rows 20 to 39 are what separates the two bands; no byte of
                         // them is expected in the output.
                         if (r >= 10 && r <= 19) return std::pair<int, int>(2, 5);
                         if (r >= 40 && r <= 44) return std::pair<int, int>(7, 7);
                         return None();
                       }),
                 nullptr,
                 [](const Page& p) { return Band(p, 10, 19, 2, 5) + Band(p, 40, 44, 7, 7); }, 2},
        // Ink in the last row: the band is sent after the loop.
        BandCase{
            "InkInLastRow",
            Inked(20, 60, [](unsigned r) { return r >= 55 ? std::pair<int, int>(0, 19) : None(); }),
            nullptr, [](const Page& p) { return Band(p, 55, 59, 0, 19); }, 1},
        // Ink in bytes 10 to 20 of some rows: Q80,y,11,h and 11 bytes per row.
        BandCase{"Columns10To20",
                 Inked(30, 40,
                       [](unsigned r) {
                         // Neither row has ink across the whole width: the band takes the leftmost
                         // and rightmost ink of both, 10 and 20, so each row is sent with 11
                         // bytes, the zero bytes among them.
                         if (r == 5) return std::pair<int, int>(10, 12);
                         if (r == 6) return std::pair<int, int>(18, 20);
                         return None();
                       }),
                 nullptr, [](const Page& p) { return Band(p, 5, 6, 10, 20); }, 1},
        // A window: bands relative to the window (162 x 81 dots: 20 bytes, 81 rows, one
        // byte in and three rows down).
        BandCase{
            "Window",
            Inked(30, 120,
                  [](unsigned r) {
                    // Both rows reach the window only in part or displaced. Raster row 3 is window
                    // row 0, and its bytes 1 to 4 become columns 0 to 3. Raster row 50 is inked
                    // from edge to edge, but only the 20 bytes inside the window may count, giving
                    // columns 0 to 19 of row 47.
                    if (r == 3) return std::pair<int, int>(1, 4);
                    if (r == 50) return std::pair<int, int>(0, 29);
                    return None();
                  }),
            [] {
              // Sizes are in hundredths of a millimetre. At 203 dpi the top offset of 0.50 mm is
              // 3.996 dots and is expected as 3 rows, not 4; the left offset of 2.00 mm is 15.98
              // dots, which holds one whole byte.
              job.extract = 1;
              job.gwid = 2032;
              job.ghei = 1016;
              job.gtop = 50;
              job.gleft = 200;
            },
            [](const Page& p) { return Band(p, 0, 0, 0, 3, 3, 1) + Band(p, 47, 47, 0, 19, 3, 1); },
            2}),
    [](const testing::TestParamInfo<BandCase>& info) { return info.param.name; });

// start is only the beginning of the label, up to the line that ends the settings; what follows it
// is not compared.
struct SettingsCase {
  const char* name;
  int model;
  std::function<void()> prepare;
  std::string start;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.name;
}

class EzplSettings : public testing::TestWithParam<SettingsCase> {};

// 812 x 1218 dots at 203 dpi: a label of 101 x 152 mm.
TEST_P(EzplSettings, LabelStart) {
  const SettingsCase& c = GetParam();
  Page page = Inked(102, 1218, [](unsigned) { return None(); });
  // The width has to be set by hand: 102 bytes are 816 dots, or 102.1 mm, while 812 dots are 101.6
  // mm and give the 101 expected in ^W.
  page.width = 812;
  page.numCopies = 2;
  // The common settings come first and the case's own prepare last, so a case can override them,
  // as DirectThermal does by setting Thermal back to 0.
  PageRun run(c.model, page, [&] {
    job.Thermal = 1;
    job.gap = 3;
    job.feed = 4;
    job.Temp = 12;
    c.prepare();
  });
  const std::string label = run.Label();
  ASSERT_GE(label.size(), c.start.size());
  EXPECT_EQ(label.substr(0, c.start.size()), c.start);
}

// The tails carry the common settings of LabelStart: Thermal 1 as ^AT, feed 4 as ^S4, Temp 12 as
// ^H12 and two copies as ^P2. The models differ in the last line, and the letters swap roles:
// model 44 gives the length with ^Q and ends with ^L, model 45 gives it with ^L and ends with ^Q.
const std::string kTail44 = "^W101\r^AT\r^S4\r^H12\r^R10\r^P2\r^D0\r^O0\r^E12\r^L\r";
const std::string kTail45 = "^W101\r^AT\r^S4\r^H12\r^R10\r^P2\r^D0\r^O0\r^E12\r^Q\r";

// The gap of 3 moves with the sensor: second number for gaps, third after a 0 for continuous
// media, and followed by "3-" for black marks. Sensor 7 gets no length line at all. Only CutAction
// 1 changes ^D, and Peeler changes both ^O and ^E.
INSTANTIATE_TEST_SUITE_P(
    Cases, EzplSettings,
    testing::Values(
        SettingsCase{"Gaps44", 44, [] {}, "^Q152,3\r" + kTail44},
        SettingsCase{"Continuous44", 44, [] { job.sensor = 1; }, "^Q152,0,3\r" + kTail44},
        SettingsCase{"Tickets44", 44, [] { job.sensor = 2; }, "^Q152,3\r" + kTail44},
        SettingsCase{"BlackMark44", 44, [] { job.sensor = 3; }, "^Q152,3,3-\r" + kTail44},
        SettingsCase{"OtherSensor44", 44, [] { job.sensor = 7; }, kTail44},
        SettingsCase{"Sensor10", 44, [] { job.sensor = 10; }, "^G0\r^Q152,3\r" + kTail44},
        SettingsCase{"Sensor11", 44, [] { job.sensor = 11; }, "^G1\r^Q152,0,3\r" + kTail44},
        SettingsCase{"DirectThermal", 44, [] { job.Thermal = 0; },
                     "^Q152,3\r^W101\r^AD\r^S4\r^H12\r^R10\r^P2\r^D0\r^O0\r^E12\r^L\r"},
        SettingsCase{"CutEveryLabel", 44, [] { job.CutAction = 1; },
                     "^Q152,3\r^W101\r^AT\r^S4\r^H12\r^R10\r^P2\r^D2\r^O0\r^E12\r^L\r"},
        SettingsCase{"CutOther", 44, [] { job.CutAction = 3; }, "^Q152,3\r" + kTail44},
        SettingsCase{"PeelOff", 44, [] { job.Peeler = 1; },
                     "^Q152,3\r^W101\r^AT\r^S4\r^H12\r^R10\r^P2\r^D0\r^O1\r^E10\r^L\r"},
        SettingsCase{"Window44", 44,
                     [] {
                       // 50.99 mm by 25.99 mm must come out as 50 and 25: fractions of a
                       // millimetre are dropped, not rounded.
                       job.extract = 1;
                       job.gwid = 5099;
                       job.ghei = 2599;
                     },
                     "^Q25,3\r^W50\r^AT\r^S4\r^H12\r^R10\r^P2\r^D0\r^O0\r^E12\r^L\r"},
        SettingsCase{"Gaps45", 45, [] {}, "^L152,3\r" + kTail45},
        SettingsCase{"Continuous45", 45, [] { job.sensor = 1; }, "^L152,0,3\r" + kTail45},
        SettingsCase{"BlackMark45", 45, [] { job.sensor = 3; }, "^L152,3,3-\r" + kTail45},
        // Model 45 has no ^G line: sensor 10 and 11 size the label as media with gaps and
        // continuous media.
        SettingsCase{"Sensor10On45", 45, [] { job.sensor = 10; }, "^L152,3\r" + kTail45},
        SettingsCase{"Sensor11On45", 45, [] { job.sensor = 11; }, "^L152,0,3\r" + kTail45}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

// Only the job's first label carries the ^G line.
TEST(EzplJob, SensorLineOnFirstLabelOnly) {
  std::vector<Page> pages;
  for (int i = 0; i < 2; ++i) {
    Page page = Inked(4, 8, [](unsigned) { return None(); });
    // A whole job takes its settings from the page header: mediaWeight 10 brings the ^G0 line and
    // advanceMedia 3 the gap in "^Q1,3".
    page.mediaWeight = 10;
    page.advanceMedia = 3;
    pages.push_back(page);
  }
  const labeltest::FilterResult result = langtest::RunJob(44, pages);
  ASSERT_EQ(result.status, 0) << result.err;
  // 32 by 8 dots are 4 by 1 mm. The page is blank, so no band stands between ^L and the print
  // command.
  const std::string label = "^Q1,3\r^W4\r^AD\r^S0\r^H0\r^R10\r^P1\r^D0\r^O0\r^E12\r^L\r\rE\r";
  EXPECT_EQ(result.out, "^G0\r" + label + label);
}

// The two models end a label with different print commands, E for 44 and @ for 45, each between
// carriage returns.
TEST(EzplLabel, PrintCommands) {
  const Page page = Inked(4, 8, [](unsigned) { return None(); });
  PageRun run44(44, page);
  const std::string label44 = run44.Label();
  EXPECT_EQ(label44.substr(label44.size() - 3), "\rE\r");
  PageRun run45(45, page);
  const std::string label45 = run45.Label();
  EXPECT_EQ(label45.substr(label45.size() - 3), "\r@\r");
}

// Model 45: every row as CR, "G", its length in one byte and its bytes as they are.
struct RowCase {
  const char* name;
  unsigned bytes;
};

void PrintTo(const RowCase& c, std::ostream* os) {
  *os << c.name;
}

class Ezpl2Rows : public testing::TestWithParam<RowCase> {};

TEST_P(Ezpl2Rows, Image) {
  const unsigned bytes = GetParam().bytes;
  const Page page =
      langtest::PageOf(bytes, 5, [&](unsigned r) { return langtest::NoiseRow(r, bytes); });
  PageRun run(45, page);
  std::string expected = "~G";
  for (unsigned r = 0; r < 5; ++r) {
    const Bytes row = langtest::RowOf(page, r);
    // The carriage return leads each row and none follows the last one; the print command brings
    // its own.
    expected += "\rG";
    expected += static_cast<char>(bytes);
    expected.append(row.begin(), row.end());
  }
  EXPECT_EQ(run.Image(), expected);
}

// 1 and 255 are the smallest and largest lengths the count byte can hold for a row that has data.
INSTANTIATE_TEST_SUITE_P(Cases, Ezpl2Rows,
                         testing::Values(RowCase{"Bytes104", 104}, RowCase{"Bytes1", 1},
                                         RowCase{"Bytes255", 255}),
                         [](const testing::TestParamInfo<RowCase>& info) {
                           return info.param.name;
                         });

// Rows whose length does not fit the count byte: no label, an error line.
TEST(Ezpl2Rows, RowsOver255Bytes) {
  // 256 is the first length that fails: cut to one byte it would be announced as 0. The label must
  // be wholly empty, so the refusal has to come before any setting is written.
  PageRun run(45, langtest::PageOf(256, 3, [](unsigned r) { return langtest::NoiseRow(r, 256); }));
  testing::internal::CaptureStderr();
  const std::string label = run.Label();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(label, "");
  EXPECT_EQ(
      err,
      "ERROR: Page 1: the label image (256 bytes per row) is too wide for an EZPL graphic (at "
      "most 255 bytes); the job is stopped.\n");
}

TEST(Ezpl2Rows, WindowRows) {
  const Page page = langtest::PageOf(30, 120, [](unsigned r) { return langtest::NoiseRow(r, 30); });
  PageRun run(45, page, [] {
    job.extract = 1;
    job.gwid = 2032;
    job.ghei = 1016;
    job.gtop = 50;
    job.gleft = 200;
  });
  std::string expected = "~G";
  // The window is 81 rows high, raster rows 3 to 83, and 20 bytes wide, hence the count 0x14 and
  // the bytes 1 to 20 of each row.
  for (unsigned r = 3; r < 84; ++r) {
    const Bytes row = langtest::RowOf(page, r);
    expected += "\rG\x14";
    expected.append(row.begin() + 1, row.begin() + 21);
  }
  EXPECT_EQ(run.Image(), expected);
}

// SIGTERM while a page is produced ends the job with status 0 and, for EZPL, adds no NUL
// bytes: what the printer got is a beginning of the uncancelled job's stream, nothing more.
class EzplCancel : public testing::TestWithParam<int> {};

TEST_P(EzplCancel, NoNulBytes) {
  const int model = GetParam();
  labeltest::TempDir dir;
  const std::string ppd = dir.File("test.ppd");
  labeltest::WriteFile(ppd, labeltest::MakePpd(model));
  // Noise rows between blank ones keep model 44 sending one-row bands all down the page, so output
  // is under way wherever the cancel falls.
  const Page page = langtest::PageOf(
      100, 4000, [](unsigned r) { return r % 2 ? langtest::NoiseRow(r, 100) : Bytes(100, 0); });
  // Without compression the stream grows evenly with the rows, so a quarter of these two equal
  // pages ends about half way down the first.
  const std::string stream =
      rasterwriter::Write({page, page}, {.format = rasterwriter::Format::kUncompressed});
  const labeltest::FilterResult whole = labeltest::RunFilter(stream, {{"PPD", ppd}});
  ASSERT_EQ(whole.status, 0);

  labeltest::FilterProcess filter({{"PPD", ppd}}, {});
  ASSERT_TRUE(filter.Write(stream.substr(0, stream.size() / 4)));
  // The signal may be sent only once the filter has its handler in place; before that, SIGTERM
  // would simply kill the process and the status would not be 0.
  ASSERT_TRUE(filter.WaitForSigterm("SigCgt"));
  kill(filter.pid(), SIGTERM);
  // The result is not asserted, unlike that of the first write, since the filter may stop reading
  // once it is cancelled.
  filter.Write(stream.substr(stream.size() / 4));
  const labeltest::FilterResult result = filter.Finish();
  EXPECT_EQ(result.status, 0) << result.err;
  // One PAGE line means the second page was never begun, although its data was offered.
  EXPECT_EQ(labeltest::Count(result.err, "PAGE: "), 1u) << result.err;
  // A strictly shorter output shows that the cancel took effect; the prefix comparison alone would
  // also pass for a job that ran to its end.
  ASSERT_LT(result.out.size(), whole.out.size());
  EXPECT_EQ(whole.out.substr(0, result.out.size()), result.out);
  // The unfinished label must not be printed, so the model's print command may not appear.
  EXPECT_EQ(result.out.find(model == 44 ? "\rE\r" : "\r@\r"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Models, EzplCancel, testing::Values(44, 45));

}  // namespace
