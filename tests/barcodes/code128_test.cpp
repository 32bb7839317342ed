// Code 128 (automatic and forced code sets), GS1-128 and EAN128Encode.
#include <gtest/gtest.h>

#include <vector>

#include "engine_state.h"
#include "test_util.h"

namespace {

using barcode::Method;
using barcode_test::Bytes;
using barcode_test::Encode;
using barcode_test::FirstRow;
using barcode_test::Rows;

// Symbol values of the Code 128 standard.
constexpr int kCodeC = 99, kCodeB = 100, kCodeA = 101, kFNC1 = 102, kStartA = 103, kStartB = 104,
              kStartC = 105;

// Bar and space widths of the values 0 to 105, from the symbol table of the Code 128
// standard (ISO/IEC 15417), used here to read rows back.
const char* const kTable[106] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232"};

// Reads a glyph row back into symbol values (start to check character); -1 marks a
// group of widths that is no symbol character. Checks the quiet zones and the stop.
std::vector<int> Decode(const std::string& row) {
  // The ';' glyph is a one-unit space, so seven of them form the quiet zone at each end. A row
  // shorter than seven glyphs would make the size subtraction on the next line wrap around, and
  // substr would then throw instead of returning a wrong result.
  EXPECT_EQ(row.substr(0, 7), std::string(7, ';'));
  EXPECT_EQ(row.substr(row.size() - 7), std::string(7, ';'));
  // Neighbouring glyphs of one colour are merged here: bars come back as positive widths, spaces
  // as negative ones. The seven quiet-zone glyphs therefore arrive as one element of -7, which is
  // checked further down.
  const auto e = barcode_test::Elements(row);
  std::string w;
  // The first and last elements are the quiet zones and stay out of the width string. Each
  // remaining width becomes one digit, so a group of six can be compared directly with an entry of
  // kTable.
  for (std::size_t i = 1; i + 1 < e.size(); ++i) w += static_cast<char>('0' + std::abs(e[i]));
  EXPECT_EQ(e.front(), -7);
  EXPECT_EQ(e.back(), -7);
  // Each symbol character has six elements and the stop pattern has seven, so n characters give 6n
  // + 7 digits, which leaves remainder 1.
  EXPECT_EQ(w.size() % 6, 1u);
  EXPECT_EQ(w.substr(w.size() - 7), "2331112");
  std::vector<int> values;
  // The bound leaves out the seven digits of the stop. With two characters before it the string
  // has 19 digits: i takes 0 and 6, and at 12 the sum 12 + 7 is no longer below 19.
  for (std::size_t i = 0; i + 7 < w.size(); i += 6) {
    int v = -1;
    for (int k = 0; k < 106; ++k)
      if (w.compare(i, 6, kTable[k]) == 0) v = k;
    values.push_back(v);
  }
  return values;
}

// Appends the modulo-103 check value.
std::vector<int> WithCheck(std::vector<int> v) {
  // The start character has weight 1, the same as the first data character, so it enters the sum
  // before the weighted loop. For {105, 12, 34} the sum is 105 + 12 + 2 * 34 = 185, and 185 mod
  // 103 is 82, the check value of "1234". An empty vector gets check value 0.
  long sum = v.empty() ? 0 : v[0];
  for (std::size_t i = 1; i < v.size(); ++i) sum += static_cast<long>(i) * v[i];
  v.push_back(static_cast<int>(sum % 103));
  return v;
}

// Holds for characters from 0x20 to 0x7F: 'A' gives 33 and '5' gives 21. Control characters are
// written as plain numbers in the cases, because in set A they follow the printable ones (LF is 64
// + 10 = 74).
int B(char c) {
  return c - 32;
}  // set B value of a character

// Cases that spell out their check value also test the arithmetic of WithCheck's callers
// independently; the others take the check from WithCheck and concentrate on the choice of code
// sets.
struct SymbolCase {
  const char* what;
  Method method;
  const char* data;
  std::vector<int> values;  // start character to check character
};

// Each case encodes the data, reads the first bar row back into symbol values and compares the
// whole sequence, so a superfluous or absent code-set change shows up even where the symbol would
// still scan.
TEST(Code128, Symbols) {
  // A run of four digits is worth set C. If an odd run opens the data, its last digit goes to set
  // B ("12345" is 12, 34, then 5); inside the data its first digit does ("A12345" is 1, then 23,
  // 45). Value 100 means CODE B in sets A and C but FNC4 in set B, hence the two in a row for
  // "1234\\4A": the first switches, the second is FNC4. "\\n" is a two-character escape for the
  // encoder, while "\n" is a raw LF.
  const SymbolCase cases[] = {
      {"four digits: START C, check 82", Method::Code128, "1234", {kStartC, 12, 34, 82}},
      {"odd run at the start: last digit in set B, check 54",
       Method::Code128,
       "12345",
       {kStartC, 12, 34, kCodeB, B('5'), 54}},
      {"three digits stay in set B", Method::Code128, "123",
       WithCheck({kStartB, B('1'), B('2'), B('3')})},
      {"a run of four inside: CODE C and back, check 78",
       Method::Code128,
       "A1234B",
       {kStartB, B('A'), kCodeC, 12, 34, kCodeB, B('B'), 78}},
      {"letters only, check 1", Method::Code128, "ABC", {kStartB, 33, 34, 35, 1}},
      {"odd run inside: its first digit in set B", Method::Code128, "A12345",
       WithCheck({kStartB, B('A'), B('1'), kCodeC, 23, 45})},
      {"\\n in set B: CODE A, LF, CODE B; check 101",
       Method::Code128B,
       "A\\nB",
       {kStartB, B('A'), kCodeA, 74, kCodeB, B('B'), 101}},
      {"\\n in set A: the control character itself", Method::Code128A, "A\\nB",
       WithCheck({kStartA, B('A'), 74, B('B')})},
      {"two \\r escapes give two CRs", Method::Code128A, "\\r\\r", WithCheck({kStartA, 77, 77})},
      {"a raw TAB without its twin loses nothing", Method::Code128B, "A\tB",
       WithCheck({kStartB, B('A'), kCodeA, 73, kCodeB, B('B')})},
      {"two raw TABs stay two TABs", Method::Code128A, "\t\t", WithCheck({kStartA, 73, 73})},
      {"an escaped and a raw LF", Method::Code128B, "\\n\n",
       WithCheck({kStartB, kCodeA, 74, kCodeB, kCodeA, 74, kCodeB})},
      {"a control character from \\d in set A", Method::Code128A, "\\d004",
       WithCheck({kStartA, 68})},
      {"set A takes lower case as control characters", Method::Code128A, "a",
       WithCheck({kStartA, 65})},
      {"\\1 is FNC1", Method::Code128B, "\\1A", WithCheck({kStartB, kFNC1, B('A')})},
      // FNC4 (value 101 in set A, 100 in set B) keeps the code set: "A\4bc" once came out
      // as a switch to set A and two control characters.
      {"\\4 in set B is its FNC4", Method::Code128B, "A\\4bc",
       WithCheck({kStartB, B('A'), kCodeB, B('b'), B('c')})},
      {"\\4 in set A is its FNC4", Method::Code128A, "A\\4B",
       WithCheck({kStartA, B('A'), kCodeA, B('B')})},
      {"the byte 0xC6 is FNC4 of set B", Method::Code128, "a\xC6" "b",
       WithCheck({kStartB, B('a'), kCodeB, B('b')})},
      {"the byte 0xDD is FNC4 of set B", Method::Code128B, "a\xDD" "b",
       WithCheck({kStartB, B('a'), kCodeB, B('b')})},
      {"FNC4 after a set-C run: back to set B first", Method::Code128, "1234\\4A",
       WithCheck({kStartC, 12, 34, kCodeB, kCodeB, B('A')})},
      {"\\d065 is A", Method::Code128B, "\\d065", WithCheck({kStartB, B('A')})},
      {"other backslashes stay", Method::Code128B, "\\\\x",
       WithCheck({kStartB, B('\\'), B('\\'), B('x')})},
      {"a \\d escape without three characters stays", Method::Code128B, "\\d06",
       WithCheck({kStartB, B('\\'), B('d'), B('0'), B('6')})},
      {"a byte without a symbol character is left out", Method::Code128B, "A\xC3Z",
       WithCheck({kStartB, B('A'), B('Z')})},
      {"empty data: START B and its check", Method::Code128, "", WithCheck({kStartB})},
      {"GS1: fixed field 01, check 74",
       Method::EAN128,
       "(01)12345678901231",
       {kStartC, kFNC1, 1, 12, 34, 56, 78, 90, 12, 31, 74}},
      {"GS1: AI 10 joins the leading run; no separator after a fixed field", Method::EAN128,
       "(01)12345678901231(10)ABC123",
       WithCheck({kStartC, kFNC1, 1, 12, 34, 56, 78, 90, 12, 31, 10, kCodeB, B('A'), B('B'), B('C'),
                  B('1'), B('2'), B('3')})},
      {"GS1: FNC1 after a variable field", Method::EAN128, "(10)ABC(21)XYZ",
       WithCheck({kStartB, kFNC1, B('1'), B('0'), B('A'), B('B'), B('C'), kFNC1, B('2'), B('1'),
                  B('X'), B('Y'), B('Z')})},
      {"GS1: set changes around the separator", Method::EAN128, "(10)1234(21)5678",
       WithCheck({kStartC, kFNC1, 10, 12, 34, kCodeB, kFNC1, kCodeC, 21, 56, 78})},
      {"GS1: blanks are not encoded",
       Method::EAN128,
       "(01) 1234567890 1231",
       {kStartC, kFNC1, 1, 12, 34, 56, 78, 90, 12, 31, 74}},
      {"GS1: a variable field of its maximum length gets no separator", Method::EAN128,
       "(10)ABCDEFGHIJKLMNOPQRST(21)X",
       WithCheck({kStartB, kFNC1, B('1'), B('0'), 33, 34, 35, 36, 37, 38, 39,     40,     41,    42,
                  43,      44,    45,     46,     47, 48, 49, 50, 51, 52, B('2'), B('1'), B('X')})},
  };
  for (const SymbolCase& c : cases) {
    const std::string g = Encode(c.method, c.data);
    // Comparing the decoded vector covers start character, data and check character in one step; a
    // -1 in the printed result points at the group of widths that matched nothing.
    EXPECT_EQ(Decode(FirstRow(g)), c.values) << c.what;
    EXPECT_EQ(Rows(g).size(), 3u) << c.what;
  }
}

// With hu set to 1 the text after the last CR is the human-readable row. It starts with six ';' as
// an indent, and control characters do not appear in it although they are in the bars.
TEST(Code128, HumanRow) {
  const struct {
    const char* what;
    Method method;
    const char* data;
    const char* shown;
  } cases[] = {
      {"TAB left out, parentheses as 0x3E and 0x3C", Method::Code128, "(01)\tAB", ">01<AB"},
      {"the LF of \\n is left out", Method::Code128B, "A\\nB", "AB"},
      {"GS1: the data as passed, blanks kept", Method::EAN128, "(01) 1234567890 1231",
       ">01< 1234567890 1231"},
  };
  for (const auto& c : cases) {
    std::string tail;
    // Rows splits off the bar rows and hands back what follows the last CR in tail, which is the
    // part under test here.
    Rows(Encode(c.method, c.data, 100, 26, 1), &tail);
    EXPECT_EQ(tail, std::string(";;;;;;") + c.shown) << c.what;
  }
  // The returned glyph text is not needed. The call is made for the engine state it leaves behind:
  // chMainCode must still hold the data with its parentheses, not the filtered form used for the
  // bars.
  Encode(Method::EAN128, "(01)12345678901231", 100, 26, 1);
  EXPECT_EQ(barcode::engine::chMainCode, "(01)12345678901231");
}

// The expected text is a std::string because it joins raw bytes above 0x7F with plain characters.
struct EncodeCase {
  const char* what;
  const char* data;
  std::string out;
};

// EAN128Encode returns a character string instead of bars: a start byte (0x89 for set C, 0x88 for
// set B), then 0x86, then the data without parentheses. Digits stay single characters here and are
// not paired. In "(10)1234567" the nine digits are odd in number, so the last one follows 0xBA in
// set B; in "(10)AB12345" the digit 1 stays in set B and 0x8D introduces 2345.
TEST(GS1128, EAN128Encode) {
  const EncodeCase cases[] = {
      {"all digits, even: START C", "(01)12345678901231", Bytes({0x89, 0x86}) + "0112345678901231"},
      {"letters: START B", "(10)ABC", Bytes({0x89 - 1, 0x86}) + "10ABC"},
      {"START C without code-set choice; separator 0x92", "(10)12345(21)123",
       Bytes({0x89, 0x86}) + "1012345" + Bytes({0x92}) + "21123"},
      {"odd length: the code-set choice runs", "(10)1234567",
       Bytes({0x89, 0x86}) + "10123456" + Bytes({0xBA}) + "7"},
      {"empty", "", Bytes({0x88, 0x86})},
      {"AI 240 is not in this table: no separator", "(240)AB(10)C",
       Bytes({0x88, 0x86}) + "240AB10C"},
      {"set C inside: 0x8D", "(10)AB12345", Bytes({0x88, 0x86}) + "10AB1" + Bytes({0x8D}) + "2345"},
  };
  // Both sides go through Hex so that a mismatch prints as readable byte values.
  for (const EncodeCase& c : cases)
    EXPECT_EQ(barcode_test::Hex(barcode::EAN128Encode(c.data)), barcode_test::Hex(c.out)) << c.what;
  // A null pointer gives the same two bytes as empty data: START B and 0x86.
  EXPECT_EQ(barcode::EAN128Encode(nullptr), Bytes({0x88, 0x86}));
}

}  // namespace
