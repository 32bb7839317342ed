// Royal Mail 4-state, KIX and POSTNET.
#include <gtest/gtest.h>

#include "engine_state.h"
#include "test_util.h"

namespace {

using barcode::Method;
using barcode_test::Encode;
using barcode_test::Rows;

// Bars of a 4-state row triple: 1 tracker, 2 descender, 3 ascender, 4 full, read from the
// glyphs after the three quiet-zone glyphs (each bar is two glyphs).
std::string Bars(const std::vector<std::string>& rows) {
  EXPECT_EQ(rows.size(), 3u);
  std::string bars;
  for (std::size_t i = 3; i + 1 < rows[1].size(); i += 2) {
    EXPECT_EQ(rows[1][i], '\x8C');
    const bool up = rows[0][i] == '\x8C';
    const bool down = rows[2][i] == '\x8C';
    bars += static_cast<char>('1' + (down ? 1 : 0) + (up ? 2 : 0));
  }
  return bars;
}

// Bars of characters in the RM4SCC table (row r, column c from 1): the row places two
// ascenders, the column two descenders.
std::string Chars(const std::string& chars) {
  static const char* table = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static const char* halves[6] = {"0011", "0101", "0110", "1001", "1010", "1100"};
  std::string bars;
  for (char ch : chars) {
    const int i = static_cast<int>(std::string(table).find(ch));
    for (int k = 0; k < 4; ++k)
      bars += static_cast<char>('1' + (halves[i % 6][k] == '1' ? 1 : 0) +
                                (halves[i / 6][k] == '1' ? 2 : 0));
  }
  return bars;
}

TEST(RoyalMail, SN34RD1A) {
  std::string tail;
  const auto rows = Rows(Encode(Method::RoyalMail, "SN34RD1A", 100, 26, 1), &tail);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(barcode::engine::chMainCode, "SN34RD1AK");
  for (const auto& r : rows) {
    EXPECT_EQ(r.size(), 3u + 76u);
    EXPECT_EQ(r.substr(0, 3), std::string(3, '\x81'));
  }
  EXPECT_EQ(Bars(rows), "3" + Chars("SN34RD1AK") + "4");
  EXPECT_EQ(tail, ";;;;;;SN34RD1A");
}

TEST(RoyalMail, CharacterTableAndChecks) {
  EXPECT_EQ(Chars("0"), "1144");
  EXPECT_EQ(Chars("1"), "1234");
  EXPECT_EQ(Chars("X"), "4312");
  const struct {
    const char* what;
    const char* data;
    const char* check;
  } cases[] = {
      {"A: row 2, column 5", "A", "A"},
      {"lower case is capitalised", "sn34rd1a", "K"},
      {"empty data: sums 0 count as 6", "", "Z"},
      {"a character outside the table adds nothing", "SN34#RD1A", "K"},
      {"- counts as the X it draws", "1-", "5"},
  };
  for (const auto& c : cases) {
    Encode(Method::RoyalMail, c.data);
    EXPECT_EQ(barcode::engine::chMainCode.substr(std::string(c.data).size()), c.check) << c.what;
  }
  EXPECT_EQ(Encode(Method::RoyalMail, "sn34rd1a", 100, 26, 1),
            Encode(Method::RoyalMail, "SN34RD1A", 100, 26, 1));
  EXPECT_EQ(Bars(Rows(Encode(Method::RoyalMail, "1-"))), "3" + Chars("1X5") + "4");
}

TEST(RoyalMail, HeightHasNoEffect) {
  EXPECT_EQ(Encode(Method::RoyalMail, "SN34RD1A", 100, 200, 0),
            Encode(Method::RoyalMail, "SN34RD1A", 100, 2, 0));
}

TEST(KIX, NoStartStopOrCheck) {
  std::string tail;
  const auto rows = Rows(Encode(Method::KIX, "2500GG30", 100, 26, 1), &tail);
  EXPECT_EQ(Bars(rows), Chars("2500GG30"));
  EXPECT_EQ(rows[0].size(), 3u + 64u);
  EXPECT_EQ(tail, ";;;;;;2500GG30");
  EXPECT_EQ(Encode(Method::KIX, "", 100, 26, 1), std::string(3, '\x81') + "\r" +
                                                     std::string(3, '\x81') + "\r" +
                                                     std::string(3, '\x81') + "\r;;;;;;");
}

TEST(Postnet, RowWithCheckDigit) {
  // 1 2 3 4 5 and the check digit 5 (1 = 00011 ... 5 = 01010 with 1 tall), tall bars 0x7C,
  // short 0x7E, framed by tall bars.
  const std::string bars = "|~~~||~~|~|~~||~~|~~|~|~|~~|~|~|";
  std::string row;
  for (char c : bars) row += c == '|' ? '\x7C' : '\x7E';
  for (int height : {2, 26, 200})
    for (int hu : {0, 1}) EXPECT_EQ(Encode(Method::Postnet, "12345", 100, height, hu), row + "\r");
  EXPECT_EQ(barcode::engine::chMainCode, "123455");
  // Characters other than digits draw nothing and do not count.
  EXPECT_EQ(Encode(Method::Postnet, "123-45"), row + "\r");
}

}  // namespace
