// ZPL II compressed hex rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The last row sent in the current graphic, as raster bytes (equal bytes give equal hex).
struct ZebraPrevRow {
  std::vector<uint8_t> row;
  bool valid = false;  // false at the start of a graphic: the first row is never a repeat
};

// Most bytes the encoding of a row of length bytes can take: two hex digits for each of
// its first length - 1 bytes (a run never takes more than its digits), at least 1 for ":".
inline int ZebraEncodedMax(int length) {
  return length > 1 ? 2 * (length - 1) : 1;
}

// Encodes the first length - 1 bytes of a row as ZPL compressed hex into out, which holds
// ZebraEncodedMax(length) bytes. Returns the number of bytes written (1 for a ":" repeat
// of the previous row).
int ZebraEncodeScanLine(const uint8_t* row, uint8_t* out, int length, ZebraPrevRow& prev);
// The same, appended to a string.
int ZebraEncodeScanLine(const uint8_t* row, std::string& out, int length, ZebraPrevRow& prev);
