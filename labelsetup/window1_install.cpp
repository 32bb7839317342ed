// Window1: queue installation, test prints, connection test and maintenance.
#include "entries.h"
#include "window1.h"

namespace labelsetup {

void Window1::installprinter(int) {}

void Window1::printdemolabel(const QString&, const QString&, Shell&, const QString&) {}

void Window1::port_Open(fw::PopupMenu&) {}

void Window1::port_Change(fw::PopupMenu&) {}

void Window1::testconnect_Action(fw::PushButton&) {}

void Window1::PushButton3_Action(fw::PushButton&) {}

void Window1::newshell(QTextStream*) {}

void Window1::PushButton4_Action(fw::PushButton&) {}

void Window1::doshell() {}

}  // namespace labelsetup
