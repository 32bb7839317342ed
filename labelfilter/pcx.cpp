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

void PCXHeader(int16_t xmax, int16_t ymax, int16_t bytes_per_line, FILE* stream) {
  FILE* out = stream != nullptr ? stream : PrinterOut();
  PutByte(0x0A, out);  // manufacturer
  PutByte(5, out);     // version
  PutByte(1, out);     // run-length encoding
  PutByte(1, out);     // bits per pixel
  PutWord(0, out);     // Xmin
  PutWord(0, out);     // Ymin
  PutWord(static_cast<uint16_t>(xmax), out);
  PutWord(static_cast<uint16_t>(ymax), out);
  PutWord(203, out);   // horizontal resolution
  PutWord(203, out);   // vertical resolution
  PutByte(0xFF, out);  // palette: white, then black
  PutByte(0xFF, out);
  PutByte(0xFF, out);
  for (int i = 0; i < 45; ++i) PutByte(0, out);
  PutByte(0, out);  // reserved
  PutByte(1, out);  // colour planes
  PutWord(static_cast<uint16_t>(bytes_per_line), out);
  PutWord(1, out);  // palette information
  PutWord(0, out);
  PutWord(0, out);
  for (int i = 0; i < 54; ++i) PutByte(0, out);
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
