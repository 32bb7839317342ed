// The control "Box": its properties, drawing, rollover, events and methods.
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "runtime/controls.h"
#include "runtime/graphics_port.h"

namespace {

using namespace plugintest;
using runtime::Control;
using runtime::GraphicsPort;
using runtime::kWhite;

// Drives one "Box" control on an 80 x 60 off-screen port and checks the result in two ways: by
// reading pixels and drawn texts back from the port, and by looking at what the event handlers
// noted down. A test sets properties by name, triggers drawing or a mouse call, then compares. The
// handlers are plain functions that cannot reach the fixture, so they write to a global record,
// which SetUp clears before each test. The bounds run left, top, right, bottom with the last two
// exclusive: the box covers columns 10 to 59 and rows 10 to 39.
constexpr runtime::Rect kBounds = {10, 10, 60, 40};

// What the program's event handlers saw.
struct Recorded {
  std::vector<int32_t> action;
  std::vector<std::pair<int32_t, int32_t>> mouse_down;
  std::vector<std::pair<int32_t, int32_t>> mouse_up;
};
Recorded recorded;

void OnAction(VuskObject, int32_t red) {
  recorded.action.push_back(red);
}
bool OnMouseDown(VuskObject, int32_t x, int32_t y) {
  recorded.mouse_down.emplace_back(x, y);
  return true;
}
void OnMouseUp(VuskObject, int32_t x, int32_t y) {
  recorded.mouse_up.emplace_back(x, y);
}

class BoxTest : public PluginTest {
 protected:
  void SetUp() override {
    // The record is global and outlives the fixture, so clicks from an earlier test would
    // otherwise be counted here.
    recorded = {};
    box_ = Control::Create("Box", &port_, kBounds);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use box_ without
    // checking it.
    ASSERT_TRUE(box_);
  }

  // ASSERT_TRUE leaves just this helper, so a refused property is reported by name while the
  // calling test goes on.
  void Set(const std::string& name, Value v) { ASSERT_TRUE(box_->SetProperty(name, v)) << name; }
  // Gives the method's integer result, or -1 when the call failed or the result is no int32_t. A
  // failed call is also reported with the error text. It uses EXPECT because ASSERT cannot be used
  // in a function that returns a value.
  int32_t Method(const std::string& name, std::vector<Value> args = {}) {
    std::string error;
    auto result = box_->CallMethod(name, args, &error);
    EXPECT_TRUE(result) << error;
    return result && std::holds_alternative<int32_t>(*result) ? std::get<int32_t>(*result) : -1;
  }
  // Scans row by row from the top, left to right, so the points come out ordered by y and then x.
  // Expected lists must be written in that order.
  std::vector<std::pair<int, int>> PixelsOf(runtime::Rgb color) const {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < port_.height(); ++y) {
      for (int x = 0; x < port_.width(); ++x) {
        if (port_.pixel(x, y) == color) out.emplace_back(x, y);
      }
    }
    return out;
  }

  // Declared before box_, which is given its address: members are destroyed in reverse order, so
  // the port outlives the control.
  GraphicsPort port_{80, 60};
  runtime::ControlPtr box_;
};

TEST_F(BoxTest, PropertiesStartAtZeroAndAreKeptInTheRecord) {
  for (const char* name : {"BackColor", "ForeColor", "Popup", "Line", "LineSize", "Rollover"}) {
    EXPECT_EQ(std::get<int32_t>(*box_->Property(name)), 0) << name;
  }
  // Text starts as a null string, which is not the same state as a string of length zero.
  EXPECT_TRUE(std::get<RuntimeString>(*box_->Property("Text")).is_null());
  Set("BackColor", int32_t{0x123456});
  Set("Text", Str("Caption"));
  EXPECT_EQ(std::get<int32_t>(*box_->Property("BackColor")), 0x123456);
  EXPECT_EQ(Bytes(*box_->Property("Text")), "Caption");
  EXPECT_FALSE(box_->SetProperty("Nothing", int32_t{1}));
}

TEST_F(BoxTest, ABoxWithNoLineNoPopupAndNoTextDrawsNothing) {
  Set("BackColor", int32_t{0xFF0000});
  Set("ForeColor", int32_t{0x0000FF});
  // An empty string and a null string are separate values, and neither may lead to a text call.
  for (const Value& text : {Str(""), Value(RuntimeString())}) {
    Set("Text", text);
    box_->Redraw();
    EXPECT_EQ(PixelsOf(kWhite).size(), 80u * 60u);
    EXPECT_TRUE(port_.drawn_text().empty());
  }
}

TEST_F(BoxTest, LineOneFramesARoundedRectangleInForeColor) {
  Set("Line", int32_t{1});
  Set("ForeColor", int32_t{0x0000FF});
  box_->Redraw();
  EXPECT_EQ(port_.pixel(10, 10), kWhite);  // corner cut by the 10 x 10 oval
  EXPECT_EQ(port_.pixel(35, 10), 0x0000FFu);
  EXPECT_EQ(port_.pixel(10, 25), 0x0000FFu);
  // Column 59 is the last one inside, as the right bound 60 is exclusive; likewise row 39 below
  // for the bottom bound 40.
  EXPECT_EQ(port_.pixel(59, 25), 0x0000FFu);
  EXPECT_EQ(port_.pixel(35, 39), 0x0000FFu);
  EXPECT_EQ(port_.pixel(35, 11), kWhite);  // pen 1 x 1
  EXPECT_EQ(port_.pixel(35, 25), kWhite);
}

TEST_F(BoxTest, LineSizeWidensTheFrame) {
  Set("Line", int32_t{1});
  Set("LineSize", int32_t{3});
  Set("ForeColor", int32_t{0x00FF00});
  box_->Redraw();
  // The frame grows inwards from the bounds: size 3 covers rows 10, 11 and 12, and row 13 is white
  // again. On the left side it covers columns 10 to 12.
  EXPECT_EQ(port_.pixel(35, 12), 0x00FF00u);
  EXPECT_EQ(port_.pixel(35, 13), kWhite);
  EXPECT_EQ(port_.pixel(12, 25), 0x00FF00u);
}

TEST_F(BoxTest, LineTwoDrawsAlongTheTopEdge) {
  Set("Line", int32_t{2});
  Set("ForeColor", int32_t{0x0000FF});
  box_->Redraw();
  // Unlike the rounded frame, the line reaches the corner pixels, from column 10 to column 59. It
  // is one row high and leaves the left side blank.
  EXPECT_EQ(port_.pixel(10, 10), 0x0000FFu);
  EXPECT_EQ(port_.pixel(59, 10), 0x0000FFu);
  EXPECT_EQ(port_.pixel(35, 11), kWhite);
  EXPECT_EQ(port_.pixel(10, 25), kWhite);
}

TEST_F(BoxTest, PopupDrawsADownwardTriangleInBackColor) {
  Set("Popup", int32_t{1});
  Set("BackColor", int32_t{0xFF0000});
  box_->Redraw();
  // right 60, bottom 40
  const std::vector<std::pair<int, int>> expected = {
      {52, 35}, {53, 35}, {54, 35}, {55, 35}, {56, 35}, {53, 36}, {54, 36}, {55, 36}, {54, 37}};
  // Comparing the full list also proves that no other pixel has this colour. The rows shrink by
  // one pixel at both ends: 52 to 56, 53 to 55, then the tip at 54, which is 6 left of the right
  // edge.
  EXPECT_EQ(PixelsOf(0xFF0000), expected);
}

TEST_F(BoxTest, CaptionIsCentredInBoldGenevaNine) {
  Set("BackColor", int32_t{0x112233});
  Set("Text", Str("Hello"));
  box_->Redraw();
  // The runtime's default text width: 6 per character at size 9, so 30; (50 - 30) / 2 = 10.
  const runtime::TextStyle style{runtime::FontNumber("Geneva"), 9, kVuskFaceBold, false, 0x112233};
  // x is the left edge 10 plus the margin 10, and y is 4 above the bottom edge 40. The caption
  // takes its colour from BackColor, not from ForeColor.
  const std::vector<runtime::DrawnText> expected = {{20, 36, "Hello", style}};
  EXPECT_EQ(port_.drawn_text(), expected);
}

TEST_F(BoxTest, CaptionWiderThanTheBoxStartsLeftOfIt) {
  Set("Text", Str(std::string(11, 'W')));  // 66 wide: (50 - 66) / 2 = -8
  box_->Redraw();
  ASSERT_EQ(port_.drawn_text().size(), 1u);
  // The negative margin is kept, not raised to 0: 10 - 8 = 2.
  EXPECT_EQ(port_.drawn_text()[0].x, 2);
}

TEST_F(BoxTest, LongCaptionIsCutTo254Characters) {
  // 254 is the longest caption drawn whole, 255 the first that loses a character, and 1000 is far
  // beyond the limit.
  for (size_t length : {254u, 255u, 1000u}) {
    // A fresh port for each length, so that the list of drawn texts holds this caption alone.
    GraphicsPort port(80, 60);
    auto box = Control::Create("Box", &port, kBounds);
    std::string text;
    // The letters cycle, so a text cut at the wrong end would not match the expected start.
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(box->SetProperty("Text", Str(text)));
    box->Redraw();
    ASSERT_EQ(port.drawn_text().size(), 1u);
    EXPECT_EQ(port.drawn_text()[0].text, text.substr(0, 254)) << length;
  }
}

TEST_F(BoxTest, MakeRedSetsBackColorAndFiresAction) {
  ASSERT_TRUE(box_->SetEventHandler("Action", reinterpret_cast<VuskProc>(&OnAction)));
  // Starts from green so that the change to red shows.
  Set("BackColor", int32_t{0x00FF00});
  Method("MakeRed");
  // The handler ran exactly once and was passed the red component, 255, rather than the whole
  // colour 0xFF0000.
  EXPECT_EQ(recorded.action, std::vector<int32_t>{255});
  EXPECT_EQ(std::get<int32_t>(*box_->Property("BackColor")), 0xFF0000);
  EXPECT_EQ(Method("ColorComponent", {0}), 255);
  EXPECT_EQ(Method("ColorComponent", {1}), 0);
  EXPECT_EQ(Method("ColorComponent", {2}), 0);
}

TEST_F(BoxTest, MakeRedWithoutAHandlerOnlySetsTheColour) {
  Method("MakeRed");
  EXPECT_EQ(std::get<int32_t>(*box_->Property("BackColor")), 0xFF0000);
  EXPECT_TRUE(recorded.action.empty());
}

TEST_F(BoxTest, ColorComponentReadsTheBytesOfBackColor) {
  Set("BackColor", int32_t{0x123456});
  struct Case {
    int32_t v, expected;
  };
  // Index 0 is the high byte, 0x12, and 1 the middle one, 0x34. Indexes outside 0 to 2, such as 7
  // and -1, are no error and give the low byte, 0x56, just as 2 does.
  for (const Case& c : std::vector<Case>{{0, 0x12}, {1, 0x34}, {2, 0x56}, {7, 0x56}, {-1, 0x56}}) {
    EXPECT_EQ(Method("ColorComponent", {c.v}), c.expected) << c.v;
  }
}

TEST_F(BoxTest, MouseDownOnAnEnabledBoxFiresAndAnswersTrue) {
  ASSERT_TRUE(box_->SetEventHandler("MouseDown", reinterpret_cast<VuskProc>(&OnMouseDown)));
  EXPECT_TRUE(box_->MouseDown(12, 34));
  EXPECT_EQ(recorded.mouse_down, (std::vector<std::pair<int32_t, int32_t>>{{12, 34}}));
}

TEST_F(BoxTest, MouseDownWithoutAHandlerStillAnswersTrue) {
  // The answer tells that the box took the click, which does not depend on a handler being set.
  EXPECT_TRUE(box_->MouseDown(1, 2));
}

TEST_F(BoxTest, ADisabledBoxIgnoresClicks) {
  ASSERT_TRUE(box_->SetEventHandler("MouseDown", reinterpret_cast<VuskProc>(&OnMouseDown)));
  ASSERT_TRUE(box_->SetEventHandler("MouseUp", reinterpret_cast<VuskProc>(&OnMouseUp)));
  box_->set_enabled(false);
  EXPECT_FALSE(box_->MouseDown(12, 34));
  // MouseUp returns nothing to check, so the empty record below is the proof that the handler was
  // not called.
  box_->MouseUp(12, 34);
  EXPECT_TRUE(recorded.mouse_down.empty());
  EXPECT_TRUE(recorded.mouse_up.empty());
}

TEST_F(BoxTest, MouseUpFiresOnAnEnabledBox) {
  box_->MouseUp(5, 6);  // no handler yet
  ASSERT_TRUE(box_->SetEventHandler("MouseUp", reinterpret_cast<VuskProc>(&OnMouseUp)));
  box_->MouseUp(7, 8);
  // Just the second click is recorded; the one made before the handler was set is dropped, not
  // kept for later.
  EXPECT_EQ(recorded.mouse_up, (std::vector<std::pair<int32_t, int32_t>>{{7, 8}}));
}

TEST_F(BoxTest, RolloverHighlightsInGreyUntilTheMouseLeaves) {
  Set("Rollover", int32_t{1});
  Set("Popup", int32_t{1});
  Set("BackColor", int32_t{0xFF0000});
  Set("Text", Str("Hi"));
  // Entering draws at once, with no Redraw or Update from the test. The grey fills the rounded
  // shape, and the triangle and the caption are drawn over it in BackColor.
  box_->MouseEnter();
  EXPECT_EQ(port_.pixel(35, 25), 0xC8C8C8u);
  EXPECT_EQ(port_.pixel(10, 25), 0xC8C8C8u);
  EXPECT_EQ(port_.pixel(10, 10), kWhite);  // rounded corner
  EXPECT_EQ(port_.pixel(54, 37), 0xFF0000u);
  ASSERT_EQ(port_.drawn_text().size(), 1u);
  EXPECT_EQ(port_.drawn_text()[0].text, "Hi");
  EXPECT_EQ(port_.drawn_text()[0].style.color, 0xFF0000u);

  EXPECT_FALSE(box_->needs_redraw());
  // Leaving merely marks the box as needing a redraw. The grey goes when Update repaints it, while
  // the triangle, which belongs to the normal look, stays.
  box_->MouseExit();
  EXPECT_TRUE(box_->needs_redraw());
  box_->Update();
  EXPECT_EQ(port_.pixel(35, 25), kWhite);
  EXPECT_EQ(port_.pixel(54, 37), 0xFF0000u);
}

TEST_F(BoxTest, WithoutRolloverEnteringDrawsNothing) {
  // The value 2 shows that a nonzero Rollover is not enough to turn the highlight on.
  for (int32_t rollover : {0, 2}) {
    Set("Rollover", rollover);
    box_->MouseEnter();
    EXPECT_EQ(PixelsOf(kWhite).size(), 80u * 60u);
  }
}

TEST_F(BoxTest, LosingTheFocusAsksForARedraw) {
  box_->LostFocus();
  EXPECT_TRUE(box_->needs_redraw());
}

}  // namespace
