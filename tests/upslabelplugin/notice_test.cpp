// The notice as a draw event shows it: black text, lines broken at the area's width less
// 10 points, line k at x = 5 with its baseline 5 + (k + 1) line heights below the top edge.
#include "notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_check.h"
#include "labelsettings.h"
#include "plugin_host.h"
#include "textlayout.h"

namespace upslabeltest {
namespace {

const std::string kMakerUrl = LABEL_MAKER_URL;

// Pixels that may differ from the reference, and by how much, before a test fails.
constexpr int kTolerance = 16;

void expectMatches(cairo_surface_t* drawn, const std::vector<std::string>& lines,
                   const std::string& name) {
  const int w = cairo_image_surface_get_width(drawn);
  const int h = cairo_image_surface_get_height(drawn);
  Surface expected = referenceLines(lines, w, h);
  const int differing = differingPixels(drawn, expected.get(), kTolerance);
  EXPECT_EQ(differing, 0) << "drawn: " << savePng(drawn, name)
                          << " expected: " << savePng(expected.get(), name + "-expected");
  const Ink ink = inkOf(drawn);
  EXPECT_TRUE(ink.allGrey) << "the notice is drawn in black";
}

// Draws text with the notice routine itself, into a white surface of w x h points.
Surface drawText(const std::string& text, int w, int h) {
  Surface s = whiteSurface(w, h);
  cairo_t* cr = cairo_create(s.get());
  cairo_set_source_rgb(cr, 1, 0, 0);
  auto notice = textdraw::TextString::createWithASCII(text);
  upslabel::drawNotice(cr, *notice, w, h);
  cairo_destroy(cr);
  cairo_surface_flush(s.get());
  return s;
}

TEST(NoticeLayout, OneLineThatFitsIsDrawnOnceAtTheFirstBaseline) {
  Surface s = drawText("Alpha Bravo", 300, 60);
  expectMatches(s.get(), {"Alpha Bravo"}, "one-line");
}

// Words that fit one per line but never two: each line is drawn once, none repeats another.
TEST(NoticeLayout, EachWordOnItsOwnLine) {
  const std::vector<std::string> words = {"Alpha", "Bravo", "Charlie", "Delta"};
  double widest = 0;
  for (const auto& word : words) widest = std::max(widest, textWidth(word));
  const int w = static_cast<int>(widest) + 12;
  ASSERT_EQ(greedyWrap(words, w - 10), words);
  Surface s = drawText("Alpha Bravo Charlie Delta", w, 100);
  expectMatches(s.get(), words, "word-per-line");
}

TEST(NoticeLayout, LineEndsStartNewLines) {
  Surface s = drawText("Alpha\r\rBravo\rCharlie", 300, 100);
  expectMatches(s.get(), {"Alpha", "", "Bravo", "Charlie"}, "line-ends");
}

TEST(NoticeLayout, AWordTooLongForTheWidthIsBrokenInside) {
  const int w = 40;
  Surface s = drawText("Abcdefghijklmnopqrstuvwxyz", w, 200);
  const Ink ink = inkOf(s.get());
  ASSERT_GT(ink.pixels, 0);
  EXPECT_GE(ink.left, 5);
  EXPECT_LE(ink.right, w - 5);
  EXPECT_GT(ink.bottom, 5 + 2 * measureFont().lineHeight()) << "more than one line";
}

struct FixedCase {
  double value;
  int32_t fixed;
};

TEST(TextLayer, FixedPointConversionTruncatesAndCaps) {
  const FixedCase cases[] = {
      {0, 0},
      {1, 65536},
      {5, 327680},
      {-1.5, -98304},
      {0.99999, 65535},            // truncated toward zero
      {32767.99998, 2147483646},   // 2147483646.69 truncated
      {32767.999999, 2147483647},  // 2147483647.93 truncated
      {32768, 2147483647},         // 2^31 after scaling: capped
      {1e12, 2147483647},          // far beyond: capped
      {-32768, -2147483647 - 1},   // the lowest value
      {-1e12, -2147483647 - 1},    // far below: capped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textdraw::toFixed(c.value), c.fixed) << c.value;
  }
  EXPECT_EQ(textdraw::fromFixed(textdraw::toFixed(13.96875)), 13.96875);
}

TEST(TextLayer, AsciiStringsOnly) {
  auto s = textdraw::TextString::createWithASCII("A\r\rb");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->characters(), u"A\r\rb");
  EXPECT_EQ(s->length(), 4u);
  EXPECT_FALSE(textdraw::TextString::createWithASCII("caf\xc3\xa9"));
}

struct BreakCase {
  std::u16string text;
  double width;
  std::vector<uint32_t> breaks;
};

TEST(TextLayer, SoftLineBreaksAreOffsetsOfLineStarts) {
  const BreakCase cases[] = {
      {u"Alpha Bravo", 1000, {}},
      {u"Alpha\r\rBravo", 1000, {6, 7}},
      {u"Alpha\r\nBravo", 1000, {7}},
      // The offsets count UTF-16 code units: a character outside the BMP counts twice.
      {u"\U0001D11E\rBravo", 1000, {3}},
  };
  for (const auto& c : cases) {
    textdraw::TextLayout layout(c.text, textdraw::TextStyle{});
    EXPECT_TRUE(layout.softLineBreaks().empty()) << "no breaks before breaking";
    layout.batchBreakLines(textdraw::toFixed(c.width));
    EXPECT_EQ(layout.softLineBreaks(), c.breaks);
  }
  textdraw::TextLayout layout(u"Alpha Bravo Charlie", textdraw::TextStyle{});
  layout.batchBreakLines(textdraw::toFixed(textWidth("Charlie") + 1));
  EXPECT_EQ(layout.softLineBreaks(), (std::vector<uint32_t>{6, 12}));
  EXPECT_DOUBLE_EQ(layout.lineAscent(), measureFont().ascent);
  EXPECT_DOUBLE_EQ(layout.lineDescent(), measureFont().descent);
}

// The notice as the plug-in draws it on a draw event.
class PluginNotice : public ::testing::Test {
 protected:
  PluginHost host;
  NPP instance = nullptr;

  void SetUp() override {
    NPError result;
    instance = host.newInstance(&result);
    ASSERT_EQ(result, NPERR_NO_ERROR);
  }

  Surface drawAt(int w, int h) {
    EXPECT_EQ(host.setWindow(instance, w, h), NPERR_NO_ERROR);
    Surface s = whiteSurface(w, h);
    EXPECT_EQ(host.draw(instance, s.get()), 1);
    return s;
  }
};

TEST_F(PluginNotice, WideAreaShowsTheNoticeAndTheMakersAddress) {
  Surface s = drawAt(400, 80);
  expectMatches(s.get(), {"UPS Support By Quorvelle", "", kMakerUrl}, "plugin-wide");
}

TEST_F(PluginNotice, NarrowAreasWrapBetweenWords) {
  const std::vector<std::string> words = {"UPS", "Support", "By", "Quorvelle"};
  const double urlWidth = textWidth(kMakerUrl);
  // Widths just past the end of each candidate line, so that no line lies on the edge.
  for (const char* candidate : {"UPS Support", "UPS Support By", "Support By Quorvelle"}) {
    const double lineWidth = std::max(textWidth(candidate), urlWidth) + 1.5;
    const int w = static_cast<int>(lineWidth + 10 + 0.5);
    std::vector<std::string> lines = greedyWrap(words, w - 10);
    lines.push_back("");
    lines.push_back(kMakerUrl);
    SCOPED_TRACE("width " + std::to_string(w));
    Surface s = drawAt(w, 140);
    expectMatches(s.get(), lines, "plugin-narrow-" + std::to_string(w));
  }
}

TEST_F(PluginNotice, TheAreaIsTakenFromTheLastWindow) {
  host.setWindow(instance, 50, 50);
  Surface s = drawAt(400, 80);  // placed again, larger
  expectMatches(s.get(), {"UPS Support By Quorvelle", "", kMakerUrl}, "plugin-resized");
}

}  // namespace
}  // namespace upslabeltest
