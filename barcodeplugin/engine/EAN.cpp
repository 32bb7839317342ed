// EAN-13 and EAN-8 bar rows, their row repetition and human-readable rows.
#include <algorithm>
#include <array>

#include "engine_state.h"

namespace barcode::engine {

namespace {

// Symbol characters of the number sets A, B and C, four glyphs each, left to right.
constexpr const char* kSetA[10] = {"\x3D\xC4\x3B\xBE", "\x2B\xDC\x2B\xD6", "\x2B\xD6\x2B\xDC",
                                   "\x3B\xD0\x3B\xBE", "\x3B\xBE\x3D\xC4", "\x3B\xC4\x3D\xBE",
                                   "\x3B\xBE\x3B\xD0", "\x2E\xE8\x2E\xE3", "\x2E\xE3\x2E\xE8",
                                   "\x3D\xBE\x3B\xC4"};
constexpr const char* kSetB[10] = {"\x3B\xBE\x3A\xCA", "\x2E\xE3\x2A\xE3", "\x2A\xE3\x2E\xE3",
                                   "\x3B\xBE\x3F\xBE", "\x3A\xCA\x3B\xBE", "\x3B\xCA\x3A\xBE",
                                   "\x3F\xBE\x3B\xBE", "\x2B\xD6\x2C\xD6", "\x2C\xD6\x2B\xD6",
                                   "\x3A\xBE\x3B\xCA"};
// Each entry is the set B entry of the same digit reversed, so an edit to one table must be
// mirrored in the other. These begin with a bar because the centre guard before them ends with a
// space.
constexpr const char* kSetC[10] = {"\xCA\x3A\xBE\x3B", "\xE3\x2A\xE3\x2E", "\xE3\x2E\xE3\x2A",
                                   "\xBE\x3F\xBE\x3B", "\xBE\x3B\xCA\x3A", "\xBE\x3A\xCA\x3B",
                                   "\xBE\x3B\xBE\x3F", "\xD6\x2C\xD6\x2B", "\xD6\x2B\xD6\x2C",
                                   "\xCA\x3B\xBE\x3A"};

// Number sets of positions 1 to 6 of EAN-13 by the first digit.
constexpr const char* kParity[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                     "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};

constexpr unsigned char kGuardMark = 0xEE;

// Offsets, within one bar row, of the six guard bars that the human-readable rows mark.
std::array<std::size_t, 6> guard_offsets{};
int guard_count = 0;

// Records where the guard bars will land before appending them. Digits contain 0xBE as well but
// are written by Set, so they are not recorded. Two bars from each of the three guards fill the
// six slots.
void GuardBars(std::string_view glyphs) {
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (static_cast<unsigned char>(glyphs[i]) == 0xBE && guard_count < 6)
      guard_offsets[static_cast<std::size_t>(guard_count++)] = chNum.size() + i;
  }
  GlyphBytes(glyphs);
}

void Set(const char* const (&set)[10], int i) {
  const unsigned char c = At(i);
  if (c >= '0' && c <= '9') GlyphBytes(set[c - '0']);
}

void setA(int i) {
  Set(kSetA, i);
}
void setB(int i) {
  Set(kSetB, i);
}
void setC(int i) {
  Set(kSetC, i);
}

// Left-half symbol character of position i (1 to 6) of EAN-13.
void Ea13Par(int i) {
  // Position 0 has no bars of its own; its digit is carried by the choice of sets. A first digit
  // of 4 selects "ABAABB", so positions 2, 5 and 6 use set B.
  if (i == 0) return;
  const unsigned char first = At(0);
  if (first >= '0' && first <= '9') {
    if (kParity[first - '0'][i - 1] == 'A')
      setA(i);
    else
      setB(i);
    return;
  }
  // Without a leading digit there is no parity row, and only positions 1 and 2 are drawn.
  if (i == 1) setA(i);
  if (i == 2) {
    if (first >= 0x34 && first <= 0x7F)
      setB(i);
    else
      setA(i);
  }
}

// Human-readable digit: a position past the end of the data is absent and shows nothing.
void Digit(int i) {
  if (const unsigned char c = At(i); c != 0) Glyph(c);
}

// Marks the guard bars of the last bar row.
void MarkGuards() {
  // row_len includes the closing carriage return, so subtracting it finds the start of the last
  // row. This holds only while no text has been appended, which is why Humans2 and Humans3 call it
  // first.
  if (row_len == 0 || chNum.size() < row_len) return;
  const std::size_t last_row = chNum.size() - row_len;
  for (int g = 0; g < guard_count; ++g) {
    const std::size_t at = last_row + guard_offsets[static_cast<std::size_t>(g)];
    if (at < chNum.size()) chNum[at] = static_cast<char>(kGuardMark);
  }
}

}  // namespace

void EAN() {
  guard_count = 0;
  // The check digit has to be in place before drawing, since setC reads position 12 below.
  calcheck();
  GlyphBytes("\x3F\x3D\x3B\x3B\x3B\x3B");
  GuardBars("\xBE\x3B\xBE");
  for (int i = 1; i <= 6; ++i) Ea13Par(i);
  GuardBars("\x3B\xBE\x3B\xBE\x3B");
  for (int i = 7; i <= 12; ++i) setC(i);
  GuardBars("\xBE\x3B\xBE");
  GlyphBytes("\x3F\x3D");
}

void EAN13() {
  EAN();
  Vector2(3527);
  if (human == 1) Humans2();
}

void EAN8() {
  guard_count = 0;
  len1 = 7;
  calcheck();
  GlyphBytes("\x3F\x3D");
  GuardBars("\xBE\x3B\xBE");
  for (int i = 0; i <= 3; ++i) setA(i);
  GuardBars("\x3B\xBE\x3B\xBE\x3B");
  for (int i = 4; i <= 7; ++i) setC(i);
  GuardBars("\xBE\x3B\xBE");
  GlyphBytes("\x3F\x3D");
  Vector2(3527);
  if (human == 1) Humans3();
}

void Vector2(int unit) {
  chNum.push_back('\r');
  const std::size_t row = chNum.size();
  const long long h = static_cast<long long>(Hei) * 100000;
  const long long u = static_cast<long long>(unit) * Siz;
  const std::string first = chNum;
  // The cap limits the glyph text but leaves room for two rows. Once it is reached, the loop keeps
  // counting height without appending.
  const std::size_t most = std::max<std::size_t>(2, kMaxGlyphText / row);
  std::size_t rows = 1;
  long long t = u;
  // The body runs before the test, so there are at least two rows. A height of exactly five units
  // gives six rows: the first one and five copies.
  do {
    if (rows < most) {
      chNum.append(first);
      ++rows;
    }
    t += u;
  } while (h >= t);
  row_len = row;
  row_count = rows;
}

void Humans2() {
  MarkGuards();
  Digit(0);
  Glyphs(0x3B, 7);
  for (int i = 1; i <= 6; ++i) Digit(i);
  Glyphs(0x3B, 5);
  for (int i = 7; i <= 12; ++i) Digit(i);
  Glyphs(0x3B, 3);
  Glyph(0x3C);
}

void Humans3() {
  MarkGuards();
  Glyph(0x3E);
  Glyphs(0x3B, 3);
  for (int i = 0; i <= 3; ++i) Digit(i);
  Glyphs(0x3B, 5);
  for (int i = 4; i <= 7; ++i) Digit(i);
  Glyphs(0x3B, 3);
  Glyph(0x3C);
}

// Starts at position 1 and sets the first and last digits apart from two groups of five. It does
// not call MarkGuards, so the guard bars of the last row keep their normal glyphs.
void Humans22() {
  Digit(1);
  Glyphs(0x3B, 8);
  GlyphBytes("\x3F\x3A\x3B");
  for (int i = 2; i <= 6; ++i) Digit(i);
  Glyphs(0x3B, 4);
  for (int i = 7; i <= 11; ++i) Digit(i);
  GlyphBytes("\x3F\x3A\x3B\x3B\x3B\x3B");
  Digit(12);
}

}  // namespace barcode::engine
