// What a status line may show of outside text: valid UTF-8 without control characters or
// characters that turn the direction of the text after them.
#pragma once

#include <string_view>

namespace backend_test {

// True when `text` is valid UTF-8 (no stray byte, overlong form, surrogate or code point
// past U+10FFFF) without C0 or C1 control characters, DEL, or the bidirectional marks,
// embeddings, overrides and isolates (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
inline bool SafeText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    const size_t n = lead < 0x80                   ? 1
                     : lead >= 0xc2 && lead <= 0xdf ? 2
                     : lead >= 0xe0 && lead <= 0xef ? 3
                     : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                    : 0;
    if (n == 0 || i + n > text.size()) return false;
    char32_t c = n == 1 ? lead : lead & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
      if ((byte(k) & 0xc0) != 0x80) return false;
      c = c << 6 | (byte(k) & 0x3f);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
    const bool direction =
        c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
    if (direction) return false;
    i += n;
  }
  return true;
}

}  // namespace backend_test
