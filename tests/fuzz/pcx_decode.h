// PCX run-length decoding for the fuzz targets that check PCX code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fuzzpcx {

// The bytes the code stands for: a byte of 0xC0 or more counts (its low six bits) the byte
// after it, any other byte stands for itself. Nothing when a count byte ends the code.
inline std::optional<std::string> PcxDecode(const uint8_t* code, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (code[i] >= 0xC0) {
      if (i + 1 == n) return std::nullopt;
      out.append(code[i] & 0x3F, static_cast<char>(code[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(code[i]);
    }
  }
  return out;
}

}  // namespace fuzzpcx
