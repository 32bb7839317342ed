// The method frame: clamps, row repetition, CreateWidthString, the check-digit helpers
// and independence of calls.
#include <gtest/gtest.h>

#include "engine_state.h"
#include "test_util.h"

namespace {

using barcode::Method;
using barcode_test::Bytes;
using barcode_test::Encode;
using barcode_test::Rows;

// size and height are the values passed by the caller, before clamping; rows is what the clamped
// values must give.
struct RowCase {
  const char* what;
  Method method;
  int size;
  int height;
  std::size_t rows;
};

// Rows of Code 128 (unit 7055) and Plessey (unit 3527): floor(height * 100000 /
// (unit * size)) when that exceeds two rows' worth, else one row; size and height
// clamped by the method frame.
const RowCase kRowCases[] = {
    {"size 100, unit 7055, height 14: one row (H < 2a)", Method::Code128, 100, 14, 1},
    {"size 100, unit 7055, height 15: two rows", Method::Code128, 100, 15, 2},
    {"size 100, unit 7055, height 26: three rows", Method::Code128, 100, 26, 3},
    {"height 0 becomes 26", Method::Code128, 100, 0, 3},
    {"unit 3527, height 26: seven rows", Method::Plessey, 100, 26, 7},
    {"height 200, size 10, unit 3527: 567 rows", Method::Plessey, 10, 200, 567},
    {"height 201 clamps to 200", Method::Plessey, 10, 201, 567},
    {"height 2, size 10: five rows", Method::Plessey, 10, 2, 5},
    {"height 1 clamps to 2 (unclamped it would give 2 rows)", Method::Plessey, 10, 1, 5},
    {"size 10, height 26: 73 rows", Method::Plessey, 10, 26, 73},
    {"size 11 gives 10, not 11", Method::Plessey, 11, 26, 73},
    {"size -3 gives 10", Method::Plessey, -3, 26, 73},
    {"size 12 stays 12: 61 rows", Method::Plessey, 12, 26, 61},
    {"size 0 gives 100", Method::Plessey, 0, 26, 7},
    {"size 400, height 198: 14 rows", Method::Plessey, 400, 198, 14},
    {"size 401 clamps to 400 (unclamped: 13 rows)", Method::Plessey, 401, 198, 14},
};

// Clamps cannot be observed directly, so each case picks values whose row count would differ
// without the clamp. Size 11 kept as it is would give 2600000 / 38797, which is 67 rows, while
// size 10 gives 73. Code 128 at height 15 and size 100 gives 1500000 / 705500 = 2.1, so two rows;
// height 14 gives 1.98 and falls to one.
TEST(Frame, RowRepetitionAndClamps) {
  for (const RowCase& c : kRowCases) {
    std::string tail;
    const auto rows = Rows(barcode::Encode(c.method, "1", c.size, c.height, 0, 0), &tail);
    EXPECT_EQ(rows.size(), c.rows) << c.what;
    EXPECT_EQ(tail, "") << c.what;
    // Repetition must copy the row exactly, since height comes from stacking identical rows.
    for (const auto& r : rows) EXPECT_EQ(r, rows.front()) << c.what;
  }
}

TEST(Frame, BwrsHasNoEffect) {
  // The fifth argument is the one under test; 0 and 77 must give the same text.
  EXPECT_EQ(barcode::Encode(Method::Code39, "AB", 100, 26, 0, 1),
            barcode::Encode(Method::Code39, "AB", 100, 26, 77, 1));
}

TEST(Frame, HumanRowOnlyForHu1) {
  for (int hu : {0, 2, -1}) {
    const std::string g = Encode(Method::Code128, "AB", 100, 26, hu);
    // Any hu other than 1 ends the text with the CR of the last bar row. This holds for Code 128;
    // Code 39 and Code 93 append spaces after the last CR even without text, so they would not
    // suit this check.
    EXPECT_EQ(g.back(), '\r') << "hu " << hu;
  }
}

TEST(Frame, NullAndEmptyDataAreEmptyData) {
  // A null pointer must behave as empty data, start and check character included, and must not
  // yield an empty result.
  EXPECT_EQ(barcode::Encode(Method::Code128, nullptr, 100, 26, 0, 1),
            barcode::Encode(Method::Code128, "", 100, 26, 0, 1));
}

struct WidthCase {
  const char* what;
  std::string in;
  std::string out;
};

// Each glyph becomes one byte: a bar its width in units, a space 256 minus its width. So 0x8C, a
// bar of 5, gives 5 and 0x81, a space of 5, gives 251. Conversion ends at the first CR, which is
// why the 0x82 after it comes through unchanged.
TEST(Frame, CreateWidthString) {
  const WidthCase cases[] = {
      {"bars and spaces of the width table; CR and after unchanged",
       Bytes({0x82, 0x80, 0x8C, 0x81, 0x0D, 0x82}), Bytes({2, 254, 5, 251, 0x0D, 0x82})},
      {"empty", "", ""},
      {"bytes without a glyph become 0x6F", "AB", Bytes({0x6F, 0x6F})},
      {"every width of both colours", Bytes({0x14, 0xC4, 0xFE, 0xD0, 0x20, 0xA1, 0xA2, 0xFF, 0x13}),
       Bytes({1, 2, 3, 4, 255, 254, 253, 252, 0x6F})},
  };
  for (const WidthCase& c : cases)
    EXPECT_EQ(barcode::CreateWidthString(c.in.c_str()), c.out) << c.what;
  // Null input gives an empty string, as "" does.
  EXPECT_EQ(barcode::CreateWidthString(nullptr), "");
}

// Sets the data buffer as a method would.
void SetData(const std::string& data) {
  // The reset comes first so that nothing from an earlier test reaches the helper. len1 has to
  // match the text length, as the helpers keep both in step.
  barcode::engine::ResetState();
  barcode::engine::chMainCode = data;
  barcode::engine::len1 = static_cast<int>(data.size());
}

TEST(Frame, CheckDigitHelpers) {
  using namespace barcode::engine;
  // 3 * (1+3+5+7) + (2+4+6) = 60 is already a multiple of ten, so the appended digit is 0.
  SetData("1234567");
  calcheck();
  EXPECT_EQ(chMainCode, "12345670");
  EXPECT_EQ(len1, 8);

  // Len pads an even count to an odd one, leaving room for a check digit that completes the last
  // pair.
  SetData("123456");
  Len();
  EXPECT_EQ(chMainCode, "0123456");
  EXPECT_EQ(len1, 7);
  SetData("12345");
  Len();
  EXPECT_EQ(chMainCode, "12345");
  EXPECT_EQ(len1, 5);

  // LenEven does the opposite for data without a check digit: an odd count gets a leading 0, an
  // even one stays.
  SetData("12345");
  LenEven();
  EXPECT_EQ(chMainCode, "012345");
  EXPECT_EQ(len1, 6);
  SetData("123456");
  LenEven();
  EXPECT_EQ(chMainCode, "123456");
}

TEST(Frame, MakerWritesNarrowAndWideElements) {
  using namespace barcode::engine;
  ResetState();
  // Set after ResetState, so that the reset cannot undo it.
  ratio = 2;
  // Characters alternate between bar and space, starting with a bar; 0 is narrow and 1 is wide.
  // The fourth character is thus a wide space (0x7D) and the fifth a wide bar (0x96).
  Maker("0001101000");
  EXPECT_EQ(chNum, Bytes({0x82, 0x80, 0x82, 0x7D, 0x96, 0x80, 0x96, 0x80, 0x82, 0x80}));
}

// A call gives the same glyph text whatever ran before it.
TEST(Frame, ResultsDoNotDependOnEarlierCalls) {
  // This result is the reference; the calls in between use other methods that fill the same shared
  // engine state.
  const std::string code39 = Encode(Method::Code39, "AB-12", 100, 26, 1);
  Encode(Method::ISMN, "012345678", 100, 26, 1);
  EXPECT_EQ(Encode(Method::Code39, "AB-12", 100, 26, 1), code39);
  Encode(Method::Code128B, "A\\nB", 100, 26, 1);
  EXPECT_EQ(Encode(Method::Code39, "AB-12", 100, 26, 1), code39);

  // Short fixed-length data never picks up what a longer earlier call left behind.
  const struct {
    Method method;
    const char* shorter;
    const char* longer;
  } fixed[] = {
      {Method::EAN13, "12345", "999999999999"},
      {Method::UPCa, "12", "99999999999"},
      {Method::EAN8, "12", "9999999"},
      {Method::ISBN, "12", "999999999"},
      {Method::ISMN, "1", "999999999"},
      {Method::ISSN, "1", "9999999"},
      {Method::DYNIXCodabar, "21", "9999999999999"},
  };
  // The longer call between the two short ones fills the buffer, so any position not cleared for
  // the short data would change the bars or the text the second time.
  for (const auto& f : fixed) {
    const std::string first = Encode(f.method, f.shorter, 100, 26, 1);
    Encode(f.method, f.longer, 100, 26, 1);
    EXPECT_EQ(Encode(f.method, f.shorter, 100, 26, 1), first) << f.shorter;
  }
}

}  // namespace
