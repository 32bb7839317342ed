// Reads the fixed-size settings that lead a fuzz input. Past the end of the input every
// field reads as 0, so that any input is valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fuzzinput {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return static_cast<uint8_t>(Unsigned(1)); }
  int16_t Int16() { return static_cast<int16_t>(Unsigned(2)); }
  int32_t Int32() { return static_cast<int32_t>(Unsigned(4)); }
  // Everything not read yet.
  std::string_view Rest() {
    return {reinterpret_cast<const char*>(data_ + pos_), size_ - pos_};
  }

 private:
  // n bytes, little-endian.
  uint32_t Unsigned(size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      if (pos_ < size_) v |= static_cast<uint32_t>(data_[pos_++]) << (8 * i);
    }
    return v;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzzinput
