// Code 39 (no check character) and Code 93 (check characters C and K).
#include <string_view>

#include "engine_state.h"

namespace barcode::engine {

namespace {

// Code 39: nine elements from the first bar (1 wide) and the narrow gap after them.
struct Code39Char {
  char c;
  const char* pattern;
};
constexpr Code39Char kCode39[] = {
    {'0', "0001101000"}, {'1', "1001000010"}, {'2', "0011000010"}, {'3', "1011000000"},
    {'4', "0001100010"}, {'5', "1001100000"}, {'6', "0011100000"}, {'7', "0001001010"},
    {'8', "1001001000"}, {'9', "0011001000"}, {'A', "1000010010"}, {'B', "0010010010"},
    {'C', "1010010000"}, {'D', "0000110010"}, {'E', "1000110000"}, {'F', "0010110000"},
    {'G', "0000011010"}, {'H', "1000011000"}, {'I', "0010011000"}, {'J', "0000111000"},
    {'K', "1000000110"}, {'L', "0010000110"}, {'M', "1010000100"}, {'N', "0000100110"},
    {'O', "1000100100"}, {'P', "0010100100"}, {'Q', "0000001110"}, {'R', "1000001100"},
    {'S', "0010001100"}, {'T', "0000101100"}, {'U', "1100000010"}, {'V', "0110000010"},
    {'W', "1110000000"}, {'X', "0100100010"}, {'Y', "1100100000"}, {'Z', "0110100000"},
    {'-', "0100001010"}, {'.', "1100001000"}, {' ', "0110001000"}, {'*', "0100101000"},
    {'$', "0101010000"}, {'/', "0101000100"}, {'+', "0100010100"}, {'%', "0001010100"},
};

void C39Char(unsigned char c) {
  for (const Code39Char& ch : kCode39) {
    if (static_cast<unsigned char>(ch.c) == c) {
      Maker(ch.pattern);
      return;
    }
  }
}

void C39(int position) {
  C39Char(At(position));
}

// Code 93: the six widths of the values 0 to 46 (three bars, three spaces).
constexpr const char* kCode93[47] = {
    "131112", "111213", "111312", "111411", "121113", "121212", "121311", "111114",
    "131211", "141111", "211113", "211212", "211311", "221112", "221211", "231111",
    "112113", "112212", "112311", "122112", "132111", "111123", "111222", "111321",
    "121122", "131121", "212112", "212211", "211122", "211221", "221121", "222111",
    "112122", "112221", "122121", "123111", "121131", "311112", "311211", "321111",
    "112131", "113121", "211131", "121221", "312111", "311121", "122211"};
constexpr std::string_view kCode93Start = "111141";
constexpr std::string_view kCode93Stop = "1111411";
constexpr std::string_view kCode93Symbols = "-. $/+%";
// The shift characters ($), (%), (/) and (+) as data bytes.
constexpr unsigned char kCode93Shift[4] = {0xA2, 0xB0, 0xD6, 0xAD};

// Code 93 value of a data byte, or -1 when it has none.
int Value93(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (const auto p = kCode93Symbols.find(static_cast<char>(c));
      c != 0 && p != std::string_view::npos)
    return 36 + static_cast<int>(p);
  for (int k = 0; k < 4; ++k)
    if (kCode93Shift[k] == c) return 43 + k;
  return -1;
}

unsigned char Char93(int value) {
  if (value < 10) return static_cast<unsigned char>('0' + value);
  if (value < 36) return static_cast<unsigned char>('A' + value - 10);
  if (value < 43)
    return static_cast<unsigned char>(kCode93Symbols[static_cast<std::size_t>(value - 36)]);
  return kCode93Shift[value - 43];
}

// Appends one check character. Bytes without a Code 93 value are not drawn, so they take
// no weight and add nothing.
void Check93(int most) {
  int sum = 0;
  int weight = 1;
  for (int i = len1 - 1; i >= 0; --i) {
    const int v = Value93(At(i));
    if (v < 0) continue;
    sum += weight * v;
    weight = weight == most ? 1 : weight + 1;
  }
  Put(len1, Char93(sum % 47));
  ++len1;
}

// A byte without a Code 93 value draws nothing. That includes the *, whose start and stop
// pattern inside the data would end the symbol for a scanner there; like every character
// that Code 93 cannot encode it is left out of the bars and the checks and stays in the
// human-readable row.
void Code93(int position) {
  const int v = Value93(At(position));
  if (v >= 0) Maker2(kCode93[v]);
}

}  // namespace

void ThirtyNine() {
  SeeFancyChars();
  PadEnd(8);
  C39Char('*');
  for (int i = 0; i < len1; ++i) C39(i);
  C39Char('*');
  PadEnd(8);
  Vector(7055);
  PadEnd(8);
  if (human == 1) Humans1();
}

void NinetyThree() {
  PadEnd(8);
  chMainCode.resize(static_cast<std::size_t>(len1));
  Check93(20);
  Check93(15);
  Maker2(kCode93Start);
  for (int i = 0; i < len1; ++i) Code93(i);
  Maker2(kCode93Stop);
  PadEnd(8);
  Vector(3527);
  PadEnd(8);
  len1 -= 2;
  if (human == 1) Humans1();
}

}  // namespace barcode::engine
