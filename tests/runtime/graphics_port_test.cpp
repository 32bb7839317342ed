/*
 * Draws on small in-memory ports and reads single pixels back to pin down the drawing rules of
 * GraphicsPort. Each test builds its own port, sets the pen, pattern, colours or clip that later
 * calls use, draws, and then compares pixels, pen position or recorded text. Rectangles are given
 * as left, top, right, bottom, with the right and bottom edges outside the shape. The fractional
 * width setting and the font numbers live outside the port, so a test that changes the former has
 * to put it back.
 */
#include "runtime/graphics_port.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "runtime/graphics.h"

namespace {

using runtime::GraphicsPort;
using runtime::kBlack;
using runtime::kWhite;
using runtime::Rect;

// Each row is one byte with its high bit leftmost. 0x55 is 01010101, so row 0 has its odd columns
// set, and 0xAA shifts the next row by one: a bit is set where x + y is odd.
constexpr runtime::Pattern kGrey = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

// The pixels set to `color`, as (x, y) pairs.
std::vector<std::pair<int, int>> PixelsOf(const GraphicsPort& port, runtime::Rgb color) {
  // Collects row by row from the top, which is the order the expected lists in this file use.
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < port.height(); ++y) {
    for (int x = 0; x < port.width(); ++x) {
      if (port.pixel(x, y) == color) out.emplace_back(x, y);
    }
  }
  return out;
}

// A port with a few colours on it, for checks that drawing twice in XOR restores it.
GraphicsPort Busy(int w, int h) {
  // On the 40 by 30 port used below, the values run from 0 to 39 * 37 + 29 * 101 = 4372 and no two
  // pixels share one, so a pixel restored to a neighbour's colour would be noticed.
  GraphicsPort port(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      port.PlotPixel(x, y, static_cast<runtime::Rgb>((x * 37 + y * 101) % 0xFFFFFF));
  }
  return port;
}

struct LineCase {
  int x1, y1, x2, y2, pen_w, pen_h;
  std::vector<std::pair<int, int>> black;
};

// The pen covers pen_w columns to the right and pen_h rows down from each point of the line, and
// both end points are drawn. From (1,1) to (2,1) with a 2 by 2 pen, that fills columns 1 to 3 of
// rows 1 and 2. A pen of size 0 draws nothing.
TEST(GraphicsPortTest, LinesHangBelowAndRightOfThePen) {
  const std::vector<LineCase> cases = {
      {2, 3, 5, 3, 1, 1, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {1, 1, 1, 3, 1, 1, {{1, 1}, {1, 2}, {1, 3}}},
      {0, 0, 3, 3, 1, 1, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {4, 4, 4, 4, 1, 1, {{4, 4}}},
      {1, 1, 2, 1, 2, 2, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
      {1, 1, 3, 1, 0, 0, {}},
      {-1, 2, -1, 4, 2, 1, {{0, 2}, {0, 3}, {0, 4}}},  // only the pen's right half is inside
      {-3, 7, 2, 7, 1, 3, {{0, 7}, {1, 7}, {2, 7}}},   // the pen hangs below the port
  };
  for (const LineCase& c : cases) {
    GraphicsPort port(8, 8);
    port.SetPenSize(c.pen_w, c.pen_h);
    port.Line(c.x1, c.y1, c.x2, c.y2);
    auto black = PixelsOf(port, kBlack);
    // Sorts by row and then by column, as the expected lists are written.
    std::sort(black.begin(), black.end(), [](auto a, auto b) {
      return std::tie(a.second, a.first) < std::tie(b.second, b.first);
    });
    EXPECT_EQ(black, c.black) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

// The second line starts where the first ended, so (3,1) belongs to both: three pixels and then
// one new one make 4.
TEST(GraphicsPortTest, LineToDrawsFromThePenAndMovesIt) {
  GraphicsPort port(8, 8);
  port.MoveTo(1, 1);
  port.LineTo(3, 1);
  port.LineTo(3, 2);
  EXPECT_EQ(port.state().pen_x, 3);
  EXPECT_EQ(port.state().pen_y, 2);
  EXPECT_EQ(PixelsOf(port, kBlack).size(), 4u);
}

// The distance from INT_MIN to INT_MAX does not fit in an int, so the line code needs wider
// arithmetic or early cutting. It also has to keep the slope exact, or the diagonal would miss
// (7,7).
TEST(GraphicsPortTest, HugeCoordinatesAreCutToThePort) {
  GraphicsPort port(10, 10);
  port.Line(INT_MIN, 5, INT_MAX, 5);
  port.Line(3, INT_MIN, 3, INT_MAX);
  port.Line(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(port.pixel(0, 5), kBlack);
  EXPECT_EQ(port.pixel(9, 5), kBlack);
  EXPECT_EQ(port.pixel(3, 0), kBlack);
  EXPECT_EQ(port.pixel(3, 9), kBlack);
  EXPECT_EQ(port.pixel(7, 7), kBlack);
}

// In Xor mode a set pattern bit inverts the pixel and a clear bit leaves it alone, so the white
// port turns black only where x + y is odd.
TEST(GraphicsPortTest, XorWithTheGreyPatternInvertsEveryOtherPixel) {
  GraphicsPort port(16, 16);
  port.SetPenMode(runtime::PenMode::Xor);
  port.SetPenPattern(kGrey);
  port.PaintRect({0, 0, 16, 16});
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(port.pixel(x, y), (x + y) % 2 == 1 ? kBlack : kWhite) << x << "," << y;
    }
  }
}

// In copy mode clear bits are painted too, in the back colour: (0,0) has a clear bit and (1,0) a
// set one. (2,0) lies outside the rectangle and keeps the colour the port was created with.
TEST(GraphicsPortTest, CopyWithAPatternPaintsForeAndBackColours) {
  GraphicsPort port(8, 8, 0x00FF00);
  port.SetForeColor(0xFF0000);
  port.SetBackColor(0x0000FF);
  port.SetPenPattern(kGrey);
  port.PaintRect({0, 0, 2, 1});
  EXPECT_EQ(port.pixel(0, 0), 0x0000FFu);
  EXPECT_EQ(port.pixel(1, 0), 0xFF0000u);
  EXPECT_EQ(port.pixel(2, 0), 0x00FF00u);
}

// The shapes overlap, which does no harm because the order of XOR operations does not matter. What
// matters is that both passes touch exactly the same pixels.
TEST(GraphicsPortTest, EveryShapeDrawnTwiceInXorRestoresThePort) {
  GraphicsPort port = Busy(40, 30);
  const auto before = port.pixels();
  port.SetPenMode(runtime::PenMode::Xor);
  port.SetPenPattern(kGrey);
  for (int pass = 0; pass < 2; ++pass) {
    // Needed in each pass, because the first one ends with a 3 by 2 pen. Without it the second
    // pass would draw different outlines and they would not cancel.
    port.SetPenSize(1, 1);
    port.FrameRect({5, 5, 30, 20});
    port.Line(0, 0, 39, 29);
    port.SetPenSize(3, 2);
    port.Line(2, 25, 35, 3);
    port.FrameRoundRect({1, 1, 38, 28}, 10, 10);
    port.PaintRoundRect({10, 10, 20, 20}, 6, 6);
  }
  EXPECT_EQ(port.pixels(), before);
}

// The pen width applies to the left and right sides and its height to the top and bottom, all
// measured inwards. The rectangle therefore covers columns 2 to 9 and rows 2 to 7.
TEST(GraphicsPortTest, FrameRectStaysInsideTheRectangle) {
  GraphicsPort port(12, 12);
  port.SetPenSize(2, 1);
  port.FrameRect({2, 2, 10, 8});
  EXPECT_EQ(port.pixel(2, 2), kBlack);
  EXPECT_EQ(port.pixel(9, 7), kBlack);
  EXPECT_EQ(port.pixel(3, 5), kBlack);   // left side, two wide
  EXPECT_EQ(port.pixel(4, 5), kWhite);   // inside
  EXPECT_EQ(port.pixel(5, 3), kWhite);   // top side is one high
  EXPECT_EQ(port.pixel(10, 5), kWhite);  // right of the rectangle
  EXPECT_EQ(port.pixel(5, 8), kWhite);   // below it
  GraphicsPort empty(12, 12);
  // Left equals right, so the rectangle has no area and no side is drawn.
  empty.FrameRect({5, 5, 5, 9});
  EXPECT_TRUE(PixelsOf(empty, kBlack).empty());
}

TEST(GraphicsPortTest, RoundRectanglesCutTheirCorners) {
  GraphicsPort port(20, 20);
  port.PaintRoundRect({0, 0, 20, 20}, 10, 10);
  EXPECT_EQ(port.pixel(0, 0), kWhite);
  EXPECT_EQ(port.pixel(19, 19), kWhite);
  EXPECT_EQ(port.pixel(10, 0), kBlack);
  EXPECT_EQ(port.pixel(0, 10), kBlack);
  EXPECT_EQ(port.pixel(10, 10), kBlack);

  GraphicsPort frame(20, 20);
  frame.FrameRoundRect({0, 0, 20, 20}, 10, 10);
  EXPECT_EQ(frame.pixel(0, 0), kWhite);
  EXPECT_EQ(frame.pixel(10, 0), kBlack);
  EXPECT_EQ(frame.pixel(19, 10), kBlack);
  EXPECT_EQ(frame.pixel(10, 10), kWhite);
  EXPECT_EQ(frame.pixel(10, 1), kWhite);
}

// The first clip leaves columns and rows 2 to 4, hence 9 pixels.
TEST(GraphicsPortTest, ClipLimitsDrawingAndErasing) {
  GraphicsPort port(10, 10);
  port.ClipRect({2, 2, 5, 5});
  port.PaintRect({0, 0, 10, 10});
  EXPECT_EQ(PixelsOf(port, kBlack).size(), 9u);
  EXPECT_EQ(port.pixel(2, 2), kBlack);
  EXPECT_EQ(port.pixel(5, 5), kWhite);
  // A new clip replaces the old one instead of narrowing it; otherwise the port could not be
  // filled black here, and more than one pixel would be white at the end.
  port.ClipRect(port.bounds());
  port.PaintRect({0, 0, 10, 10});
  port.ClipRect({0, 0, 1, 1});
  port.EraseRect({0, 0, 10, 10});
  EXPECT_EQ(PixelsOf(port, kWhite).size(), 1u);
}

// The first frame lies wholly outside the clip and adds nothing. The second contributes only its
// corner (5,5), and the line keeps columns 3 to 5.
TEST(GraphicsPortTest, ClipCutsLinesAndFrames) {
  GraphicsPort port(10, 10);
  port.ClipRect({3, 3, 6, 6});
  port.Line(0, 4, 9, 4);
  port.FrameRect({0, 0, 10, 10});
  port.FrameRect({5, 5, 9, 9});
  const std::vector<std::pair<int, int>> expected = {{3, 4}, {4, 4}, {5, 4}, {5, 5}};
  EXPECT_EQ(PixelsOf(port, kBlack), expected);
}

// Each DrawText starts at the pen and advances it by the text's width: 4 + 18 = 22 for "d", then
// 22 + 6 = 28.
TEST(GraphicsPortTest, TextGoesToTheRendererAndMovesThePen) {
  GraphicsPort port(100, 20);
  runtime::SetFractionalWidths(true);
  port.TextFont(runtime::FontNumber("Geneva"));
  port.TextSize(9);
  port.TextFace(1);
  port.SetForeColor(0x123456);
  EXPECT_EQ(port.TextWidth("abc"), 18);  // 6 per character at size 9
  port.MoveTo(4, 15);
  port.DrawText("abc");
  port.DrawText("d");
  // The setting is shared by the whole process, so it is put back for other tests. The recorded
  // texts still carry true, the value in force when they were drawn.
  runtime::SetFractionalWidths(false);
  const runtime::TextStyle style{runtime::FontNumber("Geneva"), 9, 1, true, 0x123456};
  const std::vector<runtime::DrawnText> expected = {{4, 15, "abc", style}, {22, 15, "d", style}};
  EXPECT_EQ(port.drawn_text(), expected);
  EXPECT_EQ(port.state().pen_x, 28);
}

TEST(GraphicsPortTest, FontNumbersAreStablePerName) {
  const int32_t geneva = runtime::FontNumber("Geneva");
  EXPECT_EQ(runtime::FontNumber("Geneva"), geneva);
  EXPECT_NE(runtime::FontNumber("Monaco"), geneva);
}

// The object records every line as given, even one that misses the port. Only the first line
// leaves pixels, at columns 1 to 3 of row 2.
TEST(GraphicsPortTest, GraphicsObjectKeepsItsLinesAndDrawsOnItsPort) {
  GraphicsPort port(10, 10);
  runtime::Graphics g(&port);
  g.DrawLine(1, 2, 3, 2);
  g.DrawLine(-50, 100, -40, 100);
  const std::vector<runtime::Graphics::Line> expected = {{1, 2, 3, 2}, {-50, 100, -40, 100}};
  EXPECT_EQ(g.lines(), expected);
  EXPECT_EQ(PixelsOf(port, kBlack).size(), 3u);
}

}  // namespace
