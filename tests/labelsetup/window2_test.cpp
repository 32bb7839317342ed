// The status window "Collecting": its layout, its two controls, and how it opens
// and closes.
#include "window2.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include "fixtures.h"

namespace {

// Shared base of the status window tests. Window2() opens the window if none is open and otherwise
// returns the open one, so a test controls its life just by asking for it, closing it and letting
// the deletion run.
class Window2Test : public labelsetup_test::StartedApp {
 protected:
  // The status window is released before the base class takes down the application state, so that
  // none is left open for the next test.
  void TearDown() override {
    labelsetup::releaseWindow2();
    StartedApp::TearDown();
  }
  // Lets deferred deletions of closed windows run.
  static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(Window2Test, LayoutAndControls) {
  // This has to come before the first Window2() call, which opens the window.
  EXPECT_FALSE(labelsetup::window2Open());
  labelsetup::Window2& win = Window2();
  EXPECT_TRUE(win.isVisible());
  EXPECT_EQ(win.windowTitle(), QString("Collecting"));
  EXPECT_EQ(win.content()->size(), QSize(438, 132));
  EXPECT_EQ(win.content()->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_NE(win.minimumSize(), win.maximumSize());  // resizable
  const Qt::WindowFlags flags = win.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(win.windowMenuBar(), nullptr);

  const struct {
    const char* name;
    const char* cls;
    QRect bounds;
    int focus;
  } rows[] = {
      {"ProgressBar1", "ProgressBar", QRect(69, 74, 308, 12), 0},
      {"StaticText1", "StaticText", QRect(69, 23, 308, 35), 1},
  };
  ASSERT_EQ(win.controls().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const fw::Control& c = *win.controls()[i];
    EXPECT_EQ(c.name(), QString(rows[i].name));
    EXPECT_EQ(std::string(c.className()), rows[i].cls);
    EXPECT_EQ(c.bounds(), rows[i].bounds);
    EXPECT_EQ(c.widget()->geometry(), rows[i].bounds);
    EXPECT_EQ(c.tabIndex(), rows[i].focus);
    EXPECT_TRUE(c.shown());
  }
  EXPECT_EQ(win.ProgressBar1().value(), -1);
  EXPECT_EQ(win.ProgressBar1().maximum(), 100);
  EXPECT_EQ(win.StaticText1().text(), QString("Collecting Printer Information"));
  EXPECT_EQ(win.StaticText1().alignment(), fw::Align::Center);
  EXPECT_TRUE(win.StaticText1().multiline());
  EXPECT_EQ(win.StaticText1().textSize(), 12);
}

TEST_F(Window2Test, SameWindowWhileOpen) {
  labelsetup::Window2& first = Window2();
  EXPECT_EQ(&Window2(), &first);
}

TEST_F(Window2Test, CloseLeavesNoStatusWindow) {
  Window2();
  labelsetup::closeWindow2();
  // Asks through window2Open() because calling Window2() here would open a new window.
  EXPECT_FALSE(labelsetup::window2Open());
  // Closing again, with none open, opens none.
  labelsetup::closeWindow2();
  EXPECT_FALSE(labelsetup::window2Open());
  settle();
}

TEST_F(Window2Test, TextWrittenAfterTheUserClosedItOpensANewOne) {
  labelsetup::Window2& first = Window2();
  first.StaticText1().setText("Restarting print services");
  first.close();  // the user's click on the close box
  // The window counts as closed at once, before settle() has carried out its deletion.
  EXPECT_FALSE(labelsetup::window2Open());
  settle();

  // After settle() the reference first must not be used again, so each access goes through
  // Window2(), which opens a new window here and returns that same one below.
  Window2().StaticText1().setText("Collecting connected printers");
  EXPECT_TRUE(labelsetup::window2Open());
  EXPECT_TRUE(Window2().isVisible());
  EXPECT_EQ(Window2().StaticText1().text(), QString("Collecting connected printers"));

  labelsetup::closeWindow2();
  settle();
  // A new window starts with its stored text, so nothing written to the one before carries over.
  EXPECT_EQ(Window2().StaticText1().text(), QString("Collecting Printer Information"));
}

TEST_F(Window2Test, TwoLinesShowCentredInTheTextArea) {
  fw::StaticText& text = Window2().StaticText1();
  text.setText("Collecting printer drivers\rThis may take some time.");
  Window2().refresh();
  QLabel* label = text.label();
  // The label needs \n to break the line, while the control still returns the \r it was given, as
  // the last check shows.
  EXPECT_EQ(label->text(), QString("Collecting printer drivers\nThis may take some time."));
  EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
  // At the full width of 308 pixels, both lines have to fit the 35 pixels of height that the text
  // area has.
  EXPECT_LE(label->heightForWidth(308), 35);
  EXPECT_EQ(text.text(), QString("Collecting printer drivers\rThis may take some time."));
}

}  // namespace
