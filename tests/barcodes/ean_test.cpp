// EAN-13, UPC-A, EAN-8, ISBN, ISMN and ISSN.
#include <gtest/gtest.h>

#include "engine_state.h"
#include "test_util.h"

namespace {

using barcode::Method;
using barcode_test::Bytes;
using barcode_test::Encode;
using barcode_test::FirstRow;
using barcode_test::Hex;
using barcode_test::Rows;

// The EAN-13 bar row of 5012345678900 (the published number sets, first digit 5:
// ABBAAB), in this program's glyph bytes.
const std::string kEAN13Row =
    Bytes({0x3F, 0x3D, 0x3B, 0x3B, 0x3B, 0x3B, 0xBE, 0x3B, 0xBE, 0x3D, 0xC4, 0x3B, 0xBE, 0x2E,
           0xE3, 0x2A, 0xE3, 0x2A, 0xE3, 0x2E, 0xE3, 0x3B, 0xD0, 0x3B, 0xBE, 0x3B, 0xBE, 0x3D,
           0xC4, 0x3B, 0xCA, 0x3A, 0xBE, 0x3B, 0xBE, 0x3B, 0xBE, 0x3B, 0xBE, 0x3B, 0xBE, 0x3F,
           0xD6, 0x2C, 0xD6, 0x2B, 0xD6, 0x2B, 0xD6, 0x2C, 0xCA, 0x3B, 0xBE, 0x3A, 0xCA, 0x3A,
           0xBE, 0x3B, 0xCA, 0x3A, 0xBE, 0x3B, 0xBE, 0x3B, 0xBE, 0x3F, 0x3D});

// The EAN-8 bar row of 55123457.
const std::string kEAN8Row = Bytes(
    {0x3F, 0x3D, 0xBE, 0x3B, 0xBE, 0x3B, 0xC4, 0x3D, 0xBE, 0x3B, 0xC4, 0x3D, 0xBE, 0x2B, 0xDC, 0x2B,
     0xD6, 0x2B, 0xD6, 0x2B, 0xDC, 0x3B, 0xBE, 0x3B, 0xBE, 0x3B, 0xBE, 0x3F, 0xBE, 0x3B, 0xBE, 0x3B,
     0xCA, 0x3A, 0xBE, 0x3A, 0xCA, 0x3B, 0xD6, 0x2C, 0xD6, 0x2B, 0xBE, 0x3B, 0xBE, 0x3F, 0x3D});

// The size is eight rows of 67 glyphs plus a CR each, 8 * 68 = 544. The thirteenth digit is
// computed: 5+1+3+5+7+9 = 30 and 3 * (0+2+4+6+8+0) = 60 make 90, so the check digit is 0.
TEST(EAN, EAN13RowsOf501234567890) {
  const std::string g = Encode(Method::EAN13, "501234567890", 100, 26, 0);
  ASSERT_EQ(g.size(), 544u);
  EXPECT_EQ(g, barcode_test::Repeat(kEAN13Row + "\r", 8)) << Hex(FirstRow(g));
  EXPECT_EQ(barcode::engine::chMainCode.substr(0, 13), "5012345678900");
}

TEST(EAN, EAN13HumanRow) {
  // The human-readable row adds 29 characters to the 544 of the bars, giving 573.
  const std::string g = Encode(Method::EAN13, "501234567890", 100, 26, 1);
  ASSERT_EQ(g.size(), 573u);
  std::string tail;
  const auto rows = Rows(g, &tail);
  ASSERT_EQ(rows.size(), 8u);
  // The first seven rows stay as they are without text; the guard marks belong to the last bar row
  // alone.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)], kEAN13Row);
  std::string marked = kEAN13Row;
  // Glyph positions of the guard bars. Six quiet-zone glyphs put the left guard at 6 to 8, and six
  // digits of four glyphs plus a space put the centre bars at 34 and 36. Six more digits lead to
  // 62 and 64. The bar glyph 0xBE becomes 0xEE at these places, with the spaces between left
  // alone.
  for (int at : {6, 8, 34, 36, 62, 64}) marked[static_cast<std::size_t>(at)] = '\xEE';
  EXPECT_EQ(rows[7], marked);
  EXPECT_EQ(tail, "5;;;;;;;012345;;;;;678900;;;<");
}

// Pairs two calls that must draw the same symbol. same_human_row is false where the bars agree but
// the text below them is laid out differently, as for UPC-A against EAN-13.
struct SameSymbol {
  const char* what;
  bool same_human_row;
  Method a;
  const char* data_a;
  Method b;
  const char* data_b;
};

// The methods share one symbol: ISBN, ISMN and ISSN put 978, 979 or 977 before the digits they
// keep and go on as EAN-13. ISBN keeps nine characters, so the 13-digit form 9781234567897 is cut
// to 978123456 and becomes 978978123456. ISSN keeps seven and adds 00.
TEST(EAN, DataThatGivesTheSameSymbol) {
  const SameSymbol cases[] = {
      {"a wrong 13th digit is replaced by the check digit", true, Method::EAN13, "5012345678901",
       Method::EAN13, "501234567890"},
      {"EAN-13 characters after position 12 are ignored", true, Method::EAN13, "50123456789012345",
       Method::EAN13, "501234567890"},
      {"UPC-A with a wrong check digit", true, Method::UPCa, "012345678906", Method::UPCa,
       "01234567890"},
      {"UPC-A bars are EAN-13 bars with a leading 0 (its own human-readable row)", false,
       Method::UPCa, "01234567890", Method::EAN13, "001234567890"},
      {"EAN-8 characters after position 7 are ignored", true, Method::EAN8, "551234579",
       Method::EAN8, "5512345"},
      {"ISBN 123456789 is 978123456789x", true, Method::ISBN, "123456789", Method::EAN13,
       "978123456789"},
      {"ISBN-10 check digit cut off", true, Method::ISBN, "0123456789", Method::EAN13,
       "978012345678"},
      {"ISBN in its 13-digit form keeps only 978123456", true, Method::ISBN, "9781234567897",
       Method::EAN13, "978978123456"},
      {"ISMN prefix 979", true, Method::ISMN, "012345678", Method::EAN13, "979012345678"},
      {"ISSN prefix 977 and issue 00", true, Method::ISSN, "1234567", Method::EAN13,
       "977123456700"},
      {"ISSN check digit cut off", true, Method::ISSN, "12345678", Method::EAN13, "977123456700"},
  };
  for (const SameSymbol& c : cases) {
    for (int hu : {0, 1}) {
      // The bars are compared in every case; the comparison with text is skipped where the two
      // layouts differ.
      if (hu == 1 && !c.same_human_row) continue;
      EXPECT_EQ(Encode(c.a, c.data_a, 100, 26, hu), Encode(c.b, c.data_b, 100, 26, hu))
          << c.what << " hu " << hu;
    }
  }
}

// The expected row is written out in full, with its ';' filler, so a digit that moves to the other
// half is noticed too.
struct HumanCase {
  const char* what;
  Method method;
  const char* data;
  const char* human;  // the human-readable row (after the last CR)
};

// In the EAN-13 layout the first digit stands apart, then come six digits for each half. A letter
// takes part in the check sum with its distance from '0': 'A' counts 17, so 50123A567890 gives 30
// + 3 * (0+2+17+6+8+0) = 129 and check digit 1. For the short "12345" the sum is 9 + 18 = 27, and
// the check digit 3 is still shown in the right half.
TEST(EAN, HumanRowsShowTheWholeNumber) {
  const HumanCase cases[] = {
      {"ISBN 9781234567897", Method::ISBN, "123456789", "9;;;;;;;781234;;;;;567897;;;<"},
      {"ISBN-10 9780123456786", Method::ISBN, "0123456789", "9;;;;;;;780123;;;;;456786;;;<"},
      {"13-digit ISBN given", Method::ISBN, "9781234567897", "9;;;;;;;789781;;;;;234569;;;<"},
      {"ISMN 9790123456785", Method::ISMN, "012345678", "9;;;;;;;790123;;;;;456785;;;<"},
      {"ISSN 9771234567003", Method::ISSN, "1234567", "9;;;;;;;771234;;;;;567003;;;<"},
      {"UPC-A 012345678905", Method::UPCa, "01234567890", "0;;;;;;;;?:;12345;;;;67890?:;;;;5"},
      {"EAN-8 55123457", Method::EAN8, "5512345", ">;;;5512;;;;;3457;;;<"},
      {"a letter is shown as it is (check digit 1)", Method::EAN13, "50123A567890",
       "5;;;;;;;0123A5;;;;;678901;;;<"},
      {"missing positions of short data are absent", Method::EAN13, "12345",
       "1;;;;;;;2345;;;;;3;;;<"},
  };
  for (const HumanCase& c : cases) {
    std::string tail;
    Rows(Encode(c.method, c.data, 100, 26, 1), &tail);
    EXPECT_EQ(tail, c.human) << c.what;
  }
}

TEST(EAN, EAN8Rows) {
  // The check digit weights the first digit by 3, the reverse of EAN-13: 3 * (5+1+3+5) + (5+2+4) =
  // 53, so 7 completes 55123457.
  const std::string g = Encode(Method::EAN8, "5512345", 100, 26, 0);
  EXPECT_EQ(g, barcode_test::Repeat(kEAN8Row + "\r", 8)) << Hex(FirstRow(g));
  EXPECT_EQ(barcode::engine::chMainCode.substr(0, 8), "55123457");

  const std::string h = Encode(Method::EAN8, "5512345", 100, 26, 1);
  const auto rows = Rows(h);
  std::string marked = kEAN8Row;
  // The EAN-8 quiet zone is two glyphs, so the left guard bars are at 2 and 4. Four digits of four
  // glyphs follow in each half, which puts the centre bars at 22 and 24 and the right guard at 42
  // and 44.
  for (int at : {2, 4, 22, 24, 42, 44}) marked[static_cast<std::size_t>(at)] = '\xEE';
  EXPECT_EQ(rows.back(), marked);
}

struct LengthCase {
  const char* what;
  Method method;
  const char* data;
  std::size_t row_length;
};

// A digit draws four glyphs and a character without a pattern draws none, so each one dropped
// shortens the row by four: 67 - 4 = 63, and four of them give 67 - 16 = 51.
TEST(EAN, RowLengthWithNonDigits) {
  const LengthCase cases[] = {
      {"13 digits", Method::EAN13, "501234567890", 67},
      {"a letter at position 5 has no symbol character", Method::EAN13, "50123A567890", 63},
      {"a leading letter: set A, set B, then nothing for positions 3 to 6", Method::EAN13,
       "X01234567890", 51},
      {"EAN-8", Method::EAN8, "5512345", 47},
  };
  for (const LengthCase& c : cases)
    EXPECT_EQ(FirstRow(Encode(c.method, c.data)).size(), c.row_length) << c.what;
}

// The first character draws no bars itself; it selects the number sets of the left half. These
// cases pin what happens when it is not a digit.
TEST(EAN, LeadingLetterTakesSetsAAndB) {
  // Position 1 in set A ("0": 3D C4 3B BE), position 2 in set B ("1": 2E E3 2A E3).
  const std::string row = FirstRow(Encode(Method::EAN13, "X01234567890"));
  // Offset 9 is the first digit after six quiet-zone glyphs and the three guard glyphs; eight
  // glyphs cover positions 1 and 2.
  EXPECT_EQ(row.substr(9, 8), Bytes({0x3D, 0xC4, 0x3B, 0xBE, 0x2E, 0xE3, 0x2A, 0xE3}));
  // A first character below 0x34 takes set A for position 2 as well.
  const std::string low = FirstRow(Encode(Method::EAN13, "!01234567890"));
  // Offset 13 is position 2, here the digit 1 drawn from set A instead of set B.
  EXPECT_EQ(low.substr(13, 4), Bytes({0x2B, 0xDC, 0x2B, 0xD6}));
}

TEST(EAN, ISBNWithHyphensKeepsThem) {
  // The hyphen takes a digit position, draws nothing and shifts the digits after it; the
  // ninth character cut is "7".
  const std::string g = Encode(Method::ISBN, "0-12345678", 100, 26, 1);
  EXPECT_EQ(FirstRow(g), FirstRow(Encode(Method::EAN13, "9780-1234567")));
  // One undrawn hyphen costs four glyphs of the usual 67.
  EXPECT_EQ(FirstRow(g).size(), 63u);
  std::string tail;
  Rows(g, &tail);
  // Fourteen characters reach to the end of the left half: the first digit, seven ';' and the six
  // characters 780-12, hyphen included.
  EXPECT_EQ(tail.substr(0, 14), "9;;;;;;;780-12");
}

// Unlike Code 128, which can fall to a single row, this symbol has two rows even at height 2. At
// height 26 and size 100 it has 8, and at height 200 and size 10 it has 568, one more than Plessey
// has at the same settings.
TEST(EAN, Vector2Rows) {
  const struct {
    int height;
    int size;
    std::size_t rows;
  } cases[] = {{2, 100, 2}, {7, 100, 2}, {10, 100, 3}, {26, 100, 8}, {200, 10, 568}};
  for (const auto& c : cases) {
    std::string tail;
    EXPECT_EQ(Rows(Encode(Method::EAN13, "501234567890", c.size, c.height, 0), &tail).size(),
              c.rows)
        << "height " << c.height << " size " << c.size;
    EXPECT_EQ(tail, "");
  }
  // 568 rows of 68 bytes are 38624, and the 29 characters of text make 38653.
  EXPECT_EQ(Encode(Method::EAN13, "501234567890", 10, 200, 1).size(), 38653u);
}

// The missing character is in the left half, so the centre and right guards move four glyphs to
// the left. The test therefore compares the last row with the first instead of using fixed
// positions.
TEST(EAN, GuardMarksOnlyTouchGuards) {
  // With a letter the row is shorter; the marks still land on the guard bars.
  const std::string g = Encode(Method::EAN13, "50123A567890", 100, 26, 1);
  const auto rows = Rows(g);
  const std::string& last = rows.back();
  const std::string& first = rows.front();
  int marks = 0;
  for (std::size_t i = 0; i < last.size(); ++i) {
    if (last[i] != first[i]) {
      // The cast is needed because plain char may be signed; 0xBE would then compare as a negative
      // number and never equal the int constant.
      EXPECT_EQ(static_cast<unsigned char>(first[i]), 0xBE) << i;
      EXPECT_EQ(static_cast<unsigned char>(last[i]), 0xEE) << i;
      ++marks;
    }
  }
  // Two bars in each of the three guards.
  EXPECT_EQ(marks, 6);
}

}  // namespace
