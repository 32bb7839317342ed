// The row encoders behind PcxEncodeScanLine, one per instruction set, for the tests and
// the benchmark: every one writes the same bytes.
#pragma once

#include <cstdint>
#include <span>

struct PcxRowEncoder {
  const char* name;
  int (*encode)(const uint8_t* in, uint8_t* out, int length);
  bool runnable;  // this processor has the instructions it needs
};

// Every encoder built into the program, the portable one first. PcxEncodeScanLine uses the
// last runnable one.
std::span<const PcxRowEncoder> PcxRowEncoders();
