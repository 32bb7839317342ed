/*
 * Builds the "Collecting" status window and keeps a pointer to the latest one opened in gWindow2.
 * The global Window2() returns that window or opens one first, so a mere access can create it.
 * Closing or releasing resets the pointer, and the next access then starts afresh.
 */
#include "window2.h"

namespace labelsetup {

namespace {
Window2* gWindow2 = nullptr;
}

void Window2::Layout() {
  fw::WindowLayout layout;
  layout.title = QStringLiteral("Collecting");
  layout.size = QSize(438, 132);
  layout.resizable = true;
  layout.closeBox = true;
  layout.minimizeBox = true;
  layout.maximizeBox = true;
  layout.background = QColor(0xFF, 0xFF, 0xFF);
  layout.visible = true;
  applyLayout(layout);
}

void Window2::CreateControls() {
  _CreateControls0();
}

void Window2::_CreateControls0() {
  // The name must match the string that the ProgressBar1() accessor looks up.
  auto& bar = add<fw::ProgressBar>(QStringLiteral("ProgressBar1"));
  bar.setBounds(69, 74, 308, 12);
  bar.setTabIndex(0);
  bar.setMaximum(100);
  bar.setValue(-1);

  auto& text = add<fw::StaticText>(QStringLiteral("StaticText1"));
  text.setTextSize(12);
  // Ends at y = 23 + 35 = 58, 16 above the bar at 74.
  text.setBounds(69, 23, 308, 35);
  text.setTabIndex(1);
  text.setAlignment(fw::Align::Center);
  text.setMultiline(true);
  text.setTextColor(QColor(0, 0, 0));
  text.setText(QStringLiteral("Collecting Printer Information"));
}

void Window2::closed() {
  // An older window that closes after a newer one opened must not clear the newer one's pointer.
  if (gWindow2 == this) gWindow2 = nullptr;
}

Window2& openWindow2() {
  gWindow2 = new Window2();
  gWindow2->construct();
  gWindow2->open();
  return *gWindow2;
}

bool window2Open() {
  return gWindow2 != nullptr;
}

void closeWindow2() {
  if (gWindow2) gWindow2->closeWindow();
}

void releaseWindow2() {
  // Deleting null does nothing, so this needs no open window.
  delete gWindow2;
  gWindow2 = nullptr;
}

}  // namespace labelsetup

labelsetup::Window2& Window2() {
  return labelsetup::window2Open() ? *labelsetup::gWindow2 : labelsetup::openWindow2();
}
