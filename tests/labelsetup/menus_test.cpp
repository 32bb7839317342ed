// The shared menu bar: File with Quit, Edit with the standard edit items.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "fixtures.h"
#include "menubar1.h"
#include "window1.h"

namespace {

class MenusTest : public labelsetup_test::StartedApp {};

TEST_F(MenusTest, ItemsInTheirOrder) {
  // The expected tree, flattened: a menu with an empty parent, followed by its items. Shortcuts
  // are written here with Cmd, as the items hold them; the Qt actions show the same keys as Ctrl.
  const struct {
    const char* name;
    const char* parent;
    const char* text;
    const char* shortcut;
  } rows[] = {
      {"FileMenu", "", "&File", ""},
      {"FileQuit", "FileMenu", "Quit", "Cmd+Q"},
      {"EditMenu", "", "&Edit", ""},
      {"EditUndo", "EditMenu", "Undo", "Cmd+Z"},
      {"UntitledMenu0", "EditMenu", "-", ""},
      {"EditCut", "EditMenu", "Cut", "Cmd+X"},
      {"EditCopy", "EditMenu", "Copy", "Cmd+C"},
      {"EditPaste", "EditMenu", "Paste", "Cmd+V"},
      {"EditClear", "EditMenu", "Clear", ""},
  };
  std::vector<std::pair<QString, QString>> made;  // (parent, name) in creation order
  for (const auto& menu : MenuBar1().menus()) {
    made.emplace_back("", menu->name());
    for (const auto& item : menu->items()) made.emplace_back(menu->name(), item->name());
  }
  // The sizes must agree before the loop, which uses one index for both lists: 2 menus, 1 item
  // under File and 6 under Edit make 9.
  ASSERT_EQ(made.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(made[i].first, QString(rows[i].parent));
    EXPECT_EQ(made[i].second, QString(rows[i].name));
    fw::MenuItem& item = *MenuBar1().child(rows[i].name);
    EXPECT_EQ(item.text(), QString(rows[i].text));
    EXPECT_EQ(item.shortcut(), QString(rows[i].shortcut));
    EXPECT_TRUE(item.autoEnable());
    // Addresses are compared, so the window must hand out the very item of the menu bar, not an
    // equal one.
    EXPECT_EQ(&Window1().menuItem(rows[i].name), &item);
  }
  EXPECT_TRUE(Window1().UntitledMenu0().isSeparator());
  EXPECT_EQ(&Window1().FileQuit(), MenuBar1().child("FileQuit"));
  EXPECT_EQ(&Window1().EditClear(), MenuBar1().child("EditClear"));
}

TEST_F(MenusTest, MenuBarOfTheWindowShowsFileAndEdit) {
  QMenuBar* bar = Window1().menuBar();
  const QList<QAction*> menus = bar->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), QString("&File"));
  EXPECT_EQ(menus[1]->text(), QString("&Edit"));

  QStringList file;
  for (QAction* a : menus[0]->menu()->actions()) file << a->text();
  EXPECT_EQ(file, QStringList{"Quit"});

  const QList<QAction*> edit = menus[1]->menu()->actions();
  // The separator counts as an action, so row 1 is skipped in the table below.
  ASSERT_EQ(edit.size(), 6);
  EXPECT_TRUE(edit[1]->isSeparator());
  // A plain line: a separator with a text is drawn as a heading that shows it.
  EXPECT_EQ(edit[1]->text(), QString());
  const struct {
    int row;
    const char* text;
    QKeySequence key;
  } rows[] = {{0, "Undo", QKeySequence("Ctrl+Z")},
              {2, "Cut", QKeySequence("Ctrl+X")},
              {3, "Copy", QKeySequence("Ctrl+C")},
              {4, "Paste", QKeySequence("Ctrl+V")},
              {5, "Clear", QKeySequence()}};
  for (const auto& r : rows) {
    EXPECT_EQ(edit[r.row]->text(), QString(r.text));
    EXPECT_EQ(edit[r.row]->shortcut(), r.key) << r.text;
  }
  EXPECT_EQ(menus[0]->menu()->actions()[0]->shortcut(), QKeySequence("Ctrl+Q"));
}

TEST_F(MenusTest, SecondCallReturnsTheSameMenuBar) {
  labelsetup::MenuBar1& first = MenuBar1();
  EXPECT_EQ(&MenuBar1(), &first);
  // A second call that built the menus again would double these numbers.
  EXPECT_EQ(first.menus().size(), 2u);
  EXPECT_EQ(first.child("EditMenu")->items().size(), 6u);
}

TEST_F(MenusTest, EditItemsWorkOnTheFocusedField) {
  labelsetup::Window1& win = Window1();
  win.activateWindow();
  // Qt reports a focus widget just for an active window, and the edit items act on that widget.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
  QLineEdit* name = win.EditField3().lineEdit();
  name->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), name);

  name->selectAll();
  win.EditCopy().trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QString("My Printer"));
  // The text is still selected after the copy, so Clear removes all of it. Undo must bring it
  // back, so the removal has to go through the field's edit history.
  win.EditClear().trigger();
  EXPECT_EQ(name->text(), QString());
  win.EditUndo().trigger();
  EXPECT_EQ(name->text(), QString("My Printer"));
  name->selectAll();
  win.EditCut().trigger();
  EXPECT_EQ(name->text(), QString());
  win.EditPaste().trigger();
  // The second paste lands at the cursor behind the first, which gives the text twice without a
  // gap.
  win.EditPaste().trigger();
  EXPECT_EQ(name->text(), QString("My PrinterMy Printer"));
}

TEST_F(MenusTest, EditItemsEnabledByWhatTheFieldAllows) {
  labelsetup::Window1& win = Window1();
  win.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
  QLineEdit* name = win.EditField3().lineEdit();
  name->setFocus();
  name->deselect();
  // Emitting the signal has the items enabled or disabled as if the menu were being opened,
  // without showing it. It is repeated after each change of selection or focus.
  win.EditMenu().menu()->aboutToShow();
  EXPECT_FALSE(win.EditCopy().action()->isEnabled());
  EXPECT_FALSE(win.EditCut().action()->isEnabled());
  EXPECT_FALSE(win.EditClear().action()->isEnabled());
  name->selectAll();
  win.EditMenu().menu()->aboutToShow();
  EXPECT_TRUE(win.EditCopy().action()->isEnabled());
  EXPECT_TRUE(win.EditCut().action()->isEnabled());
  EXPECT_TRUE(win.EditClear().action()->isEnabled());
  EXPECT_TRUE(win.FileQuit().action()->isEnabled());

  // What is typed into a masked field never reaches the clipboard.
  QApplication::clipboard()->setText("before");
  // A hidden field cannot take the focus, so it is shown first.
  win.EditField7().setVisible(true);
  QLineEdit* password = win.EditField7().lineEdit();
  password->setFocus();
  password->setText("secret");
  // With text selected, a plain field would allow Copy and Cut; here the mask alone rules them
  // out.
  password->selectAll();
  win.EditMenu().menu()->aboutToShow();
  EXPECT_FALSE(win.EditCopy().action()->isEnabled());
  EXPECT_FALSE(win.EditCut().action()->isEnabled());
  // Triggering the item directly goes past its disabled look in the menu, and the clipboard must
  // still keep "before".
  win.EditCopy().trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QString("before"));
}

}  // namespace
