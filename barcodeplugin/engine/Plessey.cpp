// Plessey with its CRC check characters.
#include "engine_state.h"

namespace barcode::engine {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value 0 to 15 of a Plessey data character, or -1 when it has none.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character at `position` as four bits, least significant first.
void Ples(int position) {
  const int v = HexValue(At(position));
  if (v < 0) return;
  for (int bit = 0; bit < 4; ++bit) WritePattern((v >> bit) & 1 ? "52" : "25", kNarrowWideGlyphs);
}

}  // namespace

void generateCRCCheck() {
  // Divide the bit stream of the data, followed by eight 0 bits, by x^8+x^7+x^6+x^5+x^3+1.
  unsigned reg = 0;
  const auto feed = [&reg](unsigned bit) {
    reg = ((reg << 1) | bit) & 0x1FF;
    if (reg & 0x100) reg ^= 0x1E9;
  };
  for (int i = 0; i < len1; ++i) {
    const int v = HexValue(At(i));
    if (v < 0) continue;
    for (int bit = 0; bit < 4; ++bit) feed((static_cast<unsigned>(v) >> bit) & 1);
  }
  for (int i = 0; i < 8; ++i) feed(0);
  // r1 (the highest power) is bit 7 of the remainder; each check character holds four
  // remainder bits in stream order, least significant first.
  unsigned first = 0;
  unsigned second = 0;
  for (int k = 0; k < 4; ++k) {
    first |= ((reg >> (7 - k)) & 1) << k;
    second |= ((reg >> (3 - k)) & 1) << k;
  }
  chMainCode.resize(static_cast<std::size_t>(len1));
  chMainCode.push_back(kHexDigits[first]);
  chMainCode.push_back(kHexDigits[second]);
  len1 += 2;
  len11 += 2;
}

void Plessey() {
  int hex = 0;
  for (int i = 0; i < len1; ++i) hex += HexValue(At(i)) >= 0 ? 1 : 0;
  // The check takes at most 64 hexadecimal characters; longer data is not encoded.
  if (hex > kMaxPlesseyHex) return;
  if (nCheck == 0) generateCRCCheck();
  WritePattern("52522552", kNarrowWideGlyphs);  // start: the bits 1, 1, 0, 1
  for (int i = 0; i <= len1; ++i) Ples(i);
  WritePattern("5525225252", kNarrowWideGlyphs);  // stop
  Vector(3527);
  if (nCheck == 0) {
    len1 -= 2;
    len11 -= 2;
  }
  if (human == 1) Humans1();
}

}  // namespace barcode::engine
