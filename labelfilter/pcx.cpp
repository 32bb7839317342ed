// PCX writer of labelfilter.
#include "pcx.h"

#include "output.h"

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
  int written = 0;
  int i = 0;
  while (i < length) {
    const uint8_t b = static_cast<uint8_t>(~in[i]);
    int n = 1;
    while (n < 63 && i + n < length && static_cast<uint8_t>(~in[i + n]) == b) ++n;
    if (n == 1 && b <= 0x3F) {
      out[written++] = b;
    } else {
      out[written++] = static_cast<uint8_t>(0xC0 + n);
      out[written++] = b;
    }
    i += n;
  }
  return written;
}
