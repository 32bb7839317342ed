// Label window geometry, the row loop and page reader, the PCX writer, the DPL and ZPL II
// labels and images.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "filter_harness.h"
#include "jobsettings.h"
#include "labelfilter.h"
#include "pcx.h"
#include "zpl.h"

namespace {

using labeltest::MemoryRaster;
using labeltest::PrinterCapture;
using rasterwriter::Page;

cups_page_header_t Header(unsigned width, unsigned height, unsigned bpl = 0, unsigned res = 203) {
  cups_page_header_t h = {};
  h.cupsWidth = width;
  h.cupsHeight = height;
  h.cupsBytesPerLine = bpl != 0 ? bpl : (width + 7) / 8;
  h.HWResolution[0] = res;
  h.HWResolution[1] = res;
  return h;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// ---------------------------------------------------------------------------------------
// Window geometry

struct GeometryCase {
  const char* name;
  int16_t extract, gwid, ghei, gtop, gleft;
  unsigned width, height, bpl;
  Geometry expected;
  unsigned res = 203;
};

class WindowGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(WindowGeometry, Table) {
  labeltest::ResetFilterState();
  const GeometryCase& c = GetParam();
  job.extract = c.extract;
  job.gwid = c.gwid;
  job.ghei = c.ghei;
  job.gtop = c.gtop;
  job.gleft = c.gleft;
  const Geometry g = ComputeGeometry(Header(c.width, c.height, c.bpl, c.res));
  EXPECT_EQ(g.width, c.expected.width);
  EXPECT_EQ(g.bytesPerRow, c.expected.bytesPerRow);
  EXPECT_EQ(g.rows, c.expected.rows);
  EXPECT_EQ(g.top, c.expected.top);
  EXPECT_EQ(g.left, c.expected.left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowGeometry,
    testing::Values(
        GeometryCase{"WholePage", 0, 10160, 5080, 100, 100, 832, 1218, 104, {832, 104, 1218, 0, 0}},
        GeometryCase{"Window4x2", 1, 10160, 5080, 0, 0, 832, 1218, 104, {812, 101, 406, 0, 0}},
        GeometryCase{"Centred", 1, 10160, 5080, -1, -1, 832, 1218, 104, {812, 101, 406, 406, 1}},
        GeometryCase{"Offsets", 1, 5080, 2540, 1000, 1000, 832, 1218, 104, {406, 50, 203, 79, 9}},
        // A lower-case "centre" is read as 0 by the description reader; -1 is centred.
        GeometryCase{
            "WiderThanRowClipped", 1, 20000, 2540, 0, 0, 832, 1218, 104, {832, 104, 203, 0, 0}},
        GeometryCase{
            "CentredWiderThanRow", 1, 20000, 2540, 0, -1, 832, 1218, 104, {832, 104, 203, 0, 0}},
        GeometryCase{"LeftBeyondRow", 1, 5080, 2540, 0, 20000, 832, 1218, 104, {0, 0, 203, 0, 104}},
        GeometryCase{
            "PartlyBesideRow", 1, 5080, 2540, 0, 8000, 832, 1218, 104, {200, 25, 203, 0, 79}},
        GeometryCase{"NegativeLeft", 1, 5080, 2540, 0, -500, 832, 1218, 104, {406, 50, 203, 0, 0}},
        // Windows that reach above or below the page are clipped to its rows.
        GeometryCase{
            "TallerThanPageCentred", 1, 5080, 30000, -1, 0, 832, 1218, 104, {406, 50, 1218, 0, 0}},
        GeometryCase{
            "ReachesBelowPage", 1, 5080, 5080, 14000, 0, 832, 1218, 104, {406, 50, 100, 1118, 0}},
        GeometryCase{"BelowPage", 1, 5080, 5080, 30000, 0, 832, 1218, 104, {406, 50, 0, 1218, 0}},
        GeometryCase{"AbovePage", 1, 5080, 5080, -3000, 0, 832, 1218, 104, {406, 50, 406, 0, 0}},
        GeometryCase{"AbsurdResolution",
                     1,
                     5080,
                     5080,
                     0,
                     0,
                     832,
                     1218,
                     104,
                     {832, 104, 1218, 0, 0},
                     4000000000u},
        GeometryCase{"NegativeSize", 1, -5080, -2540, 0, 0, 832, 1218, 104, {0, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// PCX writer

struct PcxCase {
  const char* name;
  std::string row;
  std::string encoded;
};

class PcxRows : public testing::TestWithParam<PcxCase> {};

TEST_P(PcxRows, Encodes) {
  const PcxCase& c = GetParam();
  std::vector<uint8_t> out(PcxEncodedMax(static_cast<int>(c.row.size())) + 1);
  const int n = PcxEncodeScanLine(reinterpret_cast<const uint8_t*>(c.row.data()), out.data(),
                                  static_cast<int>(c.row.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), c.encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcxRows,
    testing::Values(PcxCase{"RunThenHighSingle", Bytes({0xFF, 0xFF, 0xFF, 0x00}),
                            Bytes({0xC3, 0x00, 0xC1, 0xFF})},
                    PcxCase{"LowSingles", Bytes({0xFE, 0xFD}), Bytes({0x01, 0x02})},
                    PcxCase{"Runs63_63_4", std::string(130, '\xAA'),
                            Bytes({0xFF, 0x55, 0xFF, 0x55, 0xC4, 0x55})},
                    PcxCase{"SingleAt0x40", Bytes({0xBF}), Bytes({0xC1, 0x40})},
                    PcxCase{"SingleAt0x3F", Bytes({0xC0}), Bytes({0x3F})},
                    PcxCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<PcxCase>& info) { return info.param.name; });

TEST(PcxHeader, LayoutOf128Bytes) {
  PrinterCapture capture;
  PCXHeader(831, 1217, 104);
  const std::string h = capture.Take();
  ASSERT_EQ(h.size(), 128u);
  EXPECT_EQ(h.substr(0, 16),
            Bytes({0x0A, 5, 1, 1, 0, 0, 0, 0, 0x3F, 0x03, 0xC1, 0x04, 203, 0, 203, 0}));
  EXPECT_EQ(h.substr(16, 3), Bytes({0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(h.substr(19, 45), std::string(45, '\0'));
  EXPECT_EQ(h.substr(64, 10), Bytes({0, 1, 104, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(h.substr(74), std::string(54, '\0'));
}

TEST(PcxHeader, BitReverseTable) {
  EXPECT_EQ(BitReverseTable[0x01], 0x80);
  EXPECT_EQ(BitReverseTable[0x03], 0xC0);
  EXPECT_EQ(BitReverseTable[0xF0], 0x0F);
}

// ---------------------------------------------------------------------------------------
// ZPL II compressed hex

struct ZplCase {
  const char* name;
  std::string row;  // the bytes to send; the encoder leaves out one more byte
  std::string encoded;
};

class ZplRows : public testing::TestWithParam<ZplCase> {};

TEST_P(ZplRows, Encodes) {
  const ZplCase& c = GetParam();
  const std::string row = c.row + '\x5A';  // the last byte of a row is never sent
  ZebraPrevRow prev;
  std::string out;
  const int n = ZebraEncodeScanLine(reinterpret_cast<const uint8_t*>(row.data()), out,
                                    static_cast<int>(row.size()), prev);
  EXPECT_EQ(out, c.encoded);
  EXPECT_EQ(n, static_cast<int>(out.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZplRows,
    testing::Values(ZplCase{"RunOfF", Bytes({0xFF, 0xFF, 0x0F}), "JF0F"},
                    ZplCase{"LetterThenZeroFill", std::string(30, '\xAA') + '\0', "iA,"},
                    ZplCase{"AllZero", std::string(20, '\0'), ","},
                    ZplCase{"AllOnes", std::string(20, '\xFF'), "!"},
                    ZplCase{"CountOfThree", Bytes({0x00, 0x01}), "I01"},
                    ZplCase{"Run800", std::string(400, '\xAA'), "zygA"},
                    ZplCase{"SingleZeroAtEnd", Bytes({0x10}), "10"},
                    // 10000 digits: more than the letters reach, written as three runs.
                    ZplCase{"RunBeyondLetters", std::string(5000, '\x11'),
                            "zyxwvutsrqponmlkjihgY1zyxwvutsrqponmlkjihgY1zyxwjH1"}),
    [](const testing::TestParamInfo<ZplCase>& info) { return info.param.name; });

TEST(ZplRowsRepeat, SecondEqualRowIsColon) {
  const std::string row = Bytes({0x12, 0x34, 0x56});
  ZebraPrevRow prev;
  std::string out;
  ZebraEncodeScanLine(reinterpret_cast<const uint8_t*>(row.data()), out, 3, prev);
  EXPECT_EQ(out, "1234");
  out.clear();
  EXPECT_EQ(ZebraEncodeScanLine(reinterpret_cast<const uint8_t*>(row.data()), out, 3, prev), 1);
  EXPECT_EQ(out, ":");
}

TEST(ZplRowsRepeat, FirstRowOfGraphicIsNeverARepeat) {
  const std::string row = Bytes({0x12});
  ZebraPrevRow prev;
  std::string out;
  ZebraEncodeScanLine(reinterpret_cast<const uint8_t*>(row.data()), out, 1, prev);
  EXPECT_EQ(out, "");
}

// ---------------------------------------------------------------------------------------
// Pages through BuildGraphic

struct PageRun {
  std::string out;
  bool prepared = false;  // what PrepareImage said of the page
  bool sent = false;      // what BuildGraphic said
  bool nextHeader = false;
  cups_page_header_t next = {};
};

// Runs PrepareImage and BuildGraphic on the first page of the pages, in the language already
// set in job. BuildGraphic runs also on a page that PrepareImage refuses, which the page loop
// never does: it then writes nothing and reads the page's rows through.
PageRun BuildFirstPage(const std::vector<Page>& pages,
                       rasterwriter::Format format = rasterwriter::Format::kCompressed,
                       long truncate = -1) {
  rasterwriter::Options options;
  options.format = format;
  options.truncateAt = truncate;
  MemoryRaster raster(rasterwriter::Write(pages, options));
  cups_page_header_t header;
  PageRun run;
  if (!raster.NextHeader(&header)) return run;
  PrinterCapture capture;
  run.prepared = PrepareImage(1, header);
  run.sent = BuildGraphic(1, header, raster.raster());
  run.out = capture.Take();
  run.nextHeader = raster.NextHeader(&run.next);
  return run;
}

// A page that PrepareImage refuses with the error line: nothing is written.
void ExpectRefused(const PageRun& run, const std::string& err, const std::string& line) {
  EXPECT_FALSE(run.prepared);
  EXPECT_FALSE(run.sent);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(err, line);
}

Page MakePage(unsigned width, unsigned height, rasterwriter::Pattern pattern) {
  Page p;
  p.width = width;
  p.height = height;
  p.pattern = pattern;
  return p;
}

// The picture of a DPL page: what follows the store command that announces it.
std::string DplPicture(const PageRun& run) {
  const std::string store = "\x02ICPgfx1\r";
  EXPECT_EQ(run.out.substr(0, store.size()), store);
  return run.out.size() >= store.size() ? run.out.substr(store.size()) : "";
}

TEST(DplImage, WholePageHeaderAndRows) {
  labeltest::ResetFilterState();
  job.thermalIte = kDpl;
  const std::string pcx =
      DplPicture(BuildFirstPage({MakePage(832, 1218, rasterwriter::Pattern::kBlank)}));
  ASSERT_GE(pcx.size(), 128u);
  EXPECT_EQ(pcx.substr(8, 8), Bytes({0x3F, 0x03, 0xC1, 0x04, 203, 0, 203, 0}));
  EXPECT_EQ(pcx.substr(66, 2), Bytes({104, 0}));
  // A white row of 104 bytes: inverted 0xFF, as runs of 63 and 41.
  std::string rows;
  for (int i = 0; i < 1218; ++i) rows += Bytes({0xFF, 0xFF, 0xE9, 0xFF});
  EXPECT_EQ(pcx.substr(128), rows);
}

TEST(DplImage, WindowHeader) {
  labeltest::ResetFilterState();
  job.thermalIte = kDpl;
  job.extract = 1;
  job.gwid = 10160;
  job.ghei = 5080;
  const PageRun run = BuildFirstPage({MakePage(832, 1218, rasterwriter::Pattern::kBlack),
                                      MakePage(832, 10, rasterwriter::Pattern::kBlank)});
  const std::string pcx = DplPicture(run);
  ASSERT_GE(pcx.size(), 128u);
  EXPECT_EQ(pcx.substr(8, 4), Bytes({0x27, 0x03, 0x95, 0x01}));  // 807, 405
  EXPECT_EQ(pcx.substr(66, 2), Bytes({101, 0}));
  EXPECT_EQ(pcx.size(), 128u + 406 * 4);  // each black row: two runs of zeros
  // The rows below the window were read: the next page's header follows.
  EXPECT_TRUE(run.nextHeader);
  EXPECT_EQ(run.next.cupsHeight, 10u);
}

TEST(DplImage, TurnedRows) {
  labeltest::ResetFilterState();
  job.thermalIte = kDpl;
  job.orientat = 1;
  Page page = MakePage(16, 2, rasterwriter::Pattern::kBlank);
  page.bits = {0x80, 0x00, 0x00, 0x01};
  const std::string pcx = DplPicture(BuildFirstPage({page}));
  // First encoded row from 0x80, 0x00 (the second row turned), inverted: 0x7F, 0xFF.
  EXPECT_EQ(pcx.substr(128), Bytes({0xC1, 0x7F, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFE}));
}

TEST(DplImage, WiderThan512Bytes) {
  labeltest::ResetFilterState();
  job.thermalIte = kDpl;
  const std::string pcx =
      DplPicture(BuildFirstPage({MakePage(8 * 1500, 3, rasterwriter::Pattern::kRandom)}));
  ASSERT_GE(pcx.size(), 128u);
  EXPECT_EQ(pcx.substr(66, 2), Bytes({0xDC, 0x05}));  // 1500 bytes per line
}

// A window that reaches below the page is clipped to the page's rows: the picture holds
// the rows the page has under the window's top.
TEST(DplImage, WindowBelowPageIsClipped) {
  labeltest::ResetFilterState();
  job.thermalIte = kDpl;
  job.extract = 1;
  job.gwid = 5080;   // 406 dots, 50 bytes
  job.ghei = 5080;   // 406 rows
  job.gtop = 14000;  // row 1118: 100 rows of the page are left
  testing::internal::CaptureStderr();
  const PageRun run = BuildFirstPage({MakePage(832, 1218, rasterwriter::Pattern::kBlack),
                                      MakePage(832, 10, rasterwriter::Pattern::kBlank)});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string pcx = DplPicture(run);
  ASSERT_GE(pcx.size(), 128u);
  EXPECT_EQ(pcx.substr(8, 4), Bytes({0x8F, 0x01, 0x63, 0x00}));  // 399, 99
  EXPECT_EQ(pcx.size(), 128u + 100 * 2);                         // black rows: one run each
  EXPECT_TRUE(run.nextHeader);
}

// A window that starts below the page has nothing to show: no store command, no picture.
TEST(DplImage, WindowOutsidePageIsRefused) {
  labeltest::ResetFilterState();
  job.thermalIte = kDpl;
  job.extract = 1;
  job.gwid = 5080;
  job.ghei = 5080;
  job.gtop = 30000;
  testing::internal::CaptureStderr();
  const PageRun run = BuildFirstPage({MakePage(832, 1218, rasterwriter::Pattern::kBlack)});
  ExpectRefused(run, testing::internal::GetCapturedStderr(),
                "ERROR: Page 1: the label window of the queue's settings (406 x 406 dots, 0 dots "
                "from the left, 2397 from the top) holds no whole byte and row of the page (832 x "
                "1218 dots); the job is stopped.\n");
}

// A raster stream that ends inside the page: the rows read, then white rows, so that the
// picture has the rows its header announces.
TEST(DplImage, TruncatedPageIsCompletedWithWhite) {
  labeltest::ResetFilterState();
  job.thermalIte = kDpl;
  Page page = MakePage(16, 5, rasterwriter::Pattern::kBlack);
  page.rowsToWrite = 2;
  testing::internal::CaptureStderr();
  const PageRun run = BuildFirstPage({page}, rasterwriter::Format::kUncompressed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string pcx = DplPicture(run);
  ASSERT_GE(pcx.size(), 128u);
  EXPECT_EQ(pcx.substr(10, 2), Bytes({4, 0}));  // Ymax: five rows
  EXPECT_EQ(pcx.substr(128), Bytes({0xC2, 0x00, 0xC2, 0x00, 0xC2, 0xFF, 0xC2, 0xFF, 0xC2, 0xFF}));
}

// PCX keeps the last column and row in 16 bits: larger pictures are refused, not wrapped.
TEST(DplImage, PictureBeyond16BitsIsRefused) {
  struct Case {
    unsigned width, height;
    std::string size;
  };
  for (const Case& c : {Case{65544, 2, "65544 x 2"}, Case{8, 65537, "8 x 65537"}}) {
    labeltest::ResetFilterState();
    job.thermalIte = kDpl;
    testing::internal::CaptureStderr();
    const PageRun run = BuildFirstPage({MakePage(c.width, c.height, rasterwriter::Pattern::kBlank),
                                        MakePage(16, 3, rasterwriter::Pattern::kBlank)});
    ExpectRefused(run, testing::internal::GetCapturedStderr(),
                  "ERROR: Page 1: the label image (" + c.size +
                      " dots) cannot be sent as a DPL picture (at most 65536 x 65536); the job is "
                      "stopped.\n");
    EXPECT_TRUE(run.nextHeader) << c.size;  // the page's rows were read through
  }
  // The largest picture still fits: Xmax 65535.
  labeltest::ResetFilterState();
  job.thermalIte = kDpl;
  const std::string pcx =
      DplPicture(BuildFirstPage({MakePage(65536, 2, rasterwriter::Pattern::kBlank)}));
  ASSERT_GE(pcx.size(), 128u);
  EXPECT_EQ(pcx.substr(8, 2), Bytes({0xFF, 0xFF}));
}

// Refused from its header: no page buffer is taken for it.
TEST(DplImage, AbsurdPageIsRefused) {
  labeltest::ResetFilterState();
  job.thermalIte = kDpl;
  Page page = MakePage(200000, 100000, rasterwriter::Pattern::kBlank);
  page.rowsToWrite = 2;
  testing::internal::CaptureStderr();
  const PageRun run = BuildFirstPage({page}, rasterwriter::Format::kUncompressed);
  ExpectRefused(run, testing::internal::GetCapturedStderr(),
                "ERROR: Page 1: the label image (200000 x 100000 dots) cannot be sent as a DPL "
                "picture (at most 65536 x 65536); the job is stopped.\n");
  EXPECT_FALSE(ImgBuf);
}

struct CommandCase {
  const char* name;
  int32_t language;
  int32_t copies;
  std::function<void()> prepare;
  std::string start, sendGraphic, prin;
};

class LabelCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(LabelCommands, Table) {
  labeltest::ResetFilterState();
  const CommandCase& c = GetParam();
  job.thermalIte = c.language;
  c.prepare();
  const cups_page_header_t h = Header(812, 1218);
  PrinterCapture capture;
  DoStart(h, c.copies);
  EXPECT_EQ(capture.Take(), c.start);
  DoSendGraphic(h);
  EXPECT_EQ(capture.Take(), c.sendGraphic);
  DoPrin(h, c.copies);
  EXPECT_EQ(capture.Take(), c.prin);
}

const std::string kZplSend = "^FO0,0\r\n^XGR:GFX1.GRF,1,1\r\n^FS\r\n";
const std::string kZplEnd = "^XZ\r\n^XA\r\n^IDR:GFX1.GRF\r\n^XZ\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelCommands,
    testing::Values(
        CommandCase{"DplTearOff", kDpl, 3, [] { job.feed = 'A'; }, "",
                    "\r\x02L\rH18\rD11\rPA\rpE\rSA\rA2\r1Y1100000000000gfx1\r",
                    "\rQ0003\rE\r\x02xCGgfx1\r\x02zC\r"},
        CommandCase{"DplCutAtEnd", kDpl, 1,
                    [] {
                      job.feed = 'C';
                      job.CutAction = 999;
                      job.Temp = 7;
                    },
                    "", "\r\x02L\rH07\rD11\rPC\rpE\rSC\r:0999\rA2\r1Y1100000000000gfx1\r",
                    "\rQ0001\rE\r\x02xCGgfx1\r\x02zC\r"},
        CommandCase{"ZplPlain", kZpl, 2, [] {}, "^XA\r\n", kZplSend, "^PQ2\r\n" + kZplEnd},
        CommandCase{"ZplCutEvery5", kZpl, 2, [] { job.CutAction = 5; }, "^XA\r\n", kZplSend,
                    "^PQ2,5,1,Y\r\n" + kZplEnd},
        CommandCase{"ZplCutAtEnd", kZpl, 2, [] { job.CutAction = 999; }, "^XA\r\n", kZplSend,
                    "^PQ2\r\n" + kZplEnd},
        CommandCase{"ZplRewind", kZpl, 4, [] { job.Peeler = 2; }, "^XA\r\n", kZplSend,
                    "^PQ4,0,1,Y\r\n" + kZplEnd},
        CommandCase{"ZplRewindWithCut", kZpl, 4,
                    [] {
                      job.Peeler = 2;
                      job.CutAction = 3;
                    },
                    "^XA\r\n", kZplSend, "^PQ4,3,1,Y\r\n" + kZplEnd}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST(ZplImage, DownloadOfAFullPage) {
  labeltest::ResetFilterState();
  job.thermalIte = kZpl;
  const PageRun run = BuildFirstPage({MakePage(816, 1218, rasterwriter::Pattern::kBlank)});
  std::string expected = "~DGR:GFX1.GRF,122816,101,,";
  expected += std::string(1215, ':');
  expected += "\r\n";
  EXPECT_EQ(run.out, expected);
}

TEST(ZplImage, WindowSkipsRowsAndNextHeaderFollows) {
  labeltest::ResetFilterState();
  job.thermalIte = kZpl;
  job.extract = 1;
  job.gwid = 254;  // 20 dots: 2 bytes, 1 sent
  job.ghei = 50;   // 3 rows, 1 sent
  job.gtop = 25;   // 1 row skipped
  job.gleft = 26;  // byte 0 (2 dots)... 26/2540*203/8 = 0
  Page page = MakePage(16, 5, rasterwriter::Pattern::kBlank);
  page.bits = {0x11, 0x00, 0x22, 0x00, 0x33, 0x00, 0x44, 0x00, 0x55, 0x00};
  const PageRun run = BuildFirstPage({page, MakePage(16, 7, rasterwriter::Pattern::kBlank)});
  EXPECT_EQ(run.out, "~DGR:GFX1.GRF,1,1,H2\r\n");
  EXPECT_TRUE(run.nextHeader);
  EXPECT_EQ(run.next.cupsHeight, 7u);
}

TEST(ZplImage, TruncatedPageEndsWithTrailer) {
  labeltest::ResetFilterState();
  job.thermalIte = kZpl;
  Page page = MakePage(24, 10, rasterwriter::Pattern::kBlank);
  page.bits.assign(30, 0);
  for (int r = 0; r < 10; ++r) page.bits[r * 3] = static_cast<uint8_t>(r + 1);
  page.rowsToWrite = 4;
  const PageRun run = BuildFirstPage({page}, rasterwriter::Format::kUncompressed);
  // The download announced 8 rows: the 4 read, then white rows (one, then repeats).
  EXPECT_EQ(run.out, "~DGR:GFX1.GRF,16,2,01,02,03,04,,:::\r\n");
  EXPECT_FALSE(run.nextHeader);
}

// A window that reaches below the page is clipped to it: the download announces the rows
// the page has under the window's top.
TEST(ZplImage, WindowBelowPageIsClipped) {
  labeltest::ResetFilterState();
  job.thermalIte = kZpl;
  job.extract = 1;
  job.gwid = 254;  // 20 dots: 2 bytes, 1 sent
  job.ghei = 125;  // 9 rows, clipped to the 4 below the top
  job.gtop = 25;   // 1 row skipped
  Page page = MakePage(16, 5, rasterwriter::Pattern::kBlank);
  page.bits = {0x11, 0x00, 0x22, 0x00, 0x33, 0x00, 0x44, 0x00, 0x55, 0x00};
  const PageRun run = BuildFirstPage({page, MakePage(16, 7, rasterwriter::Pattern::kBlank)});
  EXPECT_EQ(run.out, "~DGR:GFX1.GRF,2,1,H2H3\r\n");
  EXPECT_TRUE(run.nextHeader);
}

// Sizes a label format cannot place (more than 32000 dots), and images with no byte or row
// to send, get no download at all.
TEST(ZplImage, UnsendableSizesAreRefused) {
  struct Case {
    unsigned width, height;
    std::string size;
  };
  for (const Case& c :
       {Case{64, 32003, "32003 rows of 8 bytes"}, Case{8 * 4002, 4, "4 rows of 4002 bytes"},
        Case{64, 2, "2 rows of 8 bytes"}, Case{8, 10, "10 rows of 1 bytes"}}) {
    labeltest::ResetFilterState();
    job.thermalIte = kZpl;
    Page page = MakePage(c.width, c.height, rasterwriter::Pattern::kBlank);
    page.rowsToWrite = 1;
    testing::internal::CaptureStderr();
    const PageRun run = BuildFirstPage({page}, rasterwriter::Format::kUncompressed);
    ExpectRefused(run, testing::internal::GetCapturedStderr(),
                  "ERROR: Page 1: the label image (" + c.size +
                      ") cannot be sent as a ZPL II graphic (at most 32000 dots each way); the "
                      "job is stopped.\n");
  }
  // The largest downloads: 32000 rows, 4000 bytes (32000 dots) per row.
  struct Largest {
    unsigned width, height;
    std::string download;
  };
  for (const Largest& c : {Largest{64, 32002, "~DGR:GFX1.GRF,224000,7,"},
                           Largest{8 * 4001, 3, "~DGR:GFX1.GRF,4000,4000,"}}) {
    labeltest::ResetFilterState();
    job.thermalIte = kZpl;
    const PageRun run =
        BuildFirstPage({MakePage(c.width, c.height, rasterwriter::Pattern::kBlank)});
    EXPECT_EQ(run.out.rfind(c.download, 0), 0u) << c.download;
  }
}

TEST(ZplImage, RowWiderThan1024Bytes) {
  labeltest::ResetFilterState();
  job.thermalIte = kZpl;
  Page page = MakePage(8 * 1500, 4, rasterwriter::Pattern::kRandom);
  const PageRun run = BuildFirstPage({page});
  EXPECT_EQ(run.out.rfind("~DGR:GFX1.GRF,2998,1499,", 0), 0u);
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "\r\n");
}

TEST(ZplImage, TooWideRowIsRefused) {
  labeltest::ResetFilterState();
  job.thermalIte = kZpl;
  Page page = MakePage(8 * 40000, 3, rasterwriter::Pattern::kBlank);
  page.rowsToWrite = 1;
  testing::internal::CaptureStderr();
  const PageRun run = BuildFirstPage({page}, rasterwriter::Format::kUncompressed);
  ExpectRefused(run, testing::internal::GetCapturedStderr(),
                "ERROR: Page 1: the page is too large to print (320000 x 3 dots, 40000 bytes per "
                "row; at most 32767); the job is stopped.\n");
}

}  // namespace
