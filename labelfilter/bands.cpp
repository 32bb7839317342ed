#include "bands.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "labelfilter.h"
#include "output.h"
#include "rowbytes.h"

void ForEachBand(uint8_t* image, int32_t bytes_per_row, int32_t rows,
                 const std::function<void(const Band&)>& send,
                 const std::function<void(uint8_t* row)>& scanned) {
  bool open = false;
  int32_t first_row = 0, last_row = 0;
  int32_t first_col = bytes_per_row, last_col = 0;
  for (int32_t r = 0; r < rows; ++r) {
    CheckCancel();
    uint8_t* row = image + static_cast<size_t>(r) * bytes_per_row;
    const size_t width = static_cast<size_t>(bytes_per_row);
    const size_t first = FirstNonZero(row, width);
    const bool ink = first < width;
    if (ink) {
      first_col = std::min(first_col, static_cast<int32_t>(first));
      last_col = std::max(last_col, static_cast<int32_t>(LastNonZero(row, first, width)));
    }
    if (scanned) scanned(row);
    if (!ink) {
      if (open) {
        send(Band{first_row, last_row, first_col, last_col});
        open = false;
        first_col = bytes_per_row;
        last_col = 0;
      }
    } else if (!open) {
      open = true;
      first_row = last_row = r;
    } else {
      last_row = r;
    }
  }
  if (open) send(Band{first_row, rows - 1, first_col, last_col});
}

void SendBand(const char* header_format, const uint8_t* image, int32_t bytes_per_row,
              const Band& band) {
  fputs("DEBUG: rastertokestrane, _sendBand() - BEGIN.\n", stderr);
  const int32_t n = band.lastCol - band.firstCol + 1;
  Emit(header_format, band.firstCol * 8, band.firstRow, n, band.lastRow - band.firstRow + 1);
  for (int32_t r = band.firstRow; r <= band.lastRow; ++r) {
    EmitBytes(image + static_cast<size_t>(r) * bytes_per_row + band.firstCol,
              static_cast<size_t>(n));
  }
  Emit("\r");
  fputs("DEBUG: rastertokestrane, _sendBand() - END.\n", stderr);
  FlushPrinter();
  fflush(stderr);
}
