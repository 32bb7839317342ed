// ZPL II compressed hex rows.
#pragma once

#include <cstdint>
#include <string>

// The hex text of the last row sent in the current graphic.
struct ZebraPrevRow {
  std::string hex;
  bool valid = false;  // false at the start of a graphic: the first row is never a repeat
};

// Encodes the first length - 1 bytes of a row as ZPL compressed hex, appending to out.
// Returns the number of bytes appended (1 for a ":" repeat of the previous row).
int ZebraEncodeScanLine(const uint8_t* row, std::string& out, int length, ZebraPrevRow& prev);
