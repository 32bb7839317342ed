// Pages whose image cannot be sent, through the filter binary: in every language such a page
// stops the job before anything of it is written, and is not counted (no "PAGE:" line). The
// pages before it print, an error line names the page and the reason, the exit status fails
// (CUPS stops the job rather than reporting it printed), a job whose first page is refused
// writes nothing at all, and no buffer is taken for an image that is refused.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "filter_harness.h"

namespace {

using labeltest::FilterResult;
using labeltest::RunFilter;
using labeltest::SparsePage;
using labeltest::SparseRaster;
using labeltest::TempDir;
using rasterwriter::Page;

Page Sized(unsigned width, unsigned height, long rows_to_write = -1) {
  Page p;
  p.width = width;
  p.height = height;
  p.rowsToWrite = rows_to_write;
  return p;
}

// A page that every language prints: 64 x 40 dots, one black row.
SparsePage Good() {
  return {Sized(64, 40), {2}};
}

// A label window of 203 x 20 dots at the top left of the page.
const std::map<std::string, std::string> kWindowAtTop = {
    {"ppExtrac", "On"}, {"ppWidth", "2540"}, {"ppHeight", "254"}, {"pLMarg", "0"}, {"pTMarg", "0"}};

std::map<std::string, std::string> PpdEnv(const TempDir& dir, int model,
                                          const std::map<std::string, std::string>& options = {}) {
  const std::string path = dir.File("printer.ppd");
  labeltest::WriteFile(path, labeltest::MakePpd(model, options));
  return {{"PPD", path}};
}

std::string Line(int page, const std::string& why) {
  return "ERROR: Page " + std::to_string(page) + ": " + why + "; the job is stopped.\n";
}

// The status lines of a job that printed, without its closing "Ready to print." line.
std::string WithoutReady(const std::string& err) {
  const std::string ready = "INFO: Ready to print.\n";
  EXPECT_GE(err.size(), ready.size());
  EXPECT_EQ(err.substr(err.size() - ready.size()), ready);
  return err.substr(0, err.size() - ready.size());
}

// Runs the refused page alone, and after a page that prints and before another: the first
// writes nothing at all (not even the job set-up or the end of the job) and counts no page,
// the second exactly what the first page alone writes and counts, and neither reads on past
// the refused page.
void ExpectJobStopped(int model, const std::map<std::string, std::string>& options,
                      const SparsePage& refused, const std::string& why,
                      const SparsePage& good = Good()) {
  TempDir dir;
  const auto env = PpdEnv(dir, model, options);
  const FilterResult alone = RunFilter(SparseRaster({refused}), env);
  EXPECT_EQ(alone.signal, 0);
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, Line(1, why));

  const FilterResult first = RunFilter(SparseRaster({good}), env);
  ASSERT_EQ(first.status, 0) << first.err;
  const FilterResult after = RunFilter(SparseRaster({good, refused, good}), env);
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.out, first.out);
  EXPECT_EQ(after.err, WithoutReady(first.err) + Line(2, why));
}

// ---------------------------------------------------------------------------------------
// Every language's limits

struct RefusalCase {
  const char* name;
  int model;
  Page refused;  // all white
  std::string why;
  std::map<std::string, std::string> options = {};  // of the description
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, StopTheJob) {
  const RefusalCase& c = GetParam();
  ExpectJobStopped(c.model, c.options, {c.refused, {}}, c.why);
}

const std::string kDplLimit = " cannot be sent as a DPL picture (at most 65536 x 65536)";
const std::string kZplLimit = " cannot be sent as a ZPL II graphic (at most 32000 dots each way)";
const std::string kDpLimit =
    " cannot be stored on the printer as a PCX picture (at most 65536 x 65536 dots)";
const std::string kPageBuffer = " is larger than the 256 MiB that the filter holds for a page";
const std::string kRowLimit = " bytes per row; at most 32767)";

INSTANTIATE_TEST_SUITE_P(
    Languages, Refusals,
    testing::Values(
        // DPL: PCX keeps sizes in 16 bits; the page buffer has its bound. A raster of a few
        // KB announcing 262,136 x 8,192 dots made the filter fill a 256 MiB buffer before it
        // refused the picture.
        RefusalCase{"DplTooWide", 1, Sized(65544, 2),
                    "the label image (65544 x 2 dots)" + kDplLimit},
        RefusalCase{"DplTooTall", 1, Sized(8, 65537),
                    "the label image (8 x 65537 dots)" + kDplLimit},
        RefusalCase{"DplHugeWhitePage", 1, Sized(262136, 8192, 1),
                    "the label image (262136 x 8192 dots)" + kDplLimit},
        RefusalCase{"DplPageBuffer", 1, Sized(65536, 40000, 1),
                    "the label image (40000 rows of 8192 bytes)" + kPageBuffer},
        // ZPL II: the download leaves out two rows and a byte, a format places 32000 dots.
        RefusalCase{"ZplTooManyRows", 76, Sized(64, 32003),
                    "the label image (32003 rows of 8 bytes)" + kZplLimit},
        RefusalCase{"ZplTooWide", 76, Sized(8 * 4002, 4),
                    "the label image (4 rows of 4002 bytes)" + kZplLimit},
        RefusalCase{"ZplTwoRows", 76, Sized(64, 2),
                    "the label image (2 rows of 8 bytes)" + kZplLimit},
        RefusalCase{"ZplOneByteRows", 76, Sized(8, 10),
                    "the label image (10 rows of 1 bytes)" + kZplLimit},
        RefusalCase{"ZplRowTooLong", 76, Sized(8 * 40000, 3),
                    "the page is too large to print (320000 x 3 dots, 40000" + kRowLimit},
        // EPL2: the Q command's label length; the image leaves out two rows and a byte.
        RefusalCase{"Epl2TooLong", 4, Sized(8, 65540),
                    "the label (65540 rows) is longer than an EPL2 label can be (65535 rows)"},
        RefusalCase{"Epl2TwoRows", 4, Sized(64, 2),
                    "the label (2 rows of 8 bytes) is too small for an EPL2 image"},
        RefusalCase{"Epl2OneByteRows", 4, Sized(8, 10),
                    "the label (10 rows of 1 bytes) is too small for an EPL2 image"},
        RefusalCase{"Epl2RowTooLong", 47, Sized(8 * 40000, 3),
                    "the page is too large to print (320000 x 3 dots, 40000" + kRowLimit},
        // EZPL model 45: a "~G" row's length is one byte. Model 44 and TSPL: the page buffer.
        RefusalCase{"Ezpl45RowsOver255Bytes", 45, Sized(8 * 256, 2),
                    "the label image (256 bytes per row) is too wide for an EZPL graphic (at most "
                    "255 bytes)"},
        RefusalCase{"Ezpl44PageBuffer", 44, Sized(262136, 8193, 1),
                    "the label image (8193 rows of 32767 bytes)" + kPageBuffer},
        RefusalCase{"TsplPageBuffer", 400, Sized(262136, 8193, 1),
                    "the label image (8193 rows of 32767 bytes)" + kPageBuffer},
        // TEC: four digits of width, five of height.
        RefusalCase{"TecTooWide", 60, Sized(10000, 2),
                    "the label image (10000 x 2 dots) cannot be sent as a TEC graphic"},
        RefusalCase{"TecTooTall", 61, Sized(8, 100000),
                    "the label image (8 x 100000 dots) cannot be sent as a TEC graphic"},
        // CPCL, SATO and Intermec DP: PCX sizes; SATO's chunk holds a row's longest coding.
        RefusalCase{"CpclTooTall", 20, Sized(8, 65537),
                    "the label image (65537 rows of 1 bytes) cannot be sent as a CPCL picture"},
        RefusalCase{"CpclTooWide", 20, Sized(8 * 8193, 2),
                    "the label image (2 rows of 8193 bytes) cannot be sent as a CPCL picture"},
        RefusalCase{"SatoTooWide", 30, Sized(8 * 16385, 2),
                    "the label image (16385 bytes per row) is too wide for a SATO graphic"},
        RefusalCase{"SatoRowTooLong", 312, Sized(8 * 40000, 3),
                    "the page is too large to print (320000 x 3 dots, 40000" + kRowLimit},
        RefusalCase{"DpTooWide", 200, Sized(65544, 2),
                    "the label image (2 rows of 8193 bytes)" + kDpLimit},
        RefusalCase{"DpTooTall", 200, Sized(8, 65537),
                    "the label image (65537 rows of 1 bytes)" + kDpLimit},
        // Intermec IPL: the filter's row bound.
        RefusalCase{"IplRowTooLong", 100, Sized(8 * 40000, 3),
                    "the page is too large to print (320000 x 3 dots, 40000" + kRowLimit},
        // DPL, EZPL model 44 and TSPL read a label window's rows whole into a row buffer, as
        // the row-loop languages read every row: the same bound, one byte past it.
        RefusalCase{"DplWindowRowTooLong", 1, Sized(8 * 32768, 2),
                    "the page is too large to print (262144 x 2 dots, 32768" + kRowLimit,
                    kWindowAtTop},
        RefusalCase{"Ezpl44WindowRowTooLong", 44, Sized(8 * 32768, 2),
                    "the page is too large to print (262144 x 2 dots, 32768" + kRowLimit,
                    kWindowAtTop},
        RefusalCase{"TsplWindowRowTooLong", 400, Sized(8 * 32768, 2),
                    "the page is too large to print (262144 x 2 dots, 32768" + kRowLimit,
                    kWindowAtTop}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A model number of every language code.
constexpr int kEveryLanguage[] = {1, 4, 76, 44, 60, 45, 20, 30, 200, 100, 400};

// A label window of 203 x 20 dots, 79 rows down: it holds nothing of Good(), and a taller
// page under it prints.
const std::map<std::string, std::string> kWindowBelowGood = {{"ppExtrac", "On"},
                                                             {"ppWidth", "2540"},
                                                             {"ppHeight", "254"},
                                                             {"pLMarg", "0"},
                                                             {"pTMarg", "1000"}};
const std::string kEmptyWindow =
    "the label window of the queue's settings (203 x 20 dots, 0 dots from the left, 79 from "
    "the top) holds no whole byte and row of the page (64 x 40 dots)";

SparsePage TallUnderWindow() {
  return {Sized(64, 120), {80, 90}};
}

// A label window that holds nothing of a page (here: it starts below it) is refused alike in
// every language; a taller page under the same window prints.
TEST(RefusedPages, EmptyWindowInEveryLanguage) {
  for (int model : kEveryLanguage) {
    SCOPED_TRACE("model " + std::to_string(model));
    ExpectJobStopped(model, kWindowBelowGood, Good(), kEmptyWindow, TallUnderWindow());
  }
}

// With the cutter on, a job whose first page is refused still writes nothing, in every
// language (EPL2 used to send the cut that ends a job). A job that printed a label before
// the refused page ends as it would without that page, the cut included.
TEST(RefusedPages, CutterOn) {
  SparsePage refused = Good(), tall = TallUnderWindow();
  refused.page.cutMedia = tall.page.cutMedia = 1;
  TempDir dir;
  for (int model : kEveryLanguage) {
    SCOPED_TRACE("model " + std::to_string(model));
    const FilterResult alone =
        RunFilter(SparseRaster({refused}), PpdEnv(dir, model, kWindowBelowGood));
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err, Line(1, kEmptyWindow));
  }
  ExpectJobStopped(4, kWindowBelowGood, refused, kEmptyWindow, tall);
}

// Intermec DP builds its picture from the rows before it writes anything of the label: a
// raster that ends before the page's first row leaves nothing to store, and the label that
// would place the picture is not written either, nor on the first page the job set-up.
TEST(RefusedPages, DpPageWithoutRows) {
  TempDir dir;
  const auto env = PpdEnv(dir, 200);
  const SparsePage empty = {Sized(64, 40, 0), {}};
  const std::string line = Line(1, "the raster data ended before the first row of the label image");
  const FilterResult alone = RunFilter(SparseRaster({empty}), env);
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out, "");  // not even the job set-up
  EXPECT_EQ(alone.err, "INFO: Printing page 1, 0% complete...\n" + line);

  const FilterResult first = RunFilter(SparseRaster({Good()}), env);
  ASSERT_EQ(first.status, 0);
  const FilterResult after = RunFilter(SparseRaster({Good(), empty}), env);
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.out, first.out);
  EXPECT_EQ(after.err,
            WithoutReady(first.err) + "INFO: Printing page 2, 0% complete...\n" +
                Line(2, "the raster data ended before the first row of the label image"));
}

// ---------------------------------------------------------------------------------------
// The label window's row buffer

// One page of `width` x `rows` dots in a few KB of compressed raster, however wide its rows:
// each row is one black byte and the code that makes the rest of the row white.
std::string HugeRowsRaster(unsigned width, unsigned rows) {
  Page page = Sized(width, rows, 0);
  std::string raster = rasterwriter::Write({page});  // the header alone
  for (unsigned r = 0; r < rows; ++r) raster += std::string("\x00\x00\xFF\x80", 4);
  return raster;
}

// Two rows of 267.5 MB each in 1.8 KB: under a label window DPL, EZPL model 44 and TSPL
// took a row buffer of a whole row and printed the page at 535 MB, where without the window
// it was refused. Refused from its header now, in each of them.
TEST(WindowRowBuffer, HugeRowsAreRefused) {
  const std::string raster = HugeRowsRaster(2140000000u, 2);
  ASSERT_LT(raster.size(), 4096u);
  TempDir dir;
  for (int model : {1, 44, 400}) {
    SCOPED_TRACE("model " + std::to_string(model));
    const FilterResult r = RunFilter(raster, PpdEnv(dir, model, kWindowAtTop));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Line(1,
                          "the page is too large to print (2140000000 x 2 dots, 267500000 bytes "
                          "per row; at most 32767)"));
  }
}

// At the row bound a label window's page prints, and just as a narrow page with the same
// window image does.
TEST(WindowRowBuffer, RowsAtTheBoundPrint) {
  TempDir dir;
  for (int model : {1, 44, 400}) {
    SCOPED_TRACE("model " + std::to_string(model));
    const auto env = PpdEnv(dir, model, kWindowAtTop);
    const FilterResult wide = RunFilter(SparseRaster({{Sized(8 * 32767, 40), {2}}}), env);
    const FilterResult narrow = RunFilter(SparseRaster({{Sized(8 * 32, 40), {2}}}), env);
    EXPECT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(wide.out, narrow.out);
    EXPECT_EQ(wide.err, narrow.err);
  }
}

// ---------------------------------------------------------------------------------------
// The page buffer

// A page of 262,136 x 8,192 dots, white but for one row, in 19 KB of raster. DPL
// refuses it from its header without taking the 256 MiB buffer; EZPL model 44 and TSPL
// print it (one band) keeping only the rows of the band they collect.
TEST(PageBuffer, HugeWhitePageTakesNoPageOfMemory) {
  const SparsePage page = {Sized(262136, 8192), {4096}};
  const std::string raster = SparseRaster({page});
  ASSERT_LT(raster.size(), 64u * 1024);
  // Far below the 256 MiB that filling the page buffer cost (sanitizer builds included).
  constexpr long kPeakKib = 96 * 1024;
  TempDir dir;

  const FilterResult dpl = RunFilter(raster, PpdEnv(dir, 1));
  EXPECT_EQ(dpl.status, 1);
  EXPECT_EQ(dpl.out, "");
  EXPECT_NE(dpl.err.find(Line(1, "the label image (262136 x 8192 dots)" + kDplLimit)),
            std::string::npos)
      << dpl.err;
  EXPECT_LT(dpl.peakKib, kPeakKib);

  struct Band {
    int model;
    std::string header;
    char ink;  // a black byte as the band carries it
    std::string print;
  };
  for (const Band& band : {Band{44, "Q0,4096,32767,1\r", '\xFF', "\rE\r"},
                           Band{400, "BITMAP 0,4096,32767,1,1,", '\x00', "PRINT 1,1\r\n"}}) {
    SCOPED_TRACE("model " + std::to_string(band.model));
    const FilterResult r = RunFilter(raster, PpdEnv(dir, band.model));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string image = band.header + std::string(32767, band.ink) + "\r";
    const size_t at = r.out.find(band.header);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.out.substr(at), image + band.print);
    EXPECT_LT(r.peakKib, kPeakKib);
  }
}

// A page buffer that the machine cannot give (here an address space of 64 MiB for a
// 64,000,000-byte DPL picture) stops the job like a refused image.
TEST(PageBuffer, BufferThatCannotBeTakenStopsTheJob) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
  const SparsePage big = {Sized(65536, 8000, 1), {}};
  const std::string line =
      "ERROR: rastertokestrane, main() - failed to allocate image buffer for the current "
      "page; the job is stopped.\n";
  TempDir dir;
  const auto env = PpdEnv(dir, 1);
  const FilterResult first = RunFilter(SparseRaster({Good()}), env);
  ASSERT_EQ(first.status, 0);
  const FilterResult r =
      labeltest::RunFilterInAddressSpace(SparseRaster({Good(), big}), env, 64ul << 20);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, first.out);
  EXPECT_EQ(r.err, WithoutReady(first.err) + line);
#endif
}

}  // namespace
