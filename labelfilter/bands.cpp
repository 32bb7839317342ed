#include "bands.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "output.h"
#include "rowbytes.h"

void ForEachBand(uint8_t* buffer, int32_t bytes_per_row, int32_t rows,
                 const std::function<bool(uint8_t* into)>& next_row,
                 const std::function<void(const Band&, const uint8_t* band_rows)>& send,
                 const std::function<void(uint8_t* row)>& scanned) {
  const size_t width = static_cast<size_t>(bytes_per_row);
  int32_t open_rows = 0;  // rows of the open band, at the start of the buffer
  int32_t first_row = 0;
  int32_t first_col = bytes_per_row, last_col = 0;
  for (int32_t r = 0; r < rows; ++r) {
    // The row goes right after the open band's rows; a row without ink is not kept, and the
    // next row takes its place.
    uint8_t* row = buffer + static_cast<size_t>(open_rows) * width;
    const bool read = next_row(row);
    const size_t first = read ? FirstNonZero(row, width) : width;
    if (first < width) {
      first_col = std::min(first_col, static_cast<int32_t>(first));
      last_col = std::max(last_col, static_cast<int32_t>(LastNonZero(row, first, width)));
      if (scanned) scanned(row);
      if (open_rows == 0) first_row = r;
      ++open_rows;
      continue;
    }
    if (open_rows > 0) {
      send(Band{first_row, first_row + open_rows - 1, first_col, last_col}, buffer);
      open_rows = 0;
      first_col = bytes_per_row;
      last_col = 0;
    }
    if (!read) return;  // the rest of the image is white
  }
  if (open_rows > 0) send(Band{first_row, rows - 1, first_col, last_col}, buffer);
}

void SendBand(const char* header_format, const uint8_t* band_rows, int32_t bytes_per_row,
              const Band& band) {
  fputs("DEBUG: rastertokestrane, _sendBand() - BEGIN.\n", stderr);
  const int32_t n = band.lastCol - band.firstCol + 1;
  Emit(header_format, band.firstCol * 8, band.firstRow, n, band.lastRow - band.firstRow + 1);
  for (int32_t r = 0; r <= band.lastRow - band.firstRow; ++r) {
    EmitBytes(band_rows + static_cast<size_t>(r) * bytes_per_row + band.firstCol,
              static_cast<size_t>(n));
  }
  Emit("\r");
  fputs("DEBUG: rastertokestrane, _sendBand() - END.\n", stderr);
  FlushPrinter();
  fflush(stderr);
}
