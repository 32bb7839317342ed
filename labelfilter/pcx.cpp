// PCX writer of labelfilter.
#include "pcx.h"

#include <algorithm>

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

int PcxEncodeScanLine(const uint8_t* in, uint8_t* out, int length) {
  uint8_t* const start = out;
  const size_t end = length > 0 ? static_cast<size_t>(length) : 0;
  size_t i = 0;
  while (i < end) {
    const uint8_t raw = in[i];
    const uint8_t b = static_cast<uint8_t>(~raw);
    if (i + 1 < end && in[i + 1] == raw) {
      // A run of at most 63 equal bytes (equal before inversion, equal after).
      const size_t n = ByteRun(in, i, std::min(end, i + 63), raw);
      *out++ = static_cast<uint8_t>(0xC0 + n);
      *out++ = b;
      i += n;
    } else {
      // A single byte stands alone below 0x40, else as a run of one.
      if (b > 0x3F) *out++ = 0xC1;
      *out++ = b;
      ++i;
    }
  }
  return static_cast<int>(out - start);
}
