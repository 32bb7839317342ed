/*
 * Builds the File and Edit menus once and shares the resulting bar through a global pointer. The
 * first call of the global MenuBar1() creates the object and then runs Constructor, which adds the
 * menus; later calls return the same bar until releaseMenuBar1 drops it. References obtained
 * before that release must not be used after it.
 */
#include "menubar1.h"

#include <memory>

namespace labelsetup {

namespace {

std::unique_ptr<MenuBar1> gMenuBar1;

template <typename Item = fw::MenuItem>
std::unique_ptr<fw::MenuItem> item(const char* name, const char* text, const char* shortcut) {
  // Made as Item but returned as the base type, so FileQuit stays a fw::QuitMenuItem, which the
  // cast in window1.h relies on.
  auto made = std::make_unique<Item>(QString::fromLatin1(name));
  made->setAutoEnable(true);
  made->setText(QString::fromLatin1(text));
  made->setShortcut(QString::fromLatin1(shortcut));
  return made;
}

}  // namespace

MenuBar1::MenuBar1() = default;

void MenuBar1::Constructor() {
  Untitled1();
  Untitled2();
}

void MenuBar1::Untitled1() {
  // The new item is handed over to the bar, so the menu is fetched back by name to fill it.
  append(item("FileMenu", "&File", ""));
  child(QStringLiteral("FileMenu"))->append(item<fw::QuitMenuItem>("FileQuit", "Quit", "Cmd+Q"));
}

void MenuBar1::Untitled2() {
  append(item("EditMenu", "&Edit", ""));
  fw::MenuItem& edit = *child(QStringLiteral("EditMenu"));
  edit.append(item("EditUndo", "Undo", "Cmd+Z"));
  edit.append(item("UntitledMenu0", "-", ""));
  edit.append(item("EditCut", "Cut", "Cmd+X"));
  edit.append(item("EditCopy", "Copy", "Cmd+C"));
  edit.append(item("EditPaste", "Paste", "Cmd+V"));
  edit.append(item("EditClear", "Clear", ""));
}

void releaseMenuBar1() {
  gMenuBar1.reset();
}

}  // namespace labelsetup

labelsetup::MenuBar1& MenuBar1() {
  if (!labelsetup::gMenuBar1) {
    labelsetup::gMenuBar1 = std::make_unique<labelsetup::MenuBar1>();
    labelsetup::gMenuBar1->Constructor();
  }
  return *labelsetup::gMenuBar1;
}
