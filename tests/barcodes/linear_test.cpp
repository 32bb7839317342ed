// Interleaved 2 of 5, Codabar, DYNIX Codabar, Plessey, Code 39 and Code 93.
#include <gtest/gtest.h>

#include "engine_state.h"
#include "test_util.h"

namespace {

using barcode::Method;
using barcode_test::Bytes;
using barcode_test::Elements;
using barcode_test::Encode;
using barcode_test::FirstRow;
using barcode_test::Hex;
using barcode_test::Repeat;
using barcode_test::Rows;

// Thirteen glyphs, placed before the start and after the stop pattern.
const std::string kITFQuiet = std::string(10, '\xA0') + std::string(3, '\x29');

TEST(ITF, NoCheckRowsOf12) {
  // In each pair the first digit sets the five bars and the second the five spaces between them.
  // For "12" the bars are wide, narrow, narrow, narrow, wide (digit 1) and the spaces narrow,
  // wide, narrow, narrow, wide (digit 2). The row has 13 + 4 + 10 + 3 + 13 = 43 glyphs, so three
  // rows with their CRs are 132.
  const std::string row = kITFQuiet + Bytes({0x82, 0x80, 0x82, 0x80}) +
                          Bytes({0x8C, 0x80, 0x82, 0x81, 0x82, 0x80, 0x82, 0x80, 0x8C, 0x81}) +
                          Bytes({0x8C, 0x80, 0x82}) + kITFQuiet + "\r";
  const std::string g = Encode(Method::ITFNoCheck, "12", 100, 26, 0);
  EXPECT_EQ(g.size(), 132u);
  EXPECT_EQ(g, Repeat(row, 3)) << Hex(FirstRow(g));
}

// pairs counts the coded digits including any leading zero and check digit, which shown may leave
// out.
struct ITFCase {
  const char* what;
  Method method;
  const char* data;
  std::size_t pairs;
  std::size_t missing;  // glyphs left out for characters that are not digits
  const char* shown;    // characters of the human-readable row, 0x3F between them
};

// With a check digit the data is first made odd in length, so 123456 is coded as 0123456 with
// check digit 5: 3 * (0+2+4+6) + (1+3+5) = 45. In 12A4 the letter counts 17, giving 36 and check
// digit 4.
TEST(ITF, DataLengthsCheckDigitsAndHumanRow) {
  const ITFCase cases[] = {
      {"odd length: no leading zero, check digit 0", Method::ITF, "1234567", 4, 0, "12345670"},
      {"even length: coded 0123456 + 5", Method::ITF, "123456", 4, 0, "1234565"},
      {"no check, odd: coded 012345, shown without the 0", Method::ITFNoCheck, "12345", 3, 0,
       "12345"},
      {"a letter counts 17 and loses its five spaces", Method::ITF, "12A4", 3, 5, "12A44"},
      {"empty data with check: 00", Method::ITF, "", 1, 0, "0"},
      {"empty data without check: no pairs", Method::ITFNoCheck, "", 0, 0, ""},
  };
  for (const ITFCase& c : cases) {
    std::string tail;
    const std::string g = Encode(c.method, c.data, 100, 26, 1);
    const auto rows = Rows(g, &tail);
    // An assertion, because the next line indexes the first row.
    ASSERT_FALSE(rows.empty()) << c.what;
    // Quiet zone, start, ten glyphs for a pair less the elements of undrawn characters, stop,
    // quiet zone.
    EXPECT_EQ(rows[0].size(), 13 + 4 + 10 * c.pairs - c.missing + 3 + 13) << c.what;
    std::string human(6, ';');
    for (const char* p = c.shown; *p != '\0'; ++p) {
      human += *p;
      // The separator goes between characters and not after the last one.
      if (p[1] != '\0') human += '?';
    }
    EXPECT_EQ(tail, human) << c.what;
  }
}

// A character has seven elements and a narrow gap, eight glyphs. Three characters and a CR are 25
// bytes, and three rows with nine characters of text make 84.
TEST(Codabar, RowsOfA1B) {
  const std::string row =
      Bytes({0x82, 0x80, 0x8C, 0x81, 0x82, 0x81, 0x82, 0x80, 0x82, 0x80, 0x82, 0x80,
             0x8C, 0x81, 0x82, 0x80, 0x82, 0x81, 0x82, 0x81, 0x82, 0x80, 0x8C, 0x80}) +
      "\r";
  const std::string g = Encode(Method::Codabar, "A1B", 100, 26, 1);
  EXPECT_EQ(g.size(), 84u);
  EXPECT_EQ(g, Repeat(row, 3) + ";;;;;;A1B") << Hex(g);
}

TEST(Codabar, BlankAndAlternativeStartStop) {
  // A blank draws one narrow space and no character pattern, so the bars on both sides are those
  // of the single letters.
  EXPECT_EQ(
      FirstRow(Encode(Method::Codabar, "A B")),
      FirstRow(Encode(Method::Codabar, "A")) + "\x80" + FirstRow(Encode(Method::Codabar, "B")));
  // T and N stand for the start and stop letters A and B, as * and E below do for C and D.
  EXPECT_EQ(Encode(Method::Codabar, "T1N"), Encode(Method::Codabar, "A1B"));
  EXPECT_EQ(FirstRow(Encode(Method::Codabar, "*E")), FirstRow(Encode(Method::Codabar, "CD")));
}

// bars_as writes out the start A, the data with its check digit and the stop B, so that plain
// Codabar can serve as the reference for the bars.
struct DynixCase {
  const char* what;
  const char* data;
  const char* bars_as;  // Codabar data that draws the same bars
  const char* shown;
};

// The check doubles every second digit from the first on and takes 9 off results above 9. For
// 2123456789012 the digits add up to 4+1+4+3+8+5+3+7+7+9+0+1+4 = 56, so the check digit is 4.
TEST(Codabar, Dynix) {
  const DynixCase cases[] = {
      {"Luhn check digit 4, grouped 1-4-8-1", "2123456789012", "A21234567890124B",
       "2  1234  56789012  4"},
      {"cut after 13 characters", "21234567890129999", "A21234567890124B", "2  1234  56789012  4"},
      {"short data: the missing positions are absent", "2123", "A21238B", "2  123  8"},
      {"blanks are skipped by the check and keep their places", "2 123456789012",
       "A2 123456789018B", "2 12345678901  8"},
  };
  for (const DynixCase& c : cases) {
    std::string tail;
    const std::string g = Encode(Method::DYNIXCodabar, c.data, 100, 26, 1);
    Rows(g, &tail);
    // Start, stop and check digit are in the bars, while the text leaves the A and B out.
    EXPECT_EQ(FirstRow(g), FirstRow(Encode(Method::Codabar, c.bars_as))) << c.what;
    EXPECT_EQ(tail, std::string(6, ';') + c.shown) << c.what;
  }
}

// Each character is four bits, lowest bit first. A 1 is a wide bar and narrow space (8C 80), a 0 a
// narrow bar and wide space (82 81). Check character D, binary 1101, is therefore drawn as 1, 0,
// 1, 1.
TEST(Plessey, RowOf01234) {
  const std::string row = Bytes({
      0x8C, 0x80, 0x8C, 0x80, 0x82, 0x81, 0x8C, 0x80,              // start 1101
      0x82, 0x81, 0x82, 0x81, 0x82, 0x81, 0x82, 0x81,              // 0
      0x8C, 0x80, 0x82, 0x81, 0x82, 0x81, 0x82, 0x81,              // 1
      0x82, 0x81, 0x8C, 0x80, 0x82, 0x81, 0x82, 0x81,              // 2
      0x8C, 0x80, 0x8C, 0x80, 0x82, 0x81, 0x82, 0x81,              // 3
      0x82, 0x81, 0x82, 0x81, 0x8C, 0x80, 0x82, 0x81,              // 4
      0x82, 0x81, 0x82, 0x81, 0x82, 0x81, 0x82, 0x81,              // check 0
      0x8C, 0x80, 0x82, 0x81, 0x8C, 0x80, 0x8C, 0x80,              // check D
      0x8C, 0x81, 0x82, 0x81, 0x82, 0x80, 0x8C, 0x80, 0x8C, 0x80,  // stop
  });
  EXPECT_EQ(FirstRow(Encode(Method::Plessey, "01234")), row);
  // Height 10: two rows, then the data without its check characters.
  EXPECT_EQ(Encode(Method::Plessey, "01234", 100, 10, 1), Repeat(row + "\r", 2) + ";;;;;;01234");
}

// Calls the check routine directly on prepared engine state. Characters without a value are passed
// over: 1234X56 has the same check E0 as 123456.
TEST(Plessey, CheckCharacters) {
  const struct {
    const char* data;
    const char* check;
  } cases[] = {{"01234", "0D"}, {"12345678", "D9"}, {"12AB", "8C"},   {"1", "73"}, {"F", "21"},
               {"8052", "3F"},  {"1234X56", "E0"},  {"123456", "E0"}, {"", "00"}};
  for (const auto& c : cases) {
    using namespace barcode::engine;
    ResetState();
    chMainCode = c.data;
    // Both length variables are set to the data length before the call; the routine then appends
    // two hexadecimal characters to chMainCode.
    len1 = len11 = static_cast<int>(chMainCode.size());
    generateCRCCheck();
    EXPECT_EQ(chMainCode, std::string(c.data) + c.check) << c.data;
  }
  // Lower-case letters carry no value and draw nothing.
  EXPECT_EQ(FirstRow(Encode(Method::Plessey, "12ab")), FirstRow(Encode(Method::Plessey, "12")));
  // Empty data still draws 8 start glyphs, two check characters of 8 and 10 stop glyphs, 34 in
  // total.
  EXPECT_EQ(FirstRow(Encode(Method::Plessey, "")).size(), 34u);
}

TEST(Code39, CharactersAre26UnitsWide) {
  const std::string g = Encode(Method::Code39, "CODE39", 100, 26, 0);
  const auto e = Elements(FirstRow(g));
  // Quiet zone, then 8 characters (* C O D E 3 9 *) of 9 elements and a gap each.
  ASSERT_EQ(e.front(), -16);
  int total = 0;
  // The loop stops before the last element, which holds the final gap and the right quiet zone
  // together; its share is added below after taking off 16 units.
  for (std::size_t i = 1; i + 1 < e.size(); ++i) total += std::abs(e[i]);
  // The last gap merges with the right quiet zone (16 units).
  EXPECT_EQ(total + std::abs(e.back()) - 16, 8 * 26);
  // After the last CR: eight more two-unit spaces.
  EXPECT_EQ(g.substr(g.size() - 8), std::string(8, '\x80'));
  EXPECT_EQ(Rows(g).size(), 3u);
}

TEST(Code39, EscapesLowerCaseAndHumanRow) {
  // Comparing with hu 1 shows that the escape is resolved in the text as well as in the bars.
  EXPECT_EQ(Encode(Method::Code39, "A\\d066", 100, 26, 1),
            Encode(Method::Code39, "AB", 100, 26, 1));
  // A lower-case letter draws nothing but is shown.
  std::string tail;
  const std::string g = Encode(Method::Code39, "AbC", 100, 26, 1);
  Rows(g, &tail);
  EXPECT_EQ(FirstRow(g), FirstRow(Encode(Method::Code39, "AC")));
  EXPECT_EQ(tail, std::string(8, '\x80') + ";;;;;;AbC");
}

// Widths of the k-th symbol character of a Code 93 row (0 is the start character).
std::string Code93Char(const std::string& row, std::size_t k) {
  const auto e = Elements(row);
  std::string w;
  for (std::size_t i = 1 + 6 * k; i < 1 + 6 * (k + 1); ++i)
    w += static_cast<char>('0' + std::abs(e[i]));
  return w;
}

// Both checks are weighted sums modulo 47, with weights rising from 1 at the right. For TEST93 the
// first is 3 + 18 + 87 + 112 + 70 + 174 = 464, remainder 41, which is +. The second includes that
// + with weight 1: 617, remainder 6.
TEST(Code93, CheckCharacters) {
  const struct {
    const char* data;
    const char* c;
    const char* k;
    const char* c_widths;
    const char* k_widths;
  } cases[] = {
      {"TEST93", "+", "6", "113121", "121311"},
      {"A/B", "R", "L", "212211", "111123"},
  };
  for (const auto& c : cases) {
    std::string tail;
    const std::string g = Encode(Method::Code93, c.data, 100, 26, 1);
    Rows(g, &tail);
    // The engine buffer keeps both check characters after the call, although the text row omits
    // them.
    EXPECT_EQ(barcode::engine::chMainCode, std::string(c.data) + c.c + c.k);
    const std::size_t n = std::string(c.data).size();
    // Position 0 is the start character, so after n data characters the first check is at n + 1
    // and the second at n + 2.
    EXPECT_EQ(Code93Char(FirstRow(g), n + 1), c.c_widths) << c.data;
    EXPECT_EQ(Code93Char(FirstRow(g), n + 2), c.k_widths) << c.data;
    EXPECT_EQ(Code93Char(FirstRow(g), 0), "111141");
    // The human-readable row leaves the check characters out.
    EXPECT_EQ(tail, std::string(8, '\x80') + ";;;;;;" + c.data);
  }
}

TEST(Code93, BytesWithoutValueDrawNothingAndAreNotCounted) {
  // The weights depend on position, so equal rows show that the skipped characters take no place
  // in the check sums either.
  EXPECT_EQ(FirstRow(Encode(Method::Code93, "TEaST*93")),
            FirstRow(Encode(Method::Code93, "TEST93")));
  // The * too: no start and stop pattern inside the symbol.
  EXPECT_EQ(FirstRow(Encode(Method::Code93, "*")), FirstRow(Encode(Method::Code93, "")));
  std::string tail;
  Rows(Encode(Method::Code93, "A*B", 100, 26, 1), &tail);
  // Characters that draw nothing are still shown as passed.
  EXPECT_EQ(tail, std::string(8, '\x80') + ";;;;;;A*B");
  const std::string g = Encode(Method::Code93, "TEST93", 100, 26, 0);
  EXPECT_EQ(g.substr(g.size() - 8), std::string(8, '\x80'));
  EXPECT_EQ(Rows(g).size(), 7u);
}

}  // namespace
