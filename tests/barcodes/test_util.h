// Helpers of the barcode engine tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "barcode_engine.h"

namespace barcode_test {

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Hexadecimal dump of bytes, for readable failure messages.
inline std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The first row of glyph text (up to, not including, its CR).
inline std::string FirstRow(const std::string& glyphs) {
  return glyphs.substr(0, glyphs.find('\r'));
}

// Rows ended by CR, and what follows the last CR.
inline std::vector<std::string> Rows(const std::string& glyphs, std::string* tail = nullptr) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t cr; (cr = glyphs.find('\r', start)) != std::string::npos; start = cr + 1)
    rows.push_back(glyphs.substr(start, cr - start));
  if (tail != nullptr) *tail = glyphs.substr(start);
  return rows;
}

// Signed element widths of a glyph row through CreateWidthString: bars positive, spaces
// negative; adjacent elements of the same colour are merged.
inline std::vector<int> Elements(const std::string& row) {
  const std::string w = barcode::CreateWidthString(row.c_str());
  std::vector<int> out;
  for (unsigned char c : w) {
    int v = c <= 5 ? c : (c >= 251 ? static_cast<int>(c) - 256 : 0);
    if (v == 0) continue;
    if (!out.empty() && ((out.back() > 0) == (v > 0)))
      out.back() += v;
    else
      out.push_back(v);
  }
  return out;
}

inline std::string Encode(barcode::Method m, const std::string& data, int size = 100,
                          int height = 26, int hu = 0) {
  return barcode::Encode(m, data.c_str(), size, height, 0, hu);
}

}  // namespace barcode_test
