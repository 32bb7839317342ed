// Codabar and DYNIX library Codabar, and the narrow/wide pattern writers that Code 39
// uses.
#include <algorithm>

#include "engine_state.h"

namespace barcode::engine {

namespace {

// Characters and their seven elements (bar, space, bar, space, bar, space, bar): 1 wide.
struct CodabarChar {
  char c;
  const char* elements;
};
constexpr CodabarChar kCodabar[] = {
    {'0', "0000011"}, {'1', "0000110"}, {'2', "0001001"}, {'3', "1100000"}, {'4', "0010010"},
    {'5', "1000010"}, {'6', "0100001"}, {'7', "0100100"}, {'8', "0110000"}, {'9', "1001000"},
    {'-', "0001100"}, {'$', "0011000"}, {':', "1000101"}, {'/', "1010001"}, {'.', "1010100"},
    {'+', "0010101"}, {'A', "0011010"}, {'B', "0101001"}, {'C', "0001011"}, {'D', "0001110"},
};

const char* CodabarElements(unsigned char c) {
  // T, N, * and E are the alternative names of the start and stop characters.
  switch (c) {
    case 'T':
      c = 'A';
      break;
    case 'N':
      c = 'B';
      break;
    case '*':
      c = 'C';
      break;
    case 'E':
      c = 'D';
      break;
    default:
      break;
  }
  for (const CodabarChar& ch : kCodabar)
    if (static_cast<unsigned char>(ch.c) == c) return ch.elements;
  return nullptr;
}

// The character at `position` and the narrow gap after it.
void Cod(int position) {
  if (const char* e = CodabarElements(At(position)))
    WritePattern(NarrowWide(e, '5'), kNarrowWideGlyphs);
  WritePattern("2", kNarrowWideGlyphs, false);
}

}  // namespace

void DynixCheckDigit() {
  int sum = 0;
  int place = 0;
  for (int i = 0; i < len1; ++i) {
    const int c = At(i);
    if (c == ' ') continue;
    if (place % 2 == 1) {
      sum += c - 0x30;
    } else {
      sum += (2 * (c - 0x30)) % 10 + (c >= 0x35 ? 1 : 0);
    }
    ++place;
  }
  const int r = sum % 10;
  chMainCode.resize(static_cast<std::size_t>(len1));
  Put(len1, static_cast<unsigned char>(0x30 + (r > 0 ? 10 - r : r)));
  ++len1;
}

// Human-readable text of DYNIX Codabar. Data without blanks is grouped as 1, 4 and 8
// characters and the check digit, with two blanks between the groups; data with blanks
// keeps its own grouping and is followed by two blanks and the check digit.
void DynixRemodel() {
  // Drop the start and stop characters: the data and the check digit remain.
  std::string text = chMainCode.substr(1, static_cast<std::size_t>(std::max(0, len1 - 2)));
  const std::string data = text.substr(0, text.empty() ? 0 : text.size() - 1);
  const char check = text.empty() ? '\0' : text.back();
  std::string out;
  const auto group = [&out](std::string_view g) {
    if (g.empty()) return;
    if (!out.empty()) out += "  ";
    out += g;
  };
  if (chMainCode2.find(' ') == std::string::npos) {
    const std::string_view d = data;
    group(d.substr(0, 1));
    if (d.size() > 1) group(d.substr(1, 4));
    if (d.size() > 5) group(d.substr(5));
  } else {
    group(data);
  }
  if (check != '\0') group(std::string_view(&check, 1));
  chMainCode = out;
  len1 = static_cast<int>(out.size());
}

void Codabar() {
  if (nCheck == 0) {
    // DYNIX: positions past the end of shorter data are absent.
    len1 = std::min(len1, DataLength());
  }
  const std::string saved = chMainCode;
  const int saved_len = len1;
  if (nCheck == 0) {
    DynixCheckDigit();
    chMainCode.insert(chMainCode.begin(), 'A');
    Put(len1 + 1, 'B');
    len1 += 2;
  }
  for (int i = 0; i < len1; ++i) Cod(i);
  Vector(7055);
  if (nCheck == 0) DynixRemodel();
  if (human == 1) Humans1();
  chMainCode = saved;
  if (nCheck == 0) len1 = saved_len;
}

void PadEnd(int n) {
  Glyphs(0x80, n);
}

void Maker(std::string_view pattern) {
  WritePattern(NarrowWide(pattern, ratio == 5 ? '5' : '4'), kNarrowWideGlyphs);
}

}  // namespace barcode::engine
