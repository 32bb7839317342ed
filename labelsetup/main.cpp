// labelsetup: sets up thermal label printers for CUPS.
#include <QApplication>

#include "startup.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("labelsetup"));
  QApplication::setQuitOnLastWindowClosed(false);
  return labelsetup::run(labelsetup::parseOptions(QApplication::arguments()));
}
