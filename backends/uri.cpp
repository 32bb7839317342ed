/*
 * Converts text to and from percent escapes and splits a URI's option text into name and value
 * pairs. Options are cut at the raw separators before their values are decoded, so an escaped
 * "%2B" or "%26" stays inside its value. Failures write to *error unchecked, so it must not be
 * null.
 */
#include "uri.h"

#include <cstring>

#include "status.h"

namespace backend {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool KeptAsIs(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminating NUL, so zero is ruled out first.
  return c != 0 && std::strchr("-._~", c) != nullptr;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text, std::string* error) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // i is below the size, so the subtraction cannot wrap; "%4" at the end leaves 2.
    if (text.size() - i < 3) {
      *error = "the escape \"" + std::string(text.substr(i, 3)) + "\" is cut short";
      return std::nullopt;
    }
    const int hi = HexValue(text[i + 1]);
    const int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) {
      *error = "\"" + std::string(text.substr(i, 3)) + "\" is not a valid escape";
      return std::nullopt;
    }
    // "%2B" gives 2 * 16 + 11 = 43, a "+".
    const char byte = static_cast<char>(hi * 16 + lo);
    if (byte == '\0') {
      *error = "the escape %00 is not allowed";
      return std::nullopt;
    }
    out += byte;
    i += 2;
  }
  return out;
}

std::string PercentEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A negative char would shift to a negative index into kHex.
    const unsigned char u = static_cast<unsigned char>(c);
    if (KeptAsIs(u)) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::optional<std::vector<UriOption>> ParseUriOptions(std::string_view query, std::string* error) {
  std::vector<UriOption> options;
  while (!query.empty()) {
    const size_t end = query.find_first_of("+&");
    const std::string_view item = query.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the loop would never end.
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (item.empty()) continue;
    // Only the first "=" splits: "a=b=c" has the value "b=c".
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      *error = "the option \"" + ForMessage(item) + "\" is not of the form name=value";
      return std::nullopt;
    }
    std::string why;
    const auto value = PercentDecode(item.substr(eq + 1), &why);
    if (!value) {
      *error = "the option \"" + ForMessage(item.substr(0, eq)) + "\": " + why;
      return std::nullopt;
    }
    // The name stays undecoded, and repeated names are all kept in order.
    options.push_back({std::string(item.substr(0, eq)), *value});
  }
  return options;
}

}  // namespace backend
