// PCXEncode: PCX run-length coding of one scan line.
#include <string>
#include <vector>

#include "plugin_fixture.h"

namespace {

using namespace plugintest;

using PcxTest = PluginTest;

// Feeds PCXEncode hand-made lines and compares the coded bytes with exact expectations. A run of n
// equal bytes, n at most 63, is expected as 0xC0 + n followed by the byte, while a lone byte such
// as 0x3F stands bare. B builds strings from numbers, embedded NULs and values above 0x7F
// included, and Repeat builds long lines.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string Repeat(const std::string& unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

struct Case {
  const char* what;
  std::string input;
  int32_t len;
  std::string expected;
};

TEST_F(PcxTest, Codes) {
  // 70 zeros exceed one count, so they give 0xC0 + 63 = 0xFF and 0xC0 + 7 = 0xC7. The mixed input
  // is split after \x02 because a hex escape would swallow the A and B as further digits.
  const std::vector<Case> cases = {
      {"a run of three", B({0x00, 0x00, 0x00}), 3, B({0xC3, 0x00})},
      {"single 0x41 is escaped", B({0x41}), 1, B({0xC1, 0x41})},
      {"single 0x3F stands as itself", B({0x3F}), 1, B({0x3F})},
      {"single 0xFF is escaped", B({0xFF}), 1, B({0xC1, 0xFF})},
      {"single 0x40 is escaped", B({0x40}), 1, B({0xC1, 0x40})},
      {"single 0xBF is escaped", B({0xBF}), 1, B({0xC1, 0xBF})},
      {"70 zeros: 63 then 7", std::string(70, '\0'), 70, B({0xFF, 0x00, 0xC7, 0x00})},
      {"64 equal bytes", std::string(64, 'A'), 64, B({0xFF, 0x41, 0xC1, 0x41})},
      {"a run of two", "AA", 2, B({0xC2, 0x41})},
      {"mixed",
       "\x01\x01\x02"
       "ABB",
       6, B({0xC2, 0x01, 0x02, 0xC1, 0x41, 0xC2, 0x42})},
      {"NUL bytes count by len", B({0x00, 0x41, 0x00}), 3, B({0x00, 0xC1, 0x41, 0x00})},
      {"a run stops at len", "AAAA", 2, B({0xC2, 0x41})},
      {"len 0", "AAAA", 0, ""},
      {"negative len", "AAAA", -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(Call("PCXEncode", {Str(c.input), c.len})), c.expected) << c.what;
  }
}

TEST_F(PcxTest, AnEmptyResultIsAnEmptyStringNotANullOne) {
  auto result = Call("PCXEncode", {Str("x"), 0});
  EXPECT_FALSE(std::get<RuntimeString>(result).is_null());
}

TEST_F(PcxTest, LenIsA16BitNumber) {
  const std::string input = "AAAAAAAA";
  // 65539 is 0x10003, whose low 16 bits are 3, so three of the eight bytes are coded. 40000
  // becomes 40000 - 65536 = -25536.
  EXPECT_EQ(Bytes(Call("PCXEncode", {Str(input), 65536 + 3})), B({0xC3, 0x41}));
  EXPECT_EQ(Bytes(Call("PCXEncode", {Str(input), 40000})), "");  // negative as 16 bits
}

TEST_F(PcxTest, LenBeyondTheStringCodesOnlyTheStringsBytes) {
  EXPECT_EQ(Bytes(Call("PCXEncode", {Str("AB"), 10})), B({0xC1, 0x41, 0xC1, 0x42}));
  EXPECT_EQ(Bytes(Call("PCXEncode", {Str(""), 5})), "");
  EXPECT_EQ(Bytes(Call("PCXEncode", {Value(RuntimeString()), 5})), "");
}

// 16383 pairs are 32766 bytes, the longest even length that stays positive in 16 bits, and they
// code to 65532 bytes.
TEST_F(PcxTest, LongLinesThatDoubleInSizeAreCodedWhole) {
  // Alternating bytes of 0x40 and above: every byte takes two.
  for (size_t pairs : {256u, 257u, 300u, 16383u}) {
    const std::string input = Repeat(B({0x80, 0x81}), pairs);
    const std::string expected = Repeat(B({0xC1, 0x80, 0xC1, 0x81}), pairs);
    EXPECT_EQ(Bytes(Call("PCXEncode", {Str(input), static_cast<int32_t>(input.size())})), expected)
        << pairs;
  }
}

}  // namespace
