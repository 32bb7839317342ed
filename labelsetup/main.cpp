// labelsetup: sets up thermal label printers for CUPS.
#include <QApplication>
#include <cstdio>

#include "startup.h"

int main(int argc, char** argv) {
  // The usage needs no window system: it is answered before the toolkit starts.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (labelsetup::parseOptions(arguments).help) {
    std::fputs(labelsetup::usage().toLocal8Bit().constData(), stdout);
    return 0;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("labelsetup"));
  QApplication::setQuitOnLastWindowClosed(false);
  return labelsetup::run(labelsetup::parseOptions(QApplication::arguments()));
}
