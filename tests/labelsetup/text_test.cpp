// The text functions that the handlers use to take tool output apart.
#include "text.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

using namespace fw;

// One NthField call and the field it must give. n counts from 1. An n of 0, an n past the last
// field and an empty field all give the same empty string, so a caller cannot tell them apart from
// the result.
struct FieldCase {
  const char* text;
  const char* sep;
  int n;
  const char* field;
};

TEST(TextFunctions, NthField) {
  const FieldCase cases[] = {
      {"a b c", " ", 1, "a"},    {"a b c", " ", 3, "c"},
      {"a b c", " ", 4, ""},                            // fewer fields
      {"a b c", " ", 0, ""},     {"a  b", " ", 2, ""},  // two blanks make an empty field
      {"a  b", " ", 3, "b"},     {"", " ", 1, ""},
      {"abc", " ", 1, "abc"},    {"lpd://10.0.0.5/q", "/", 3, "10.0.0.5"},
      {"x--y--z", "--", 2, "y"}, {"device for Q: usb://Z", ":", 1, "device for Q"},
      {"a\rb\r", "\r", 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NthField(c.text, c.sep, c.n), QString(c.field)) << c.text << " / " << c.n;
  }
}

TEST(TextFunctions, CountFields) {
  const struct {
    const char* text;
    const char* sep;
    int count;
  } cases[] = {
      {"", " ", 0},     {"a", " ", 1},        {"a b", " ", 2},
      {"a\r", "\r", 2}, {"a\rb\rc", "\r", 3}, {"  ", " ", 3},
  };
  // The count is the number of separators plus one, so "a\r" has 2 fields, the last one empty.
  // Empty text is the exception and has 0.
  for (const auto& c : cases) EXPECT_EQ(CountFields(c.text, c.sep), c.count) << c.text;
}

TEST(TextFunctions, SearchAndCompareIgnoreCase) {
  // Positions count from 1 and 0 means not found. "ppd/" takes 4 characters, so the match starts
  // at 5.
  EXPECT_EQ(InStr("ppd/QUORVELLE-x.ppd", "quorvelle"), 5);
  EXPECT_EQ(InStr("Zebra", "ZEBRA"), 1);
  EXPECT_EQ(InStr("Zebra", "Datamax"), 0);
  EXPECT_EQ(InStr("", "x"), 0);
  // The start position also counts from 1, and the result is still measured from the beginning of
  // the text: the B at 2 is passed over and the one at 5 is found.
  EXPECT_EQ(InStr("abcabc", "B", 3), 5);
  EXPECT_EQ(InStr("abc", "c", 10), 0);
  EXPECT_TRUE(Contains("Talk/Language: E *Z", "talk"));
  EXPECT_FALSE(Contains("Tal", "talk"));
  EXPECT_TRUE(SameText("TCP-IP LPR/LPD", "tcp-ip lpr/lpd"));
  EXPECT_FALSE(SameText("USB", "USB "));
  EXPECT_TRUE(SameText("", ""));
}

TEST(TextFunctions, LeftRightMid) {
  const struct {
    QString got;
    const char* want;
  } cases[] = {
      {Left("Zebra", 3), "Zeb"},      {Left("Zebra", 0), ""},      {Left("Zebra", -2), ""},
      {Left("Zebra", 9), "Zebra"},    {Right("Zebra", 2), "ra"},   {Right("Zebra", 0), ""},
      {Right("Zebra", 9), "Zebra"},   {Mid("Zebra", 2, 3), "ebr"}, {Mid("Zebra", 2, 0), ""},
      {Mid("Zebra", 4, 9), "ra"},     {Mid("Zebra", 9, 2), ""},    {Mid("Zebra", 3), "bra"},
      {Mid("device for Q", 12), "Q"}, {Mid("short", 12), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, QString(c.want));
}

TEST(TextFunctions, TrimTakesBlanksFromBothEndsOnly) {
  EXPECT_EQ(Trim("  Shop Floor  "), QString("Shop Floor"));
  EXPECT_EQ(Trim("   "), QString());
  EXPECT_EQ(Trim(""), QString());
  EXPECT_EQ(Trim("a"), QString("a"));
}

TEST(TextFunctions, ReplaceAll) {
  EXPECT_EQ(ReplaceAll("Zebra%20Technologies%20x", "%20", " "), QString("Zebra Technologies x"));
  EXPECT_EQ(ReplaceAll("a\nb\n", "\n", "\r"), QString("a\rb\r"));
  // An empty search text matches nothing and leaves the input as it was.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), QString("abc"));
  // Matches are taken from the left and do not overlap: the first two letters become "b" and the
  // single "a" left over stays.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), QString("ba"));
}

}  // namespace
