// Intermec IPL run-length rows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rowencoder.h"

// Entry b: the number of leading 0 bits (zeroruns) or 1 bits (oneruns) of b, counted from
// its most significant bit.
extern const std::array<uint8_t, 256> zeroruns;
extern const std::array<uint8_t, 256> oneruns;

// Length of the run of 0 (1) bits of row that begins at bit s, at most up to bit e.
int32_t find0span(const uint8_t* row, int32_t s, int32_t e);
int32_t find1span(const uint8_t* row, int32_t s, int32_t e);

// Writes n as an IPL number (one or two bytes; numbers above 8191 as 8191, below 0 as 0)
// to out and returns the count of bytes written.
int getintermecvalue(uint8_t* out, int32_t n);

// Writes the row record of the first length - 1 bytes of row to out, which must hold
// IntermecEncodedMax(length) bytes; returns its length.
int IntermecEncodeScanLine(const uint8_t* row, uint8_t* out, int length);

// The ways of writing a row record (same signature, same result) that this processor can
// run, the portable one first; IntermecEncodeScanLine uses the last.
std::vector<RowEncoder> IntermecRowEncoders();

// Longest row record of a row of length bytes: "&", two bytes per run, '"'.
inline int IntermecEncodedMax(int length) {
  return 2 + 2 * (length > 1 ? (length - 1) * 8 + 1 : 1);
}
