// The framework's controls and windows, on a small window made by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>

#include "control.h"
#include "fixtures.h"
#include "window.h"

namespace {

// The menu and the field sit on page 0 of the tab panel, the canvas with its static text on page
// 1. All handlers append to the one list events, so a test can compare which handlers ran and in
// what order.
class TestWindow : public fw::Window {
 public:
  TestWindow() {
    // Called from this constructor and not left to the base's, because virtual calls made while
    // fw::Window is being constructed would not reach the overrides below. By now events exists
    // too, so handlers can append to it.
    construct();
    open();
  }
  ~TestWindow() override = default;

  QStringList events;
  bool consumeKeys = false;

  fw::TabPanel& tabs() const { return control<fw::TabPanel>("tabs"); }
  fw::Canvas& canvas() const { return control<fw::Canvas>("canvas"); }
  fw::PopupMenu& menu() const { return control<fw::PopupMenu>("menu"); }
  fw::EditField& field() const { return control<fw::EditField>("field"); }
  fw::StaticText& inCanvas() const { return control<fw::StaticText>("inCanvas"); }

 protected:
  void Layout() override {
    fw::WindowLayout layout;
    layout.title = "Test";
    layout.size = QSize(300, 200);
    applyLayout(layout);
  }
  void CreateControls() override {
    auto& t = add<fw::TabPanel>("tabs");
    t.setBounds(0, 0, 300, 200);
    t.setTabs({"A", "B"});
    attach(t, fw::Event::Change, "tabs_Change", &TestWindow::tabsChange);
    auto& c = add<fw::Canvas>("canvas");
    c.setContainer(t, 1);
    c.setBounds(10, 40, 200, 100);
    auto& s = add<fw::StaticText>("inCanvas");
    s.setContainer(c);
    // These numbers reach the label unchanged: the geometry test below expects (20, 50), with no
    // offset for the canvas at (10, 40).
    s.setBounds(20, 50, 100, 20);
    auto& m = add<fw::PopupMenu>("menu");
    m.setContainer(t, 0);
    m.setBounds(20, 40, 100, 20);
    attach(m, fw::Event::Open, "menu_Open", &TestWindow::menuOpen);
    attach(m, fw::Event::Change, "menu_Change", &TestWindow::menuChange);
    auto& f = add<fw::EditField>("field");
    f.setContainer(t, 0);
    f.setBounds(20, 80, 100, 20);
    attachKeyDown(f, "field_KeyDown", &TestWindow::fieldKeyDown);
  }
  void Event_Open() override { events << "Event_Open"; }

 private:
  void tabsChange(fw::TabPanel& me) { events << QString("tabs %1").arg(me.value()); }
  void menuOpen(fw::PopupMenu&) { events << "menu_Open"; }
  void menuChange(fw::PopupMenu& me) { events << "menu_Change " + me.text(); }
  // Logs the key before deciding, so a consumed key still leaves an entry. Returning true keeps
  // the key out of the field.
  bool fieldKeyDown(fw::EditField&, const QString& key) {
    events << "key " + key;
    return consumeKeys;
  }
};

TEST(Framework, OpenHandlersRunBeforeTheWindowsOwnOpening) {
  TestWindow w;
  // Comparing the whole list also shows that building and opening the window reports no tab or
  // menu change.
  EXPECT_EQ(w.events, (QStringList{"menu_Open", "Event_Open"}));
  EXPECT_TRUE(w.isVisible());
}

TEST(Framework, PopupMenuReportsEveryChangeOfItsSelection) {
  TestWindow w;
  w.events.clear();
  fw::PopupMenu& m = w.menu();
  m.addRow("one");
  m.addRow("two");
  EXPECT_EQ(m.listIndex(), -1);  // adding rows selects none
  EXPECT_EQ(m.text(), QString());
  m.setListIndex(0);
  m.setListIndex(0);  // no change, no event
  m.setListIndex(1);
  m.setListIndex(5);                 // outside the list: ignored
  m.comboBox()->setCurrentIndex(0);  // as the user would
  // Clearing the selection counts as a change and reports an empty text. The following
  // deleteAllRows() finds nothing selected and so adds no event.
  m.setListIndex(-1);
  m.deleteAllRows();
  m.setListIndex(0);  // nothing to select in an empty menu
  // Selections 0, 1, 0 by the combo box and -1 give the four entries; the repeated 0, the 5 and
  // the 0 on the empty menu give none.
  EXPECT_EQ(w.events,
            (QStringList{"menu_Change one", "menu_Change two", "menu_Change one", "menu_Change "}));
  EXPECT_EQ(m.listIndex(), -1);
  EXPECT_EQ(m.listCount(), 0);
}

// shown() depends on the control's own setting, on its containers and on the current page;
// visible() is the control's own setting alone.
TEST(Framework, ContainersShowAndHideTheirControls) {
  TestWindow w;
  EXPECT_TRUE(w.menu().shown());
  EXPECT_FALSE(w.canvas().shown());
  EXPECT_FALSE(w.inCanvas().shown());
  w.tabs().setValue(1);
  EXPECT_FALSE(w.menu().shown());
  EXPECT_TRUE(w.canvas().shown());
  EXPECT_TRUE(w.inCanvas().shown());
  w.canvas().setVisible(false);
  EXPECT_FALSE(w.inCanvas().shown());
  // Hiding the canvas must not overwrite the text's own setting, or showing the canvas again could
  // not restore it.
  EXPECT_TRUE(w.inCanvas().visible());
  w.canvas().setVisible(true);
  w.inCanvas().setVisible(false);
  EXPECT_TRUE(w.canvas().shown());
  EXPECT_FALSE(w.inCanvas().shown());
  // Setting the tab from code reports a change like a click would, and the visibility changes
  // after it add no events.
  EXPECT_EQ(w.events.last(), QString("tabs 1"));
}

TEST(Framework, KeyDownHandlerDecidesWhetherTheKeyGoesIn) {
  TestWindow w;
  w.events.clear();
  QLineEdit* edit = w.field().lineEdit();
  QTest::keyClicks(edit, "ab");
  EXPECT_EQ(w.field().text(), QString("ab"));
  w.consumeKeys = true;
  // Both keys reach the handler and are logged, but the text stays "ab".
  QTest::keyClicks(edit, "cd");
  EXPECT_EQ(w.field().text(), QString("ab"));
  EXPECT_EQ(w.events, (QStringList{"key a", "key b", "key c", "key d"}));
}

TEST(Framework, StaticTextShowsEachLineEndAsANewLine) {
  TestWindow w;
  fw::StaticText& t = w.inCanvas();
  // The pair "\r\n" has to become one line break, not two, and text() must still return the
  // original characters.
  t.setText("one\rtwo\r\nthree\nfour");
  EXPECT_EQ(t.label()->text(), QString("one\ntwo\nthree\nfour"));
  EXPECT_EQ(t.text(), QString("one\rtwo\r\nthree\nfour"));
  // Shown as plain text, never as markup.
  t.setText("<b>x</b>");
  EXPECT_EQ(t.label()->textFormat(), Qt::PlainText);
}

// A static text keeps its stored bounds and is made readable within them: at its text size
// when it fits, on one line or wrapped where the height takes more lines; otherwise at the
// largest smaller size at which it fits, down to the smallest size.
TEST(Framework, StaticTextFitsItsStoredBounds) {
  const QString sentence = "Plug in and attach cables to the printer, then attach it to the computer.";
  const struct {
    const char* what;
    QString text;
    QSize size;
    bool multiline;
    bool keepsSize;  // shown at its own size 12
  } cases[] = {
      {"fits on one line", "Name", {100, 20}, false, true},
      {"wraps where the height takes the lines", sentence, {200, 120}, false, true},
      {"multiline wraps at its size", sentence, {200, 120}, true, true},
      {"smaller on its one line", "Type a location for the printer", {150, 15}, false, false},
      {"smallest when nothing fits", sentence + sentence, {60, 15}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestWindow w;
    fw::StaticText& t = w.inCanvas();
    t.setTextSize(12);
    t.setMultiline(c.multiline);
    t.setBounds(20, 50, c.size.width(), c.size.height());
    t.setText(c.text);
    QLabel* label = t.label();
    EXPECT_EQ(label->geometry(), QRect(QPoint(20, 50), c.size));
    // textSize() keeps the requested size; the fitted size is found only in the label's font.
    EXPECT_EQ(t.textSize(), 12);
    const int shown = label->font().pixelSize();
    // Measures independently of the control. Without wrapping the width is practically unlimited
    // (1 << 20), so the text stays on one line and its true width is compared with the box.
    const auto fits = [&](int size, bool wrap) {
      QFont font = label->font();
      font.setPixelSize(size);
      const QFontMetrics metrics(font);
      const QRect used = metrics.boundingRect(
          QRect(0, 0, wrap ? c.size.width() : 1 << 20, 1 << 20),
          wrap ? int(Qt::TextWordWrap) : 0, c.text);
      // One line is accepted even in a box lower than the font's line height, hence the maximum of
      // the two heights.
      return used.width() <= c.size.width() &&
             used.height() <= std::max(c.size.height(), metrics.height());
    };
    if (c.keepsSize) {
      EXPECT_EQ(shown, 12);
    } else {
      EXPECT_LT(shown, 12);
    }
    EXPECT_GE(shown, fw::StaticText::kSmallestTextSize);
    // At the smallest size the text may overflow, so fitting is checked only above it.
    if (shown > fw::StaticText::kSmallestTextSize) {
      EXPECT_TRUE(fits(shown, label->wordWrap()));
    }
    // One pixel more must fit neither wrapped nor unwrapped; otherwise the chosen size was not the
    // largest.
    if (shown < 12) {
      EXPECT_FALSE(fits(shown + 1, false) || fits(shown + 1, true));
    }
    if (c.multiline) {
      EXPECT_TRUE(label->wordWrap());
    } else if (fits(shown, false)) {
      EXPECT_FALSE(label->wordWrap());
    }
  }
}

TEST(Framework, PasswordFieldIsMasked) {
  TestWindow w;
  w.field().setPassword(true);
  w.field().setText("secret");
  EXPECT_EQ(w.field().text(), QString("secret"));
  EXPECT_NE(w.field().lineEdit()->displayText(), QString("secret"));
}

TEST(Framework, WindowWithACloseBoxCanBeClosedByTheUser) {
  // Allocated with new because closing leads to deletion by Qt, which a window on the stack would
  // not survive.
  auto* w = new TestWindow;
  QPointer<TestWindow> alive(w);
  EXPECT_TRUE(w->close());
  EXPECT_FALSE(w->isOpen());
  // No event loop runs here, so the deferred deletion has to be delivered by hand. After it w
  // dangles and only the QPointer may be used.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

}  // namespace

namespace {

TEST(Framework, EditFieldHasNoLengthLimit) {
  TestWindow w;
  // Longer than QLineEdit's default maximum of 32767 characters, which would otherwise cut the
  // text.
  const QString longText(40000, QLatin1Char('x'));
  w.field().setText(longText);
  EXPECT_EQ(w.field().text(), longText);
}

}  // namespace
