// Band finder shared by the EZPL (model 44) and TSPL page images: the page buffer is sent
// as bands, each a run of rows with ink between the leftmost and rightmost byte columns
// that any of its rows inks.
#pragma once

#include <cstdint>
#include <functional>

// One band of the page buffer: rows first_row..last_row, byte columns first_col..last_col.
struct Band {
  int32_t firstRow;
  int32_t lastRow;
  int32_t firstCol;
  int32_t lastCol;
};

// Scans the page buffer (rows x bytes_per_row bytes, a nonzero byte has ink) from the top.
// For each row it calls CheckCancel(), looks for ink, then calls `scanned` (when given) on
// the row, which may change it in place. A band is handed to `send` as soon as the first
// blank row after it has been scanned, or after the last row; by then every row of the
// band has been through `scanned`.
void ForEachBand(uint8_t* image, int32_t bytes_per_row, int32_t rows,
                 const std::function<void(const Band&)>& send,
                 const std::function<void(uint8_t* row)>& scanned = nullptr);

// Writes one band: the header made from header_format with the band's left edge in dots,
// its first row, its width in bytes and its row count, then those bytes of each of its
// rows as they stand in the page buffer, then CR; flushes the printer stream.
void SendBand(const char* header_format, const uint8_t* image, int32_t bytes_per_row,
              const Band& band);
