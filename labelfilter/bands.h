// Band finder shared by the EZPL (model 44) and TSPL page images: the image is sent as
// bands, each a run of rows with ink between the leftmost and rightmost byte columns that any
// of its rows inks.
#pragma once

#include <cstdint>
#include <functional>

// One band of the image: rows firstRow..lastRow, byte columns firstCol..lastCol.
struct Band {
  int32_t firstRow;
  int32_t lastRow;
  int32_t firstCol;
  int32_t lastCol;
};

// Finds the bands of an image of `rows` rows of bytes_per_row bytes (a nonzero byte has ink)
// whose rows next_row delivers from the top, one per call into the place it is given (false:
// the image ends there, and the rest of it is white). The rows go into `buffer`, room for
// the whole image, where the rows of the band being collected lie one after the other from
// its start: only they are kept, and only their part of the buffer is touched. A row with
// ink is handed to `scanned` (when given) once it has been looked at, and may be changed in
// place. A band is handed to `send`, with the bytes of its rows, as soon as the first row
// without ink after it has been read, or after the last row.
void ForEachBand(uint8_t* buffer, int32_t bytes_per_row, int32_t rows,
                 const std::function<bool(uint8_t* into)>& next_row,
                 const std::function<void(const Band&, const uint8_t* band_rows)>& send,
                 const std::function<void(uint8_t* row)>& scanned = nullptr);

// Writes one band: the header made from header_format with the band's left edge in dots,
// its first row, its width in bytes and its row count, then those bytes of each of its
// rows (band_rows: the band's rows of bytes_per_row bytes, one after the other), then CR;
// flushes the printer stream.
void SendBand(const char* header_format, const uint8_t* band_rows, int32_t bytes_per_row,
              const Band& band);
