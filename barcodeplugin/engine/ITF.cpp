// Interleaved 2 of 5, and the row repetition and human-readable row that most
// symbologies share.
#include <algorithm>

#include "engine_state.h"

namespace barcode::engine {

namespace {

// Element widths of the digits 0 to 9: 1 wide, 0 narrow.
constexpr const char* kITFPatterns[10] = {"00110", "10001", "01001", "11000", "00101",
                                          "10100", "01100", "00011", "10010", "01010"};

const char* DigitPattern(int position) {
  const unsigned char c = At(position);
  if (c < '0' || c > '9') return nullptr;
  return kITFPatterns[c - '0'];
}

// The k-th bar (1 to 5) of the digit at `position`.
void chaM(int k, int position) {
  if (const char* p = DigitPattern(position))
    WritePattern(NarrowWide(std::string_view(p + k - 1, 1), '5'), kNarrowWideGlyphs, true);
}

// The k-th space (1 to 5) of the digit at `position`.
void chaS(int k, int position) {
  if (const char* p = DigitPattern(position))
    WritePattern(NarrowWide(std::string_view(p + k - 1, 1), '5'), kNarrowWideGlyphs, false);
}

void QuietZone() {
  Glyphs(0xA0, 10);
  Glyphs(0x29, 3);
}

}  // namespace

void Intwofive() {
  if (nCheck == 0) {
    Len();
    calcheck();
  } else {
    LenEven();
  }
  QuietZone();
  WritePattern("2222", kNarrowWideGlyphs);
  for (int p = 0; p <= len1 - 1; p += 2) {
    for (int k = 1; k <= 5; ++k) {
      chaM(k, p);
      chaS(k, p + 1);
    }
  }
  WritePattern("522", kNarrowWideGlyphs);
  QuietZone();
  Vector(7055);
  if (human == 1) Humans1();
}

void Vector(int unit) {
  chNum.push_back('\r');
  const std::size_t row = chNum.size();
  const long long h = static_cast<long long>(Hei) * 100000;
  const long long a = static_cast<long long>(unit) * Siz;
  std::size_t rows = h > 2 * a ? static_cast<std::size_t>(h / a) : 1;
  // More rows than the glyph text can hold are never built (the frame trims the rest).
  rows = std::min(rows, std::max<std::size_t>(1, kMaxGlyphText / row));
  const std::string first = chNum;
  for (std::size_t i = 1; i < rows; ++i) chNum.append(first);
  row_len = row;
  row_count = rows;
}

void Humans1() {
  Glyphs(0x3B, 6);
  switch (code) {
    case kCode128:
    case kCodeGS1128: {
      const int n = std::min<int>(len11, static_cast<int>(chMainCode2.size()));
      for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(chMainCode2[static_cast<std::size_t>(i)]);
        if (c == '\r' || c == '\n' || c == '\t') continue;
        Glyph(c == '(' ? 0x3E : c == ')' ? 0x3C : c);
      }
      break;
    }
    case kCodeITF: {
      const unsigned char noted = At(len1 - 1);
      chMainCode = chMainCode2;
      if (nCheck == 0 && noted != 0) chMainCode.push_back(static_cast<char>(noted));
      len1 = static_cast<int>(chMainCode.size());
      for (int i = 0; i < len1; ++i) {
        Glyph(At(i));
        if (i + 1 < len1) Glyph(0x3F);
      }
      break;
    }
    default: {
      const int n = len1 + (code == kCodeRoyalMail && variation1 == kVariationKIX ? 1 : 0);
      for (int i = 0; i < n; ++i) Glyph(At(i));
      break;
    }
  }
}

}  // namespace barcode::engine
