// Window1: driver and device search and the wizard's handlers on the Install tab.
#include "window1.h"

namespace labelsetup {

// Fills the connection-type menu and starts on "USB".
void Window1::PopupMenu1_Open(fw::PopupMenu& me) {
  me.addRow(QStringLiteral("USB"));
  me.addRow(QStringLiteral("TCP-IP LPR/LPD"));
  me.setListIndex(0);
}

void Window1::PopupMenu2_Open(fw::PopupMenu&) {}

// The driver menu is still empty here, so nothing gets selected.
void Window1::PopupMenu3_Open(fw::PopupMenu& me) {
  me.setListIndex(0);
}

// The UPS question starts on "No".
void Window1::PopupMenu4_Open(fw::PopupMenu& me) {
  me.addRow(QStringLiteral("No"));
  me.addRow(QStringLiteral("Yes"));
  me.setListIndex(0);
}

void Window1::TabPanel1_Change(fw::TabPanel&) {}

void Window1::PushButton5_Action(fw::PushButton&) {}

void Window1::PopupMenu1_Change(fw::PopupMenu&) {}

void Window1::PopupMenu2_Change(fw::PopupMenu&) {}

void Window1::PushButton6_Action(fw::PushButton&) {}

// Lets every key into the field.
bool Window1::EditField7_KeyDown(fw::EditField&, const QString&) {
  return false;
}

void Window1::PopupMenu3_Change(fw::PopupMenu&) {}

int Window1::getppds() {
  return 1;
}

void Window1::getbackends() {}

int Window1::finddriver(const QString&, const QString&, const QString&) {
  return 0;
}

}  // namespace labelsetup
