// PCX writer of labelfilter.
#include "pcx.h"

#include <algorithm>
#include <cstring>

#include "output.h"
#include "rowbytes.h"

namespace {

constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
      if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    }
    table[b] = r;
  }
  return table;
}

}  // namespace

const std::array<uint8_t, 256> BitReverseTable = MakeReverseTable();

void PCXHeader(int16_t xmax, int16_t ymax, int16_t bytes_per_line) {
  PutByte(0x0A);  // manufacturer
  PutByte(5);     // version
  PutByte(1);     // run-length encoding
  PutByte(1);     // bits per pixel
  PutWord(0);     // Xmin
  PutWord(0);     // Ymin
  PutWord(static_cast<uint16_t>(xmax));
  PutWord(static_cast<uint16_t>(ymax));
  PutWord(203);   // horizontal resolution
  PutWord(203);   // vertical resolution
  PutByte(0xFF);  // palette: white, then black
  PutByte(0xFF);
  PutByte(0xFF);
  for (int i = 0; i < 45; ++i) PutByte(0);
  PutByte(0);  // reserved
  PutByte(1);  // colour planes
  PutWord(static_cast<uint16_t>(bytes_per_line));
  PutWord(1);  // palette information
  PutWord(0);
  PutWord(0);
  for (int i = 0; i < 54; ++i) PutByte(0);
}

namespace {

// One byte that is not part of a run, inverted: alone below 0x40, else as a run of one.
// Writes two bytes and keeps one of them when it stands alone.
inline uint8_t* PutSingle(uint8_t* out, uint8_t raw) {
  const uint8_t b = static_cast<uint8_t>(~raw);
  const bool pair = b > 0x3F;
  out[0] = pair ? 0xC1 : b;
  out[1] = b;
  return out + 1 + (pair ? 1 : 0);
}

}  // namespace

int PcxEncodeScanLine(const uint8_t* in, uint8_t* out, int length) {
  uint8_t* const start = out;
  const size_t end = length > 0 ? static_cast<size_t>(length) : 0;
  size_t i = 0;
  while (i < end) {
    if (end - i >= 9) {
      // Bytes that differ from the byte after them are singles, found 8 at a time: byte k
      // of a ^ b is 0 where byte i + k equals byte i + k + 1.
      uint64_t a, b;
      memcpy(&a, in + i, sizeof a);
      memcpy(&b, in + i + 1, sizeof b);
      const uint64_t x = a ^ b;
      const uint64_t zero = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
      const size_t singles = zero == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(zero)) / 8;
      for (size_t k = 0; k < singles; ++k) out = PutSingle(out, in[i + k]);
      i += singles;
      if (singles == 8) continue;
    } else if (i + 1 == end || in[i + 1] != in[i]) {
      out = PutSingle(out, in[i]);
      ++i;
      continue;
    }
    // A run of at most 63 equal bytes (equal before inversion, equal after).
    const uint8_t raw = in[i];
    const size_t n = ByteRun(in, i, std::min(end, i + 63), raw);
    *out++ = static_cast<uint8_t>(0xC0 + n);
    *out++ = static_cast<uint8_t>(~raw);
    i += n;
  }
  return static_cast<int>(out - start);
}
