// PCX writer shared by the DPL, SATO and CPCL images: the 128-byte header and the
// inverting run-length row encoder.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rowencoder.h"

// Writes the 128-byte PCX header (1 bit per pixel, 203 dpi) to the printer stream. xmax
// and ymax are the last column and row.
void PCXHeader(int16_t xmax, int16_t ymax, int16_t bytes_per_line);

// Encodes one row of `length` bytes, inverted (0 for a black dot), into `out`, which must
// hold at least PcxEncodedMax(length) bytes. Returns the number of bytes written.
int PcxEncodeScanLine(const uint8_t* in, uint8_t* out, int length);

// The ways of coding a row (same signature, same result) that this processor can run, the
// portable one first; PcxEncodeScanLine uses the last.
std::vector<RowEncoder> PcxRowEncoders();

// Largest width and height of a picture: the header keeps the last column and row in 16 bits.
inline constexpr int32_t kMaxPcxDots = 65536;

// Worst case of the encoder: every byte written as a pair.
inline int PcxEncodedMax(int length) {
  return length > 0 ? 2 * length : 0;
}

// Entry b is b with its eight bits in reverse order.
extern const std::array<uint8_t, 256> BitReverseTable;
