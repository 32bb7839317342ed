// SATO labels: the page as PCX chunks of at most 599 rows placed below each other at the
// far end of the print head, bounded by the 32,768-byte chunk buffer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "language_fixture.h"

namespace {

using langtest::Bytes;
using langtest::PageRun;
using langtest::PcxHeaderBytes;
using rasterwriter::Page;

Page Noise(unsigned bytes, unsigned rows) {
  return langtest::PageOf(bytes, rows, [&](unsigned r) { return langtest::NoiseRow(r, bytes); });
}

// A page that is white but for one short black line every 50 rows.
Page Sparse(unsigned bytes, unsigned rows) {
  return langtest::PageOf(bytes, rows, [&](unsigned r) {
    Bytes b(bytes, 0);
    if (r % 50 == 0) b[r % bytes] = 0xFF;
    return b;
  });
}

struct Chunk {
  int x = -1, y = -1;
  int count = -1;      // the graphic command's byte count
  std::string header;  // 128 bytes
  std::string data;
};

// Splits an image stream into its chunks; false when the stream is not made of chunks
// followed by CR LF.
bool ParseChunks(const std::string& s, std::vector<Chunk>* chunks) {
  size_t p = 0;
  while (p < s.size() && s[p] == '\x1b') {
    Chunk c;
    char* end = nullptr;
    if (s.compare(p, 2, "\x1bH") != 0) return false;
    c.x = static_cast<int>(strtol(s.c_str() + p + 2, &end, 10));
    p = static_cast<size_t>(end - s.c_str());
    if (s.compare(p, 2, "\x1bV") != 0) return false;
    c.y = static_cast<int>(strtol(s.c_str() + p + 2, &end, 10));
    p = static_cast<size_t>(end - s.c_str());
    if (s.compare(p, 5, "\r\n\x1bGP") != 0) return false;
    p += 5;
    if (s.size() < p + 6 || s[p + 5] != ',') return false;
    c.count = std::stoi(s.substr(p, 5));
    p += 6;
    if (c.count < 128 || s.size() < p + static_cast<size_t>(c.count)) return false;
    c.header = s.substr(p, 128);
    c.data = s.substr(p + 128, static_cast<size_t>(c.count) - 128);
    p += static_cast<size_t>(c.count);
    chunks->push_back(c);
  }
  return s.substr(p) == "\r\n";
}

// Decodes PCX rows of `bytes` bytes and inverts them back into raster bytes.
std::vector<Bytes> DecodeRows(const std::string& data, unsigned bytes) {
  std::vector<Bytes> rows;
  Bytes row;
  for (size_t i = 0; i < data.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(data[i]);
    int n = 1;
    uint8_t v = b;
    if ((b & 0xC0) == 0xC0 && i + 1 < data.size()) {
      n = b & 0x3F;
      v = static_cast<uint8_t>(data[++i]);
    }
    for (int k = 0; k < n; ++k) {
      row.push_back(static_cast<uint8_t>(~v));
      if (row.size() == bytes) {
        rows.push_back(row);
        row.clear();
      }
    }
  }
  return rows;
}

struct ChunkCase {
  const char* name;
  Page page;
  std::function<void()> prepare;
  int x;
  std::vector<int> ys;     // every chunk's vertical position
  std::vector<int> ymaxs;  // every chunk's Ymax
  int xmax, bytes;         // PCX header values of every chunk
  unsigned left, top;      // window position
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
  *os << c.name;
}

class SatoImage : public testing::TestWithParam<ChunkCase> {};

TEST_P(SatoImage, Chunks) {
  const ChunkCase& c = GetParam();
  PageRun run(300 + 4, c.page, c.prepare);  // head width 4 inches
  const std::string image = run.Image();
  std::vector<Chunk> chunks;
  ASSERT_TRUE(ParseChunks(image, &chunks));
  ASSERT_EQ(chunks.size(), c.ys.size());
  unsigned row = c.top;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& k = chunks[i];
    EXPECT_EQ(k.x, c.x);
    EXPECT_EQ(k.y, c.ys[i]);
    EXPECT_EQ(k.header, PcxHeaderBytes(c.xmax, c.ymaxs[i], c.bytes));
    EXPECT_EQ(k.count, 128 + static_cast<int>(k.data.size()));
    EXPECT_EQ(k.data, langtest::PcxRows(c.page, row, static_cast<unsigned>(c.ymaxs[i] + 1), c.left,
                                        static_cast<unsigned>(c.bytes)));
    row += static_cast<unsigned>(c.ymaxs[i] + 1);
  }
}

Page Wide(unsigned dots, unsigned rows) {
  Page page = Sparse((dots + 7) / 8, rows);
  page.width = dots;
  return page;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SatoImage,
    testing::Values(
        // A 4-inch head at 203 dpi is 812 dots: a 600-dot image starts at 212.
        ChunkCase{"Narrow", Wide(600, 10), nullptr, 212, {0}, {9}, 599, 75, 0, 0},
        ChunkCase{"WiderThanHead", Wide(900, 10), nullptr, 0, {0}, {9}, 899, 113, 0, 0},
        // 1218 rows: 599, 599 and 20 rows at 0, 599 and 1198.
        ChunkCase{"ThreeChunks",
                  Wide(812, 1218),
                  nullptr,
                  0,
                  {0, 599, 1198},
                  {598, 598, 19},
                  811,
                  102,
                  0,
                  0},
        // Exactly 599 rows: one chunk, written at the end.
        ChunkCase{"OneFullChunk", Wide(800, 599), nullptr, 12, {0}, {598}, 799, 100, 0, 0},
        ChunkCase{"OneMoreRow", Wide(800, 600), nullptr, 12, {0, 599}, {598, 0}, 799, 100, 0, 0},
        // A window of 162 x 81 dots is pictured as its 20 whole bytes, 160 dots.
        ChunkCase{"Window",
                  Noise(30, 120),
                  [] {
                    job.extract = 1;
                    job.gwid = 2032;
                    job.ghei = 1016;
                    job.gtop = 50;
                    job.gleft = 200;
                  },
                  652,
                  {0},
                  {80},
                  159,
                  20,
                  1,
                  3}),
    [](const testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

// Rows that encode large fill the 32,768-byte buffer before 599 rows: each chunk is written
// when the next row would not fit, and the next is placed directly below it. Every row of
// the page arrives, in order.
TEST(SatoImage, ChunkNeverExceedsItsBuffer) {
  const Page page = Noise(200, 700);
  PageRun run(304, page);
  std::vector<Chunk> chunks;
  ASSERT_TRUE(ParseChunks(run.Image(), &chunks));
  ASSERT_GT(chunks.size(), 2u);
  std::vector<Bytes> rows;
  int y = 0;
  for (const Chunk& k : chunks) {
    EXPECT_LE(k.data.size(), 32768u);
    EXPECT_EQ(k.y, y);
    const int ymax = static_cast<uint8_t>(k.header[10]) | static_cast<uint8_t>(k.header[11]) << 8;
    const std::vector<Bytes> decoded = DecodeRows(k.data, 200);
    EXPECT_EQ(static_cast<int>(decoded.size()), ymax + 1);
    rows.insert(rows.end(), decoded.begin(), decoded.end());
    y += ymax + 1;
  }
  ASSERT_EQ(rows.size(), 700u);
  for (unsigned r = 0; r < 700; ++r) EXPECT_EQ(rows[r], langtest::RowOf(page, r)) << "row " << r;
}

// A chunk of 5000 encoded bytes: its command counts the 128 header bytes too.
TEST(SatoImage, ByteCountOfAChunk) {
  // Every row encodes to 10 bytes: five different bytes of 0x40 and above, each a pair.
  const Page page = langtest::UniformPage({0xBF, 0xBE, 0xBD, 0xBC, 0xBB}, 500);
  PageRun run(304, page);
  const std::string image = run.Image();
  const std::string start = "\x1bH772\x1bV0\r\n\x1bGP05128,";
  ASSERT_EQ(image.substr(0, start.size()), start);
  EXPECT_EQ(image.size(), start.size() + 128 + 5000 + 2);
}

// Rows wider than a PCX picture can say (65,536 dots) are refused: the page gets no label.
TEST(SatoImage, RowTooWideForAGraphic) {
  PageRun run(304, Sparse(8193, 3));
  testing::internal::CaptureStderr();
  const std::string label = run.Label();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(label, "");
  EXPECT_EQ(err,
            "ERROR: Page 1: the label image (8193 bytes per row) is too wide for a SATO graphic; "
            "the job is stopped.\n");
}

// The widest rows: about two encoded rows fill a chunk; every row still arrives.
TEST(SatoImage, WidestRows) {
  const Page page = Noise(8192, 5);
  PageRun run(304, page);
  std::vector<Chunk> chunks;
  ASSERT_TRUE(ParseChunks(run.Image(), &chunks));
  ASSERT_GE(chunks.size(), 3u);
  std::vector<Bytes> rows;
  for (const Chunk& k : chunks) {
    EXPECT_LE(k.data.size(), 32768u);
    EXPECT_EQ(k.header.substr(8, 2), "\xFF\xFF");  // Xmax 65535
    const std::vector<Bytes> decoded = DecodeRows(k.data, 8192);
    rows.insert(rows.end(), decoded.begin(), decoded.end());
  }
  ASSERT_EQ(rows.size(), 5u);
  for (unsigned r = 0; r < 5; ++r) EXPECT_EQ(rows[r], langtest::RowOf(page, r)) << "row " << r;
}

struct PrintCase {
  const char* name;
  unsigned copies;
  int cut;
  std::string print;
};

void PrintTo(const PrintCase& c, std::ostream* os) {
  *os << c.name;
}

class SatoLabel : public testing::TestWithParam<PrintCase> {};

TEST_P(SatoLabel, StartAndPrint) {
  const PrintCase& c = GetParam();
  Page page = Sparse(2, 1);
  page.numCopies = c.copies;
  PageRun run(30, page, [&] { job.CutAction = c.cut; });
  const std::string label = run.Label();
  EXPECT_EQ(label.substr(0, 3),
            "\x02\x1b"
            "A");
  EXPECT_EQ(label.substr(label.size() - c.print.size()), c.print);
  EXPECT_EQ(label.substr(label.size() - c.print.size() - 2, 2), "\r\n");  // image's end
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SatoLabel,
    testing::Values(PrintCase{"NoCut", 1, 0, "\x1bQ1\r\n\x1bZ\x03\r\n"},
                    PrintCase{"Cut3", 2, 3, "\x1bQ2\r\n\x1b~0003\r\n\x1bZ\x03\r\n"},
                    PrintCase{"CutAtEnd", 1, 999, "\x1bQ1\r\n\x1b~0999\r\n\x1bZ\x03\r\n"}),
    [](const testing::TestParamInfo<PrintCase>& info) { return info.param.name; });

}  // namespace
