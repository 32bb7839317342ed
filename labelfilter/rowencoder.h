// A row encoder that comes in several versions, one per processor feature set.
#pragma once

#include <atomic>
#include <cstdint>

// The signature every version of a row encoder has: reads the row, writes its code to out,
// returns the bytes written.
using RowEncodeFn = int (*)(const uint8_t* row, uint8_t* out, int length);

// One version: its name (for tests and benchmarks) and its function.
struct RowEncoder {
  const char* name;
  RowEncodeFn encode;
};

// The last (fastest) of the versions that list() returns, chosen at the first call. An
// atomic with a constant initialiser rather than a static initialised by the call: that
// one's guard can throw, which would link the runtime's exception support into the program.
template <typename List>
RowEncodeFn ChosenRowEncoder(std::atomic<RowEncodeFn>& chosen, List list) {
  RowEncodeFn encode = chosen.load(std::memory_order_relaxed);
  if (encode == nullptr) {
    encode = list().back().encode;
    chosen.store(encode, std::memory_order_relaxed);
  }
  return encode;
}
