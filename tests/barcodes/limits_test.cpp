// Data and glyph text at the limits of the engine's buffers.
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

using barcode::Method;
using barcode_test::Encode;
using barcode_test::Rows;

// Upper bound for one call's whole output: bar rows, their CRs and the human-readable row
// together.
constexpr std::size_t kMaxGlyphText = 40000;

// The limit lies between the two strings: 2047 bytes are encoded, 2048 are refused with an empty
// result rather than cut short.
TEST(Limits, DataOfMoreThan2047Bytes) {
  const std::string fits(2047, 'A');
  const std::string too_long(2048, 'A');
  // Variable-length data that does not fit is not encoded at all.
  for (Method m : {Method::Code128, Method::Code39, Method::Code93, Method::Codabar, Method::ITF,
                   Method::EAN128, Method::KIX})
    EXPECT_EQ(Encode(m, too_long), "") << static_cast<int>(m);
  EXPECT_EQ(barcode::EAN128Encode(too_long.c_str()), "");
  // 2047 data characters plus the two leading bytes.
  EXPECT_EQ(barcode::EAN128Encode(fits.c_str()).size(), 2049u);
  // Fixed-length methods read their first characters only.
  const std::string digits(3000, '5');
  // Fixed-length methods cut the data before its length matters, so 3000 digits equal the first 12
  // for EAN-13 and the first 13 for DYNIX.
  EXPECT_EQ(Encode(Method::EAN13, digits), Encode(Method::EAN13, "555555555555"));
  EXPECT_EQ(Encode(Method::DYNIXCodabar, digits), Encode(Method::DYNIXCodabar, "5555555555555"));
}

struct FitCase {
  const char* what;
  Method method;
  std::string data;
  int size;
  int height;
  int hu;
  std::size_t rows;  // bar rows kept; 0: nothing fits
};

// Rows are dropped until the text fits. A Plessey row of 64 characters has 8 + 64 * 8 + 16 + 10 =
// 546 glyphs and a CR. With 70 characters of text, 72 rows take 39454 bytes, while 73 would take
// 40001.
TEST(Limits, GlyphTextStaysWithin40000Bytes) {
  const FitCase cases[] = {
      {"Code 39 of 2047 characters: one row and the human-readable row", Method::Code39,
       std::string(2047, 'A'), 100, 26, 1, 1},
      {"Code 128 of 2047 characters: rows dropped to fit", Method::Code128, std::string(2047, 'a'),
       100, 26, 1, 2},
      {"Plessey at height 200, size 10: 567 rows of 64 characters would not fit", Method::Plessey,
       std::string(64, 'F'), 10, 200, 1, 72},
      {"Royal Mail of 2047 characters: three rows cannot be shortened", Method::RoyalMail,
       std::string(2047, 'A'), 100, 26, 0, 0},
      {"Codabar of 300 characters (past the old 267-byte copy)", Method::Codabar,
       std::string(300, '1'), 100, 26, 1, 3},
  };
  for (const FitCase& c : cases) {
    const std::string g = Encode(c.method, c.data, c.size, c.height, c.hu);
    EXPECT_LE(g.size(), kMaxGlyphText) << c.what;
    EXPECT_EQ(Rows(g).size(), c.rows) << c.what;
    if (c.rows > 1) {
      const auto rows = Rows(g);
      // Dropping rows must remove whole ones; a row cut in the middle would differ from the first.
      for (const auto& r : rows) EXPECT_EQ(r, rows.front()) << c.what;
    }
  }
}

// The bound is on characters that carry a value: 64 pass, 65 give an empty result.
TEST(Limits, PlesseyTakes64HexCharacters) {
  EXPECT_NE(Encode(Method::Plessey, std::string(64, '7')), "");
  EXPECT_EQ(Encode(Method::Plessey, std::string(65, '7')), "");
  // Characters without a value do not count towards the 64.
  EXPECT_NE(Encode(Method::Plessey, std::string(64, '7') + "xyz"), "");
}

TEST(Limits, LongGS1Data) {
  // Past the old 254-byte filter buffer and 266-byte code-set buffer: encoded whole.
  std::string data;
  // Seventeen characters repeated twenty times are 340 bytes, well past both sizes.
  for (int i = 0; i < 20; ++i) data += "(10)ABC123(21)XYZ";
  const std::string g = Encode(Method::EAN128, data, 100, 26, 1);
  ASSERT_FALSE(g.empty());
  std::string tail;
  Rows(g, &tail);
  EXPECT_EQ(tail.size(), 6 + data.size());
  // Without parentheses 260 characters remain, 262 with the leading bytes, so a length above 300
  // also needs the separators to be present.
  EXPECT_GT(barcode::EAN128Encode(data.c_str()).size(), 300u);
}

// The 40000-byte bound on glyph text does not apply here; 50000 glyphs are converted one for one.
TEST(Limits, CreateWidthStringOfAnyLength) {
  const std::string in(50000, '\x82');
  const std::string out = barcode::CreateWidthString(in.c_str());
  EXPECT_EQ(out, std::string(50000, '\x02'));
}

}  // namespace
