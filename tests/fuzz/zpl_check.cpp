// ZPL II graphic check. The data of "~DGname,total,bytes-per-row," is hexadecimal, two digits
// a byte, compressed the ZPL II way: a count letter G-Y (1-19) or g-z (20-400, in steps of
// 20) before a digit repeats it, "," fills the rest of the row with 0 and "!" with F, and ":"
// at the start of a row repeats the row before. The data ends at the first other character.
#include "zpl_check.h"

#include <cctype>
#include <cstdint>

namespace fuzzcheck {

namespace {

bool Number(std::string_view s, size_t& pos, uint64_t& value) {
  const size_t start = pos;
  value = 0;
  while (pos < s.size() && isdigit(static_cast<unsigned char>(s[pos])) && pos - start < 18)
    value = value * 10 + static_cast<uint64_t>(s[pos++] - '0');
  return pos > start;
}

std::string Graphic(std::string_view s, size_t& pos) {
  const size_t name_end = s.find(',', pos);
  if (name_end == std::string_view::npos) return "a ~DG command without its sizes";
  pos = name_end + 1;
  uint64_t total = 0, row_bytes = 0;
  if (!Number(s, pos, total) || pos >= s.size() || s[pos++] != ',' ||
      !Number(s, pos, row_bytes) || pos >= s.size() || s[pos++] != ',')
    return "a ~DG command whose sizes do not parse";
  const uint64_t want = 2 * total, row = 2 * row_bytes;
  uint64_t digits = 0, count = 0;
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c >= 'G' && c <= 'Y') {
      count += static_cast<uint64_t>(c - 'F');
      continue;
    }
    if (c >= 'g' && c <= 'z') {
      count += 20 * static_cast<uint64_t>(c - 'f');
      continue;
    }
    const bool hex = isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    if (!hex && c != ',' && c != '!' && c != ':') break;
    if (!hex && count != 0) return "a count letter before a fill or repeat character";
    if (hex) {
      digits += count != 0 ? count : 1;
      count = 0;
    } else if (row == 0) {
      return std::string("a '") + c + "' in a graphic whose rows have no bytes";
    } else if (c == ':') {
      if (digits % row != 0) return "a row repeat ':' inside a row";
      digits += row;
    } else {
      digits += row - digits % row;
    }
    if (digits > want)
      return "a graphic announced as " + std::to_string(total) + " bytes carries more";
  }
  if (count != 0) return "a count letter at the end of the graphic data";
  if (digits != want)
    return "a graphic announced as " + std::to_string(total) + " bytes carries " +
           std::to_string(digits / 2) + (digits % 2 != 0 ? " and a half" : "");
  return "";
}

}  // namespace

std::string CheckZplGraphics(std::string_view stream) {
  for (size_t pos = stream.find("~DG"); pos != std::string_view::npos;
       pos = stream.find("~DG", pos)) {
    pos += 3;
    std::string fault = Graphic(stream, pos);
    if (!fault.empty()) return fault;
  }
  return "";
}

}  // namespace fuzzcheck
