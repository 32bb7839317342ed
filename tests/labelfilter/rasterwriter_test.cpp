// The raster writer that makes the filter's fixtures: header fields, rows, PBM input, the
// stream formats, truncated and spoiled streams, and the command-line tool.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "filter_harness.h"

namespace {

using labeltest::MemoryRaster;
using labeltest::TempDir;
using rasterwriter::Page;

// Copies the field's bytes into an unsigned instead of reading it as its enum type, since the
// tests store numbers such as 999 in CutMedia that need not match an enumerator. The copy length
// is that of unsigned, so the enum must be at least that wide.
template <typename Enum>
unsigned Raw(const Enum& field) {
  unsigned value;
  memcpy(&value, &field, sizeof value);
  return value;
}

// Nearly every field gets a value of its own, so a value written to the wrong header field shows
// up in ExpectAllFields. The numbers there and in the tool test's argument list repeat these, and
// must change with them.
Page AllFields() {
  Page p;
  p.width = 100;
  p.height = 3;
  p.xres = 300;
  p.yres = 600;
  p.numCopies = 2;
  p.cupsCompression = 3;
  p.mediaPosition = 4;
  p.cutMedia = 999;
  p.cupsRowCount = 1000;
  p.cupsMediaType = 7;
  p.mediaWeight = 8;
  p.advanceMedia = 9;
  p.jog = 1;
  p.advanceDistance = 11;
  p.cupsRowStep = 12;
  p.pattern = rasterwriter::Pattern::kBlack;
  return p;
}

void ExpectAllFields(const cups_page_header_t& h) {
  EXPECT_EQ(h.cupsWidth, 100u);
  EXPECT_EQ(h.cupsHeight, 3u);
  // 100 dots at one bit each fill 12.5 bytes, rounded up to 13; the row buffers in the tests below
  // have this size.
  EXPECT_EQ(h.cupsBytesPerLine, 13u);
  EXPECT_EQ(h.cupsBitsPerPixel, 1u);
  EXPECT_EQ(h.HWResolution[0], 300u);
  EXPECT_EQ(h.HWResolution[1], 600u);
  EXPECT_EQ(h.NumCopies, 2u);
  EXPECT_EQ(h.cupsCompression, 3u);
  EXPECT_EQ(h.MediaPosition, 4u);
  EXPECT_EQ(Raw(h.CutMedia), 999u);
  EXPECT_EQ(h.cupsRowCount, 1000u);
  EXPECT_EQ(h.cupsMediaType, 7u);
  EXPECT_EQ(h.MediaWeight, 8u);
  EXPECT_EQ(Raw(h.AdvanceMedia), 9u);
  EXPECT_EQ(Raw(h.Jog), 1u);
  EXPECT_EQ(h.AdvanceDistance, 11u);
  EXPECT_EQ(h.cupsRowStep, 12u);
}

class Formats : public testing::TestWithParam<rasterwriter::Format> {};

TEST_P(Formats, HeaderFieldsAndRowsReadBack) {
  rasterwriter::Options options;
  options.format = GetParam();
  // The second page differs only in its pattern. Its header and white row read back correctly only
  // if the first page took up exactly its three rows in the stream.
  Page second = AllFields();
  second.pattern = rasterwriter::Pattern::kBlank;
  MemoryRaster raster(rasterwriter::Write({AllFields(), second}, options));
  cups_page_header_t h;
  ASSERT_TRUE(raster.NextHeader(&h));
  ExpectAllFields(h);
  std::vector<uint8_t> row(13);
  for (int r = 0; r < 3; ++r) {
    ASSERT_EQ(cupsRasterReadPixels(raster.raster(), row.data(), 13), 13u);
    // The 4 padding bits after dot 100 are expected black too, so the last byte is 0xFF and not
    // 0xF0.
    EXPECT_EQ(row, std::vector<uint8_t>(13, 0xFF));
  }
  ASSERT_TRUE(raster.NextHeader(&h));
  ASSERT_EQ(cupsRasterReadPixels(raster.raster(), row.data(), 13), 13u);
  EXPECT_EQ(row, std::vector<uint8_t>(13, 0x00));
}

INSTANTIATE_TEST_SUITE_P(Both, Formats,
                         testing::Values(rasterwriter::Format::kCompressed,
                                         rasterwriter::Format::kUncompressed));

TEST(Streams, RowsToWriteEndsTheStream) {
  Page page = AllFields();
  // The header still announces 3 rows, but the stream stops after one, and the second page passed
  // to Write is left out as well. In the uncompressed format, bytes of a following page would be
  // read as pixels, so a count of 0 shows that nothing follows.
  page.rowsToWrite = 1;
  rasterwriter::Options options;
  options.format = rasterwriter::Format::kUncompressed;
  MemoryRaster raster(rasterwriter::Write({page, AllFields()}, options));
  cups_page_header_t h;
  ASSERT_TRUE(raster.NextHeader(&h));
  std::vector<uint8_t> row(13);
  EXPECT_EQ(cupsRasterReadPixels(raster.raster(), row.data(), 13), 13u);
  EXPECT_EQ(cupsRasterReadPixels(raster.raster(), row.data(), 13), 0u);
}

TEST(Streams, TruncateAndBadSync) {
  rasterwriter::Options options;
  options.truncateAt = 10;
  EXPECT_EQ(rasterwriter::Write({AllFields()}, options).size(), 10u);
  // Clears truncateAt; otherwise the 10-byte cut alone would make the header unreadable, and the
  // bad sync word would go untested.
  options = {};
  options.badSync = true;
  MemoryRaster raster(rasterwriter::Write({AllFields()}, options));
  cups_page_header_t h;
  EXPECT_FALSE(raster.NextHeader(&h));
}

// The name becomes the test's suffix, so it must be unique and made of letters and digits. Size
// and bits are compared only when ok is true.
struct PbmCase {
  const char* name;
  std::string file;
  bool ok;
  unsigned width, height;
  std::vector<uint8_t> bits;
};

class Pbm : public testing::TestWithParam<PbmCase> {};

TEST_P(Pbm, Reads) {
  TempDir dir;
  const std::string path = dir.File("in.pbm");
  labeltest::WriteFile(path, GetParam().file);
  Page page;
  std::string error;
  ASSERT_EQ(rasterwriter::ReadPbm(path, &page, &error), GetParam().ok) << error;
  if (!GetParam().ok) return;
  EXPECT_EQ(page.width, GetParam().width);
  EXPECT_EQ(page.height, GetParam().height);
  EXPECT_EQ(page.bits, GetParam().bits);
}

// Bits are packed from the high end, and each row starts on a new byte: in "Plain", 1000000111
// becomes 0x81 0xC0 and 0000000001 becomes 0x00 0x40. "Raw" passes its length, 7 header bytes plus
// 4 data bytes, because the data ends in a zero byte that would otherwise be lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pbm,
    testing::Values(PbmCase{"Plain",
                            "P1\n# comment\n10 2\n1 0 0 0 0 0 0 1 1 1\n0000000001\n",
                            true,
                            10,
                            2,
                            {0x81, 0xC0, 0x00, 0x40}},
                    PbmCase{"Raw",
                            std::string("P4 9 2\n\xAA\x80\x01\x00", 11),
                            true,
                            9,
                            2,
                            {0xAA, 0x80, 0x01, 0x00}},
                    PbmCase{"ShortData", "P1 4 4\n1 0 1\n", false, 0, 0, {}},
                    PbmCase{"NotPbm", "P5 4 4 255\n", false, 0, 0, {}},
                    PbmCase{"BadSize", "P1 0 4\n", false, 0, 0, {}}),
    [](const testing::TestParamInfo<PbmCase>& info) { return info.param.name; });

TEST(Tool, WritesTheSameStreamAsTheLibrary) {
  TempDir dir;
  const std::string out = dir.File("out.ras");
  const pid_t pid = fork();
  if (pid == 0) {
    execl(RASTERWRITER_BIN, "rasterwriter", "--pattern", "black", "--width", "100", "--height", "3",
          "--res", "300,600", "--copies", "2", "--compression", "3", "--media-position", "4",
          "--cut-media", "999", "--row-count", "1000", "--media-type", "7", "--media-weight", "8",
          "--advance-media", "9", "--jog", "1", "--advance-distance", "11", "--row-step", "12",
          "--pages", "2", out.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit ends the child without running the exit handlers or
    // flushing the output buffers inherited from the test process, and 127 fails the status check
    // in the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Compares the files byte for byte, so "--pages 2" must repeat the same page, and the tool's
  // default format must equal that of a default Options.
  EXPECT_EQ(labeltest::ReadFile(out), rasterwriter::Write({AllFields(), AllFields()}));
}

}  // namespace
