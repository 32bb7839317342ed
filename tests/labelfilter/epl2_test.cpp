// EPL2 labels: GW blocks of inverted rows, label commands, and cutting every n labels.
#include <gtest/gtest.h>

#include "language_fixture.h"

namespace {

using langtest::Bytes;
using langtest::PageRun;
using rasterwriter::Page;

struct Block {
  int y;     // the block's first row as announced (row + vertical offset)
  int rows;  // rows announced and sent
};

struct GwCase {
  const char* name;
  int model;
  Page page;
  std::function<void()> prepare;
  int bytes;                  // bytes sent of each row
  int left;                   // byte offset of the image in the raster row
  int first_row;              // raster row of the image's first row
  std::vector<Block> blocks;  // every block, in order
};

void PrintTo(const GwCase& c, std::ostream* os) {
  *os << c.name;
}

// The GW stream the blocks describe: each block's header, then its rows' bytes inverted.
std::string Expected(const GwCase& c) {
  std::string out;
  int r = 0;
  for (size_t i = 0; i < c.blocks.size(); ++i) {
    const Block& b = c.blocks[i];
    out += (i == 0 ? "GW0," : "\r\nGW0,") + std::to_string(b.y) + "," + std::to_string(c.bytes) +
           "," + std::to_string(b.rows) + ",";
    for (int k = 0; k < b.rows; ++k, ++r) {
      const Bytes row = langtest::RowOf(c.page, static_cast<unsigned>(c.first_row + r));
      for (int j = 0; j < c.bytes; ++j) out += static_cast<char>(~row[c.left + j]);
    }
  }
  return out;
}

Page Noise(unsigned bytes, unsigned rows) {
  return langtest::PageOf(bytes, rows, [&](unsigned r) { return langtest::NoiseRow(r, bytes); });
}

Page WithRowStep(Page page, unsigned row_step) {
  page.cupsRowStep = row_step;
  return page;
}

std::vector<Block> Blocks(int first_y, std::initializer_list<int> counts) {
  std::vector<Block> blocks;
  int y = first_y;
  for (int n : counts) {
    blocks.push_back({y, n});
    y += n;
  }
  return blocks;
}

class Epl2Image : public testing::TestWithParam<GwCase> {};

TEST_P(Epl2Image, WritesGwBlocks) {
  const GwCase& c = GetParam();
  PageRun run(c.model, c.page, c.prepare);
  EXPECT_EQ(run.Image(), Expected(c));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Epl2Image,
    testing::Values(
        // 406 rows of 104 bytes: blocks of 56 from row 0 to 336, then 12 at 392; 404 rows
        // of 103 bytes sent.
        GwCase{"Model4", 4, Noise(104, 406), nullptr, 103, 0, 0,
               Blocks(0, {56, 56, 56, 56, 56, 56, 56, 12})},
        // Model 47 moves every block 24 rows down.
        GwCase{"Model47Offset", 47, Noise(104, 406), nullptr, 103, 0, 0,
               Blocks(24, {56, 56, 56, 56, 56, 56, 56, 12})},
        GwCase{"Model46NoOffset", 46, Noise(10, 60), nullptr, 9, 0, 0, Blocks(0, {56, 2})},
        // L - 2 = 30: one block of 30 rows.
        GwCase{"ThirtyRows", 4, Noise(8, 32), nullptr, 7, 0, 0, Blocks(0, {30})},
        // Exactly 56 rows sent: one full block, no second header.
        GwCase{"OneFullBlock", 4, Noise(8, 58), nullptr, 7, 0, 0, Blocks(0, {56})},
        GwCase{"ThreeRows", 4, Noise(4, 3), nullptr, 3, 0, 0, Blocks(0, {1})},
        // cupsRowStep 1000 (100 mm) at 203 dpi: L = 799, 797 rows sent of a taller page.
        GwCase{"RowStep", 4, WithRowStep(Noise(6, 1218), 1000), nullptr, 5, 0, 0,
               Blocks(0, {56, 56, 56, 56, 56, 56, 56, 56, 56, 56, 56, 56, 56, 56, 13})},
        // A label length beyond the page: only the page's rows are announced and sent.
        GwCase{"RowStepBeyondPage", 4, WithRowStep(Noise(6, 100), 1000), nullptr, 5, 0, 0,
               Blocks(0, {56, 44})},
        // A label window: 20.32 mm x 10.16 mm at 203 dpi is 162 x 81 dots (20 bytes, 2 dots
        // dropped), 1 byte (8 dots) from the left and 4 rows from the top of the page.
        GwCase{"Window", 4, Noise(30, 120),
               [] {
                 job.extract = 1;
                 job.gwid = 2032;
                 job.ghei = 1016;
                 job.gtop = 50;
                 job.gleft = 200;
               },
               19, 1, 3, Blocks(0, {56, 23})}),
    [](const testing::TestParamInfo<GwCase>& info) { return info.param.name; });

TEST(Epl2Image, InvertsEveryByte) {
  PageRun run(4, langtest::UniformPage({0xF0, 0x00, 0xFF, 0x81, 0x5A}, 3));
  EXPECT_EQ(run.Image(), std::string("GW0,0,4,1,\x0F\xFF\x00\x7E", 14));
}

// Labels of fewer than three rows, or rows of one byte, leave nothing to send: no GW
// command (it would announce no rows or bytes), no label, and an error line.
struct TooSmallCase {
  const char* name;
  Page page;
  std::string size;  // as the error line gives it
};

void PrintTo(const TooSmallCase& c, std::ostream* os) {
  *os << c.name;
}

class Epl2TooSmall : public testing::TestWithParam<TooSmallCase> {};

TEST_P(Epl2TooSmall, GetsNoLabel) {
  PageRun run(4, GetParam().page);
  testing::internal::CaptureStderr();
  const std::string label = run.Label();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(label, "");
  EXPECT_EQ(err, "ERROR: Page 1: the label (" + GetParam().size +
                     ") is too small for an EPL2 image; the job is stopped.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Epl2TooSmall,
    testing::Values(TooSmallCase{"TwoRows", Noise(10, 2), "2 rows of 10 bytes"},
                    TooSmallCase{"OneRow", Noise(10, 1), "1 rows of 10 bytes"},
                    TooSmallCase{"OneByteRows", Noise(1, 50), "50 rows of 1 bytes"}),
    [](const testing::TestParamInfo<TooSmallCase>& info) { return info.param.name; });

// A raster stream that ends inside the image: the rows read are sent and the block in
// progress is completed with white, so the print command that follows is read as a command;
// no further block is sent, so the output never grows past what the stream holds.
struct EndCase {
  const char* name;
  unsigned rows;      // rows of the page
  long written;       // rows the stream holds
  unsigned blockEnd;  // rows sent in all, read or white
};

class Epl2StreamEnd : public testing::TestWithParam<EndCase> {};

TEST_P(Epl2StreamEnd, CompletesTheBlockInProgress) {
  const EndCase& c = GetParam();
  Page page = Noise(4, c.rows);
  page.rowsToWrite = c.written;
  PageRun run(4, page, nullptr, {.format = rasterwriter::Format::kUncompressed});
  const std::string label = run.Label();
  std::string expected = "N\r\n";
  const unsigned sent = c.rows - 2;
  for (unsigned r = 0; r < c.blockEnd; ++r) {
    if (r % 56 == 0) {
      expected += (r == 0 ? "GW0," : "\r\nGW0,") + std::to_string(r) + ",3," +
                  std::to_string(std::min(56u, sent - r)) + ",";
    }
    const Bytes row = r < static_cast<unsigned>(c.written) ? langtest::RowOf(page, r) : Bytes(3, 0);
    for (int j = 0; j < 3; ++j) expected += static_cast<char>(~row[j]);
  }
  expected += "\r\nP1\r\n\r\n";
  EXPECT_EQ(label, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Epl2StreamEnd,
    testing::Values(EndCase{"InLastBlock", 80, 60, 78}, EndCase{"BeforeLaterBlocks", 200, 60, 112},
                    EndCase{"AtBlockEnd", 200, 112, 112}, EndCase{"BeforeFirstRow", 200, 0, 56}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// The Q command holds a label length of at most 65535 dots: a longer label is refused.
TEST(Epl2Image, LabelLongerThan65535DotsIsRefused) {
  PageRun run(4, WithRowStep(Noise(4, 10), 90000));  // 900 mm: 71929 dots
  testing::internal::CaptureStderr();
  const std::string label = run.Label();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(label, "");
  EXPECT_EQ(err,
            "ERROR: Page 1: the label (71929 rows) is longer than an EPL2 label can be (65535 "
            "rows); the job is stopped.\n");
}

struct LabelCase {
  const char* name;
  unsigned copies;
  std::string start;
  std::string print;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
  *os << c.name;
}

class Epl2Label : public testing::TestWithParam<LabelCase> {};

TEST_P(Epl2Label, StartAndPrint) {
  const LabelCase& c = GetParam();
  Page page = Noise(4, 3);
  page.numCopies = c.copies;
  PageRun run(4, page);
  const std::string label = run.Label();
  const std::string image = "GW0,0,3,1,";
  ASSERT_EQ(label.substr(0, c.start.size()), c.start);
  EXPECT_EQ(label.substr(c.start.size() + image.size() + 3), c.print);
}

INSTANTIATE_TEST_SUITE_P(Cases, Epl2Label,
                         testing::Values(LabelCase{"One", 1, "N\r\n", "\r\nP1\r\n\r\n"},
                                         LabelCase{"Two", 2, "N\r\n", "\r\nP2\r\n\r\n"},
                                         LabelCase{"Many", 250, "N\r\n", "\r\nP250\r\n\r\n"}),
                         [](const testing::TestParamInfo<LabelCase>& info) {
                           return info.param.name;
                         });

// Cutting: "C" after every CutMedia-th label and once more at the end of the job; with
// 999 at the end only.
struct CutCase {
  const char* name;
  unsigned cut;
  int pages;
  std::vector<int> cuts_after;  // labels after which a cut line follows
  bool cut_at_end;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class Epl2Cutting : public testing::TestWithParam<CutCase> {};

TEST_P(Epl2Cutting, CutsAfterEveryNLabels) {
  const CutCase& c = GetParam();
  std::vector<Page> pages;
  for (int i = 0; i < c.pages; ++i) {
    Page page = langtest::UniformPage({0x00, 0x00}, 4);
    page.cutMedia = c.cut;
    pages.push_back(page);
  }
  const labeltest::FilterResult result = langtest::RunJob(4, pages);
  ASSERT_EQ(result.status, 0) << result.err;

  // Rebuild the stream after the job set-up: every label, its cut line where expected.
  const std::string label = "N\r\nGW0,0,1,2,\xFF\xFF\r\nP1\r\n\r\n";
  std::string expected;
  for (int i = 1; i <= c.pages; ++i) {
    expected += label;
    for (int n : c.cuts_after)
      if (n == i) expected += "C\r\n\r\n";
  }
  if (c.cut_at_end) expected += "C\r\n\r\n";
  const size_t start = result.out.find("\r\nN\r\n");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(result.out.substr(start + 2), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Epl2Cutting,
                         testing::Values(CutCase{"EverySecondOfThree", 2, 3, {2}, true},
                                         CutCase{"EverySecondOfFour", 2, 4, {2, 4}, true},
                                         CutCase{"EveryLabel", 1, 2, {1, 2}, true},
                                         CutCase{"EndOfJobOnly", 999, 3, {}, true},
                                         CutCase{"NoCut", 0, 3, {}, false}),
                         [](const testing::TestParamInfo<CutCase>& info) {
                           return info.param.name;
                         });

}  // namespace
