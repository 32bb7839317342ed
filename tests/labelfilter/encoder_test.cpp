// The row encoders against plain reference encoders written from their definitions, on
// rows made of runs (white, black, nibble-uniform and mixed bytes, lengths across word
// boundaries) and on noise. The encoders work on whole bytes and words; the references
// go digit by digit and dot by dot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bands.h"
#include "ipl.h"
#include "pcx.h"
#include "zpl.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rows of runs: each run a byte value from a small set (so runs meet equal neighbours)
// or a random byte, and a length from 1 to long.
std::vector<Bytes> TestRows() {
  std::mt19937 rng(20240611);
  const uint8_t kValues[] = {0x00, 0xFF, 0x11, 0xEE, 0x0F, 0xF0, 0x01, 0x10, 0xAA};
  std::vector<Bytes> rows;
  for (int length : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 64, 103, 150, 600, 2200, 5000}) {
    for (int k = 0; k < 40; ++k) {
      Bytes row;
      while (static_cast<int>(row.size()) < length) {
        const uint8_t value =
            rng() % 4 == 0 ? static_cast<uint8_t>(rng()) : kValues[rng() % std::size(kValues)];
        const int run =
            rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 5000) : 1 + static_cast<int>(rng() % 12);
        row.insert(row.end(), static_cast<size_t>(run), value);
      }
      row.resize(static_cast<size_t>(length));
      rows.push_back(row);
    }
  }
  return rows;
}

// Each encoder of a list (name, encode) on every row, at several alignments of the row and
// of the output, against the reference; none may write past max_of(length) bytes.
template <typename Encoder>
void ExpectEveryEncoderMatches(const std::vector<Encoder>& encoders, const std::vector<Bytes>& rows,
                               std::string (*reference)(const Bytes&), int (*max_of)(int)) {
  constexpr uint8_t kGuard = 0xA5;
  constexpr size_t kGuardBytes = 72;
  for (const Encoder& encoder : encoders) {
    SCOPED_TRACE(encoder.name);
    for (size_t r = 0; r < rows.size(); ++r) {
      const Bytes& row = rows[r];
      const std::string expected = reference(row);
      const int length = static_cast<int>(row.size());
      const size_t max = static_cast<size_t>(max_of(length));
      for (size_t align : {0, 1, 3, 6}) {
        // The row at the end of its own buffer, the output followed by guard bytes.
        Bytes in(align, 0x5A);
        in.insert(in.end(), row.begin(), row.end());
        Bytes out(align + max + kGuardBytes, kGuard);
        const int n = encoder.encode(in.data() + align, out.data() + align, length);
        ASSERT_LE(n, static_cast<int>(max)) << r;
        ASSERT_EQ(std::string(out.begin() + static_cast<ptrdiff_t>(align),
                              out.begin() + static_cast<ptrdiff_t>(align) + n),
                  expected)
            << "row " << r << " of " << row.size() << " bytes, alignment " << align;
        for (size_t i = 0; i < align; ++i) ASSERT_EQ(out[i], kGuard) << r;
        for (size_t i = align + max; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << r;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// ZPL II compressed hex

std::string ZplCount(int n) {
  std::string out;
  for (char letter = 'z'; letter >= 'g'; --letter) {
    const int value = (letter - 'g' + 1) * 20;
    if (n >= value) {
      out += letter;
      n -= value;
    }
  }
  if (n >= 1 && n <= 19) out += static_cast<char>('F' + n);
  return out;
}

// The first length - 1 bytes as hex digits, runs of equal digits counted, "," or "!" for
// a run of 0 or F digits that ends the row. A run past what the letters count (4219) is
// written as several runs.
std::string ReferenceZpl(const Bytes& row) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i + 1 < row.size(); ++i) {
    hex += kHex[row[i] >> 4];
    hex += kHex[row[i] & 15];
  }
  std::string out;
  for (size_t p = 0; p < hex.size();) {
    const char c = hex[p];
    size_t n = 1;
    while (p + n < hex.size() && hex[p + n] == c) ++n;
    if (n == 1) {
      out += c;
    } else if ((c == '0' || c == 'F') && p + n == hex.size()) {
      out += c == '0' ? ',' : '!';
    } else {
      for (size_t left = n; left > 0;) {
        const int chunk = static_cast<int>(std::min<size_t>(left, 4219));
        out += ZplCount(chunk) + c;
        left -= static_cast<size_t>(chunk);
      }
    }
    p += n;
  }
  return out;
}

TEST(ZplEncoder, MatchesReference) {
  for (const Bytes& row : TestRows()) {
    ZebraPrevRow prev;
    std::vector<uint8_t> out(static_cast<size_t>(ZebraEncodedMax(static_cast<int>(row.size()))));
    const int n = ZebraEncodeScanLine(row.data(), out.data(), static_cast<int>(row.size()), prev);
    ASSERT_LE(n, static_cast<int>(out.size()));
    ASSERT_EQ(std::string(out.begin(), out.begin() + n), ReferenceZpl(row)) << row.size();
  }
}

TEST(ZplEncoder, RepeatOnlyForEqualRows) {
  // A sequence of rows of one length: each is ":" exactly when it equals the one before.
  std::mt19937 rng(7);
  ZebraPrevRow prev;
  Bytes last;
  for (int i = 0; i < 400; ++i) {
    Bytes row = last.empty() || rng() % 3 == 0 ? Bytes(20, static_cast<uint8_t>(rng() % 3)) : last;
    if (rng() % 5 == 0) row[rng() % 19] ^= 0x40;  // a change in a byte that is sent
    if (rng() % 5 == 0) row[19] ^= 0x01;          // a change in the byte that is not
    std::string out;
    ZebraEncodeScanLine(row.data(), out, 20, prev);
    const bool repeat = !last.empty() && std::equal(row.begin(), row.end() - 1, last.begin());
    ASSERT_EQ(out, repeat ? ":" : ReferenceZpl(row)) << i;
    last = row;
  }
}

// ---------------------------------------------------------------------------------------
// PCX run-length rows

// Every byte inverted; runs of up to 63 equal bytes as 0xC0 + n and the byte, a single byte
// below 0x40 alone.
std::string ReferencePcx(const Bytes& row) {
  std::string out;
  for (size_t i = 0; i < row.size();) {
    const uint8_t b = static_cast<uint8_t>(~row[i]);
    size_t n = 1;
    while (n < 63 && i + n < row.size() && static_cast<uint8_t>(~row[i + n]) == b) ++n;
    if (n == 1 && b <= 0x3F) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 + n);
      out += static_cast<char>(b);
    }
    i += n;
  }
  return out;
}

TEST(PcxEncoder, MatchesReference) {
  for (const Bytes& row : TestRows()) {
    std::vector<uint8_t> out(static_cast<size_t>(PcxEncodedMax(static_cast<int>(row.size()))));
    const int n = PcxEncodeScanLine(row.data(), out.data(), static_cast<int>(row.size()));
    ASSERT_LE(n, static_cast<int>(out.size()));
    ASSERT_EQ(std::string(out.begin(), out.begin() + n), ReferencePcx(row)) << row.size();
  }
}

// Rows that meet the edges of the 16-byte windows of the vector encoders: groups around the
// window and the 63-byte run lengths at every offset, singles around the values where a
// byte stops standing alone, and rows of every short length.
std::vector<Bytes> PcxWindowEdgeRows() {
  std::vector<Bytes> rows;
  const uint8_t kEdges[] = {0x00, 0x3F, 0x40, 0x41, 0xBE, 0xBF, 0xC0, 0xC1, 0xFF};
  for (int run : {1, 2, 3, 14, 15, 16, 17, 31, 32, 33, 62, 63, 64, 65, 126, 127, 130, 189, 190}) {
    for (int offset = 0; offset < 34; ++offset) {
      for (int after : {0, 1, 2, 17, 40}) {
        Bytes row;
        for (int k = 0; k < offset; ++k) row.push_back(static_cast<uint8_t>(k & 1 ? 0xC0 : 0x40));
        row.insert(row.end(), static_cast<size_t>(run), 0x3F);
        for (int k = 0; k < after; ++k) row.push_back(kEdges[k % std::size(kEdges)]);
        rows.push_back(row);
      }
    }
  }
  std::mt19937 rng(4100);
  for (int length = 1; length <= 40; ++length) {
    for (int k = 0; k < 60; ++k) {
      Bytes row(static_cast<size_t>(length));
      const int spread = 1 + k % 4;  // few values give runs, many give singles
      for (uint8_t& b : row)
        b = kEdges[rng() % std::min<size_t>(std::size(kEdges), 1 + 3 * spread)];
      rows.push_back(row);
    }
    Bytes singles(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
      singles[static_cast<size_t>(i)] = kEdges[i % std::size(kEdges)];
    rows.push_back(singles);
  }
  return rows;
}

// Every encoder this processor runs, the portable one among them, on every row and at
// several alignments of the row and the output; none writes past the room it is given.
TEST(PcxEncoder, EveryVariantMatchesReference) {
  const std::vector<RowEncoder> encoders = PcxRowEncoders();
  ASSERT_FALSE(encoders.empty());
  EXPECT_STREQ(encoders.front().name, "portable");
  std::vector<Bytes> rows = TestRows();
  for (Bytes& row : PcxWindowEdgeRows()) rows.push_back(std::move(row));
  ExpectEveryEncoderMatches(encoders, rows, ReferencePcx, PcxEncodedMax);
}

// ---------------------------------------------------------------------------------------
// Intermec IPL run lengths

std::string IplNumber(int n) {
  n = std::min(n, 8191);
  if (n < 128) return std::string(1, static_cast<char>(0x80 + n));
  return {static_cast<char>(0x40 + n / 128), static_cast<char>(0x80 + n % 128)};
}

// "&", the lengths of the alternating white and black runs of the first (length - 1) x 8
// dots, white first, each as an IPL number; '"'. Runs past 8191 dots are split by empty
// runs of the other colour.
std::string ReferenceIpl(const Bytes& row) {
  const size_t dots = row.size() > 1 ? (row.size() - 1) * 8 : 0;
  auto bit = [&](size_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; };
  std::string out = "&";
  int colour = 0;
  size_t x = 0;
  do {
    size_t n = 0;
    while (x + n < dots && bit(x + n) == colour) ++n;
    x += n;
    for (; n > 8191; n -= 8191) out += IplNumber(8191) + IplNumber(0);
    out += IplNumber(static_cast<int>(n));
    colour ^= 1;
  } while (x < dots);
  return out + '"';
}

TEST(IplEncoder, MatchesReference) {
  for (const Bytes& row : TestRows()) {
    std::vector<uint8_t> out(static_cast<size_t>(IntermecEncodedMax(static_cast<int>(row.size()))));
    const int n = IntermecEncodeScanLine(row.data(), out.data(), static_cast<int>(row.size()));
    ASSERT_LE(n, static_cast<int>(out.size()));
    ASSERT_EQ(std::string(out.begin(), out.begin() + n), ReferenceIpl(row)) << row.size();
  }
}

// A row made of runs of the given lengths, white first, the last run carried on to a
// whole byte, and one unsent byte.
Bytes RowOfRuns(const std::vector<int>& runs) {
  std::vector<int> dots;
  int colour = 0;
  for (int run : runs) {
    dots.insert(dots.end(), static_cast<size_t>(run), colour);
    colour ^= 1;
  }
  while (dots.size() % 8 != 0) dots.push_back(colour ^ 1);
  Bytes row(dots.size() / 8 + 1, 0x00);
  for (size_t x = 0; x < dots.size(); ++x)
    if (dots[x] != 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return row;
}

// Rows whose runs end at and beside the word edges of the encoders (bit 63 / 64 of a word
// of 8 bytes), runs at the one / two byte and the 8191 split limits after lead-ins of
// several lengths, alternating dots, noise of several densities and every short length.
std::vector<Bytes> IplEdgeRows() {
  std::vector<Bytes> rows;
  const std::vector<std::vector<int>> kRuns = {
      {63, 1},      {64},          {64, 64},        {63, 2, 63}, {65, 63, 1},
      {0, 64, 64},  {0, 63},       {1, 126, 1},     {127},       {128},
      {127, 1, 128}, {129, 255, 256}, {8191},       {8192},      {8191, 8191},
      {16383},      {16382, 1, 2}, {8190, 2, 8192}, {24573, 3},  {64, 8191, 64},
  };
  for (int lead : {0, 1, 7, 8, 56, 62, 63, 64, 65, 127, 128}) {
    for (const std::vector<int>& runs : kRuns) {
      for (int first : {0, 1}) {  // the lead-in white, or empty and then black
        std::vector<int> all = first == 0 ? std::vector<int>{lead} : std::vector<int>{0, lead};
        all.insert(all.end(), runs.begin(), runs.end());
        rows.push_back(RowOfRuns(all));
      }
    }
  }
  std::mt19937 rng(1414);
  for (int length = 1; length <= 40; ++length) {
    for (uint8_t fill : {0x00, 0xFF, 0xAA, 0x55, 0x80, 0x01}) rows.push_back(Bytes(length, fill));
    for (int density : {1, 4, 8, 12, 15}) {  // sixteenths of the dots black
      Bytes row(static_cast<size_t>(length), 0x00);
      for (size_t x = 0; x < row.size() * 8; ++x)
        if (static_cast<int>(rng() % 16) < density) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      rows.push_back(row);
    }
  }
  return rows;
}

TEST(IplEncoder, RowOfRunsMakesItsRuns) {
  EXPECT_EQ(RowOfRuns({4, 8, 4}), (Bytes{0x0F, 0xF0, 0x00}));
  EXPECT_EQ(RowOfRuns({0, 3, 2}), (Bytes{0xE0, 0x00}));
  EXPECT_EQ(RowOfRuns({6, 1}), (Bytes{0x03, 0x00}));
}

// Every encoder this processor runs, the portable one among them, on every row and at
// several alignments of the row and the output; none writes past the room it is given.
TEST(IplEncoder, EveryVariantMatchesReference) {
  const std::vector<RowEncoder> encoders = IntermecRowEncoders();
  ASSERT_FALSE(encoders.empty());
  EXPECT_STREQ(encoders.front().name, "portable");
  std::vector<Bytes> rows = TestRows();
  for (Bytes& row : IplEdgeRows()) rows.push_back(std::move(row));
  ExpectEveryEncoderMatches(encoders, rows, ReferenceIpl, IntermecEncodedMax);
}

// ---------------------------------------------------------------------------------------
// Bands of the page images (EZPL model 44, TSPL)

struct RefBand {
  int32_t firstRow, lastRow, firstCol, lastCol;
  bool operator==(const RefBand&) const = default;
};

// Runs of rows with a non-zero byte, each with the leftmost and rightmost such byte of any
// of its rows, scanned a byte at a time.
std::vector<RefBand> ReferenceBands(const Bytes& image, int32_t width, int32_t rows) {
  std::vector<RefBand> bands;
  bool open = false;
  RefBand band{};
  for (int32_t r = 0; r < rows; ++r) {
    int32_t first = -1, last = -1;
    for (int32_t c = 0; c < width; ++c) {
      if (image[static_cast<size_t>(r) * width + c] == 0) continue;
      if (first < 0) first = c;
      last = c;
    }
    if (first < 0) {
      if (open) bands.push_back(band);
      open = false;
    } else if (!open) {
      open = true;
      band = {r, r, first, last};
    } else {
      band = {band.firstRow, r, std::min(band.firstCol, first), std::max(band.lastCol, last)};
    }
  }
  if (open) bands.push_back(band);
  return bands;
}

TEST(BandFinder, MatchesReference) {
  std::mt19937 rng(99);
  for (int32_t width : {1, 7, 8, 9, 17, 104, 150}) {
    for (int k = 0; k < 30; ++k) {
      const int32_t rows = 1 + static_cast<int32_t>(rng() % 60);
      Bytes image(static_cast<size_t>(width) * rows, 0);
      for (int32_t r = 0; r < rows; ++r) {
        if (rng() % 3 == 0) continue;  // a blank row
        for (int dots = 1 + static_cast<int>(rng() % 3); dots > 0; --dots)
          image[static_cast<size_t>(r) * width + rng() % width] =
              static_cast<uint8_t>(1 + rng() % 255);
      }
      // The rows come one at a time, every third image ending early (the rest white); each
      // band is handed over with its own rows.
      const int32_t delivered = k % 3 == 0 ? static_cast<int32_t>(rng() % (rows + 1)) : rows;
      std::fill(image.begin() + static_cast<long>(delivered) * width, image.end(), 0);
      std::vector<RefBand> found;
      Bytes buffer(image.size());
      int32_t next = 0;
      ForEachBand(
          buffer.data(), width, rows,
          [&](uint8_t* into) {
            if (next == delivered) return false;
            std::copy_n(image.begin() + static_cast<long>(next) * width, width, into);
            ++next;
            return true;
          },
          [&](const Band& b, const uint8_t* band_rows) {
            found.push_back({b.firstRow, b.lastRow, b.firstCol, b.lastCol});
            const size_t bytes = static_cast<size_t>(b.lastRow - b.firstRow + 1) * width;
            EXPECT_TRUE(std::equal(band_rows, band_rows + bytes,
                                   image.begin() + static_cast<long>(b.firstRow) * width))
                << "band from row " << b.firstRow;
          });
      ASSERT_EQ(found, ReferenceBands(image, width, rows)) << width << " x " << rows;
      EXPECT_EQ(next, delivered);
    }
  }
}

}  // namespace
