// Intermec IPL labels: IPL numbers, run-length row records, repeat records and the label
// commands.
#include "ipl.h"

#include <gtest/gtest.h>

#include "language_fixture.h"

namespace {

using langtest::Bytes;
using langtest::PageRun;
using rasterwriter::Page;

// Takes ints so that values from 0x80 up can be listed without a narrowing error where char is
// signed. Each is appended as one byte, so the length is the number of values listed.
std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A number and its exact encoding. Up to 127 it is one byte, 0x80 plus the value. Above that come
// two bytes, 0x40 plus the value divided by 128, then 0x80 plus the remainder: 809 = 6 * 128 + 41
// gives 0x46, 0xA9.
struct NumberCase {
  int32_t n;
  std::string bytes;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type it prints.
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.n;
}

class IplNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(IplNumber, Bytes) {
  uint8_t out[2] = {};
  const int n = getintermecvalue(out, GetParam().n);
  // The returned length bounds the string, so a wrong byte count fails as surely as a wrong byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), GetParam().bytes);
}

// Both ends are clamped: 8191 = 63 * 128 + 127 is the largest value two bytes hold and stands for
// anything above it, and a negative number encodes as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, IplNumber,
    testing::Values(NumberCase{0, S({0x80})}, NumberCase{127, S({0xFF})},
                    NumberCase{128, S({0x41, 0x80})}, NumberCase{809, S({0x46, 0xA9})},
                    NumberCase{824, S({0x46, 0xB8})}, NumberCase{8191, S({0x7F, 0xFF})},
                    NumberCase{8192, S({0x7F, 0xFF})}, NumberCase{100000, S({0x7F, 0xFF})},
                    NumberCase{-3, S({0x80})}));

struct RowCase {
  const char* name;
  Bytes row;
  std::string record;
};

void PrintTo(const RowCase& c, std::ostream* os) {
  *os << c.name;
}

class IplRow : public testing::TestWithParam<RowCase> {};

TEST_P(IplRow, Record) {
  const RowCase& c = GetParam();
  // The encoder gets no buffer size, so the room has to come from IntermecEncodedMax for the same
  // row length.
  std::vector<uint8_t> out(static_cast<size_t>(IntermecEncodedMax(static_cast<int>(c.row.size()))));
  const int n = IntermecEncodeScanLine(c.row.data(), out.data(), static_cast<int>(c.row.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n)), c.record);
}

// Run lengths alternate between white and black, starting with white, so a row that starts black
// opens with an empty run, 0x80. With the last byte left out, 104 equal bytes make a run of 103 *
// 8 = 824 dots, 0x46, 0xB8.
INSTANTIATE_TEST_SUITE_P(
    Cases, IplRow,
    testing::Values(
        // The last byte of a row is not sent.
        RowCase{"WhiteBlackWhite", {0x0F, 0xF0, 0xAA}, S({'&', 0x84, 0x88, 0x84, '"'})},
        RowCase{"StartsBlack", {0xFF, 0x00, 0x55}, S({'&', 0x80, 0x88, 0x88, '"'})},
        RowCase{"White104", Bytes(104, 0x00), S({'&', 0x46, 0xB8, '"'})},
        RowCase{"Black104", Bytes(104, 0xFF), S({'&', 0x80, 0x46, 0xB8, '"'})},
        RowCase{"Alternating",
                {0xAA, 0x00},
                S({'&', 0x80, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, '"'})},
        RowCase{"EndsBlack", {0x00, 0x01, 0x00}, S({'&', 0x8F, 0x81, '"'})},
        RowCase{"OneByte", {0xFF}, S({'&', 0x80, '"'})},
        // Runs longer than 8191 dots: 8191, an empty run of the other colour, the rest.
        RowCase{"LongWhiteRun", Bytes(1101, 0x00),
                S({'&', 0x7F, 0xFF, 0x80, 0x44, 0xE1, '"'})},  // 8800 = 8191 + 609
        RowCase{"LongBlackRun", Bytes(2101, 0xFF),
                S({'&', 0x80, 0x7F, 0xFF, 0x80, 0x7F, 0xFF, 0x80, 0x43, 0xA2, '"'})},  // 16800
        // Long runs across whole words: 40 white bytes, 40 black bytes.
        RowCase{"LongRuns",
                [] {
                  // The 81st byte stays white as the unsent one; with only 80 bytes the black run
                  // would lose 8 dots. Each run is 320 = 2 * 128 + 64 dots, hence 0x42, 0xC0
                  // twice.
                  Bytes b(81, 0x00);
                  std::fill(b.begin() + 40, b.begin() + 80, 0xFF);
                  return b;
                }(),
                S({'&', 0x42, 0xC0, 0x42, 0xC0, '"'})}),
    [](const testing::TestParamInfo<RowCase>& info) { return info.param.name; });

// The run finders against a bit-by-bit count, for every start and end over rows with runs
// of every length and position.
TEST(IplSpans, MatchBitByBitCount) {
  std::vector<Bytes> rows;
  rows.push_back(langtest::NoiseRow(1, 24));
  rows.push_back(Bytes(24, 0x00));
  rows.push_back(Bytes(24, 0xFF));
  // The black run starts on a byte boundary, at bit 24, and ends inside byte 17, at bit 138: 14 *
  // 8 + 3 = 115 dots. Byte 1 adds a short run of three that starts inside a byte.
  Bytes mixed(24, 0x00);
  std::fill(mixed.begin() + 3, mixed.begin() + 17, 0xFF);
  mixed[1] = 0x07;
  mixed[17] = 0xE0;
  rows.push_back(mixed);
  for (const Bytes& row : rows) {
    const int32_t bits = static_cast<int32_t>(row.size()) * 8;
    // Bit 0 is the leftmost dot, the high bit of the first byte.
    auto bit = [&](int32_t i) { return (row[i / 8] >> (7 - i % 8)) & 1; };
    for (int32_t s = 0; s <= bits; ++s) {
      // Starting at e = s includes the empty range, for which both finders must return 0. The end
      // moves through each bit, so runs are also cut off in the middle of a byte.
      for (int32_t e = s; e <= bits; ++e) {
        int32_t zeros = 0, ones = 0;
        while (s + zeros < e && bit(s + zeros) == 0) ++zeros;
        while (s + ones < e && bit(s + ones) == 1) ++ones;
        // ASSERT rather than EXPECT: one faulty finder could otherwise report thousands of the
        // 18721 ranges tried per row.
        ASSERT_EQ(find0span(row.data(), s, e), zeros) << "s " << s << " e " << e;
        ASSERT_EQ(find1span(row.data(), s, e), ones) << "s " << s << " e " << e;
      }
    }
  }
}

// The tables count equal bits from the high end of a byte: 0x01 starts with seven zeros, while
// 0x7F starts with none of the ones it holds.
TEST(IplSpans, Tables) {
  EXPECT_EQ(zeroruns[0x00], 8);
  EXPECT_EQ(zeroruns[0x01], 7);
  EXPECT_EQ(zeroruns[0x80], 0);
  EXPECT_EQ(oneruns[0xFF], 8);
  EXPECT_EQ(oneruns[0xFE], 7);
  EXPECT_EQ(oneruns[0x7F], 0);
}

// The last 0x02 opens a command that is left unfinished here: the width number and the row records
// follow inside it, and the 0x03 that starts kImageTrailer closes it.
const std::string kImageHeader = S({0x02, 'R', 0x03, 0x02, 0x1B, 'E', '*', ',', '1', 0x18, 0x03,
                                    0x02, 0x1B, 'g', '0', 0x03, 0x02, '!', 0x80});
const std::string kImageTrailer = S({0x03, 0x02, '(', 0x03});

// The row record of a row.
std::string Record(const Bytes& row) {
  // Expected records come from the encoder itself, so the image tests check which records are sent
  // and in what order; the bytes within a record are pinned by the IplRow cases.
  std::vector<uint8_t> out(static_cast<size_t>(IntermecEncodedMax(static_cast<int>(row.size()))));
  const int n = IntermecEncodeScanLine(row.data(), out.data(), static_cast<int>(row.size()));
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

struct ImageCase {
  const char* name;
  Page page;
  std::string body;  // what follows the header's width number and precedes the trailer
};

void PrintTo(const ImageCase& c, std::ostream* os) {
  *os << c.name;
}

class IplImage : public testing::TestWithParam<ImageCase> {};

TEST_P(IplImage, Records) {
  const ImageCase& c = GetParam();
  PageRun run(100, c.page);
  uint8_t width[2];
  // The width sent is three less than the page's. The expected number is encoded by the function
  // under test; WidthNumber checks one against literal bytes.
  const int n = getintermecvalue(width, static_cast<int32_t>(c.page.width) - 3);
  EXPECT_EQ(run.Image(), kImageHeader +
                             std::string(reinterpret_cast<char*>(width), static_cast<size_t>(n)) +
                             c.body + kImageTrailer);
}

const Bytes kA = {0x0F, 0xF0, 0xAA};
const Bytes kB = {0xFF, 0x00, 0x55};
const Bytes kWhite = {0x00, 0x00, 0x00};

// The page is fixed at three bytes per row, so each row passed in must have that length.
Page Rows(const std::vector<Bytes>& rows) {
  return langtest::PageOf(3, static_cast<unsigned>(rows.size()),
                          [&](unsigned r) { return rows[r]; });
}

// A repeat count leaves out the row already sent as a record. In DifferenceInUnsentByte both
// records hold the same bytes, so the case passes only if whole rows are compared, not their
// encoded form.
INSTANTIATE_TEST_SUITE_P(
    Cases, IplImage,
    testing::Values(
        // Five equal rows, then a different one: one record, "$" 4, the new record.
        ImageCase{"RepeatThenChange", Rows({kA, kA, kA, kA, kA, kB}),
                  Record(kA) + "$" + S({0x84}) + Record(kB)},
        // Ten blank rows at the end: a record for the first, "$" 9 before the trailer.
        ImageCase{"BlankTail",
                  Rows({kA, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite,
                        kWhite}),
                  Record(kA) + Record(kWhite) + "$" + S({0x89})},
        ImageCase{"AllDifferent", Rows({kA, kB, kA}), Record(kA) + Record(kB) + Record(kA)},
        // A difference in the last byte alone, which is not sent, still makes a new record.
        ImageCase{"DifferenceInUnsentByte", Rows({kA, {0x0F, 0xF0, 0xAB}}),
                  Record(kA) + Record({0x0F, 0xF0, 0xAB})}),
    [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

TEST(IplImage, WidthNumber) {
  Page page = langtest::UniformPage(Bytes(102, 0), 1);
  page.width = 812;
  PageRun run(150, page);
  EXPECT_EQ(run.Image().substr(kImageHeader.size(), 2), S({0x46, 0xA9}));  // 809
}

// A stretch of more than 8191 equal rows takes several repeat records, so no row is lost.
TEST(IplImage, LongRepeatSplits) {
  // The first of the 8200 rows goes out as the record, leaving 8199 repeats, more than one number
  // can hold.
  PageRun run(100, langtest::UniformPage(kA, 8200));
  const std::string image = run.Image();
  const std::string body =
      Record(kA) + "$" + S({0x7F, 0xFF}) + "$" + S({0x88}) + kImageTrailer;  // 8191 + 8
  ASSERT_GE(image.size(), body.size());
  EXPECT_EQ(image.substr(image.size() - body.size()), body);
}

// With a label window, the records cover the window's bytes.
TEST(IplImage, Window) {
  // Row 3 is the first row inside the window, and its leading 0xFF lies left of it, so that byte
  // showing up in a record would mean the left offset was ignored.
  const Page page = langtest::PageOf(30, 120, [](unsigned r) {
    return r == 3 ? Bytes{0xFF, 0x0F, 0xF0, 0xAA} : Bytes{};
  });
  PageRun run(100, page, [] {
    job.extract = 1;
    job.gwid = 2032;  // 162 dots, 20 bytes
    job.ghei = 1016;  // 81 rows
    job.gtop = 50;    // 3 rows
    job.gleft = 200;  // 1 byte
  });
  Bytes window(20, 0x00);
  window[0] = 0x0F;
  window[1] = 0xF0;
  window[2] = 0xAA;
  // The width number comes from the window's 162 dots less 3, not from the 160 dots of its whole
  // bytes. The 81 rows are one marked record, one blank record and 79 repeats.
  EXPECT_EQ(run.Image(), kImageHeader + S({0x41, 0x9F}) /* 159 */ + Record(window) +
                             Record(Bytes(20, 0x00)) + "$" + S({0xCF}) /* 79 */ + kImageTrailer);
}

// The other label test declares a different struct of this name; the unnamed namespaces keep the
// two apart when linked into one program.
struct LabelCase {
  const char* name;
  unsigned copies;
  std::string print;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
  *os << c.name;
}

class IplLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(IplLabel, StartAndPrint) {
  const LabelCase& c = GetParam();
  Page page = Rows({kA});
  page.numCopies = c.copies;
  PageRun run(100, page);
  // Three complete commands, each framed by 0x02 and 0x03, that have to come before anything of
  // the image.
  const std::string start = S({0x02, 0x1B, 'P', 0x03, 0x02, 'F', '*', 0x03, 0x02, 'D', '0', 0x03});
  const std::string label = run.Label();
  EXPECT_EQ(label.substr(0, start.size()), start);
  EXPECT_EQ(label.substr(label.size() - c.print.size()), c.print);
  // The trailer must directly precede the print command, so the image is closed before printing is
  // asked for. What lies between start and trailer is left to the IplImage tests.
  EXPECT_EQ(
      label.substr(label.size() - c.print.size() - kImageTrailer.size(), kImageTrailer.size()),
      kImageTrailer);
}

// The copy count is written as decimal digits, not as an IPL number: twelve is '1', '2' rather
// than 0x8C. A single copy is stated as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, IplLabel,
    testing::Values(LabelCase{"One", 1, S({0x02, 0x1E, '1', 0x17, 0x03})},
                    LabelCase{"Twelve", 12, S({0x02, 0x1E, '1', '2', 0x17, 0x03})}),
    [](const testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

}  // namespace
