// Whole-row byte steps shared by the row encoders: inversion and runs of equal bytes, a
// 64-bit word at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// out[i] = ~in[i] for n bytes (in and out may be the same).
inline void InvertBytes(const uint8_t* in, uint8_t* out, size_t n) {
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    uint64_t w;
    memcpy(&w, in + i, sizeof w);
    w = ~w;
    memcpy(out + i, &w, sizeof w);
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(~in[i]);
}

// The number of bytes from row[i] on, before row[end], that equal fill.
inline size_t ByteRun(const uint8_t* row, size_t i, size_t end, uint8_t fill) {
  const size_t start = i;
  const uint64_t word = 0x0101010101010101ull * fill;
  while (end - i >= 8) {
    uint64_t w;
    memcpy(&w, row + i, sizeof w);
    if (w != word) break;
    i += 8;
  }
  while (i < end && row[i] == fill) ++i;
  return i - start;
}

// The index of the first byte of row[0, n) that is not 0, or n when all are.
inline size_t FirstNonZero(const uint8_t* row, size_t n) {
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    uint64_t w;
    memcpy(&w, row + i, sizeof w);
    if (w != 0) break;
  }
  while (i < n && row[i] == 0) ++i;
  return i;
}

// The index of the last byte of row[0, n) that is not 0; row[first] must not be 0.
inline size_t LastNonZero(const uint8_t* row, size_t first, size_t n) {
  size_t end = n;
  while (end - first >= 8) {
    uint64_t w;
    memcpy(&w, row + end - 8, sizeof w);
    if (w != 0) break;
    end -= 8;
  }
  while (row[end - 1] == 0) --end;
  return end - 1;
}
