// Royal Mail 4-state customer code, KIX and POSTNET.
#include "engine_state.h"

namespace barcode::engine {

namespace {

// The 36 characters in the order of the 6 x 6 table of row and column numbers.
constexpr char kRMChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Index 0..35 of a 4-state character in the table, or -1.
int RMIndex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c == '-') return 33;  // drawn as X
  return -1;
}

// The four bars of a table character (1 tracker, 2 descender, 3 ascender, 4 full): the
// row number places two ascenders and the column number two descenders.
std::string RMBars(int index) {
  static constexpr const char* kHalves[6] = {"0011", "0101", "0110", "1001", "1010", "1100"};
  const char* up = kHalves[index / 6];
  const char* down = kHalves[index % 6];
  std::string bars(4, '1');
  for (int k = 0; k < 4; ++k)
    bars[static_cast<std::size_t>(k)] =
        static_cast<char>('1' + (down[k] == '1' ? 1 : 0) + (up[k] == '1' ? 2 : 0));
  return bars;
}

// The glyphs of each bar in row t (0 top, 1 middle, 2 bottom).
void RMBuild(std::string_view bars, int t) {
  for (char b : bars) {
    const bool part =
        t == 1 || (t == 0 && (b == '3' || b == '4')) || (t == 2 && (b == '2' || b == '4'));
    Glyph(part ? 0x8C : 0x81);
    Glyph(0x81);
  }
}

void RM4(int position, int t) {
  const unsigned char c = At(position);
  if (c == '(') return RMBuild("3", t);
  if (c == ')') return RMBuild("4", t);
  if (const int index = RMIndex(c); index >= 0) RMBuild(RMBars(index), t);
}

// POSTNET bars of the digits: 1 tall, 0 short.
constexpr const char* kPostnet[10] = {"11000", "00011", "00101", "00110", "01001",
                                      "01010", "01100", "10001", "10010", "10100"};

void ZIP4(int position) {
  const unsigned char c = At(position);
  if (c < '0' || c > '9') return;
  for (const char* b = kPostnet[c - '0']; *b != '\0'; ++b) Glyph(*b == '1' ? 0x7C : 0x7E);
}

}  // namespace

void RoyalMail() {
  chMainCode.resize(static_cast<std::size_t>(len1));
  for (char& c : chMainCode)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (variation1 != kVariationKIX) {
    // Characters outside the table add nothing to the sums ("-" counts as the X it draws).
    int rows = 0;
    int columns = 0;
    for (int i = 0; i < len1; ++i) {
      if (const int index = RMIndex(At(i)); index >= 0) {
        rows += index / 6 + 1;
        columns += index % 6 + 1;
      }
    }
    const int row = rows % 6 == 0 ? 6 : rows % 6;
    const int column = columns % 6 == 0 ? 6 : columns % 6;
    Put(len1, static_cast<unsigned char>(kRMChars[(row - 1) * 6 + column - 1]));
  } else {
    --len1;
  }
  for (int t = 0; t < 3; ++t) {
    Glyphs(0x81, 3);
    if (variation1 != kVariationKIX) RMBuild("3", t);
    for (int i = 0; i <= len1; ++i) RM4(i, t);
    if (variation1 != kVariationKIX) RMBuild("4", t);
    Glyph('\r');
  }
  if (human == 1) Humans1();
}

void Postnet() {
  chMainCode.resize(static_cast<std::size_t>(len1));
  // Only digits are drawn, so only digits count.
  int sum = 0;
  for (int i = 0; i < len1; ++i)
    if (const unsigned char c = At(i); c >= '0' && c <= '9') sum += c - '0';
  const int r = sum % 10;
  Put(len1, static_cast<unsigned char>('0' + (r != 0 ? 10 - r : 0)));
  Glyph(0x7C);
  for (int i = 0; i <= len1; ++i) ZIP4(i);
  Glyph(0x7C);
  Glyph('\r');
}

}  // namespace barcode::engine
