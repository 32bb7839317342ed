// Grabs the main window (Install and Maintenance tab) and the status window as PNG
// pictures:  labelsetup_screenshot OUTPUT-FOLDER [--plugin-dir DIR]
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "startup.h"
#include "window1.h"
#include "window2.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("labelsetup"));
  const QStringList args = QApplication::arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: labelsetup_screenshot OUTPUT-FOLDER [--plugin-dir DIR]\n");
    return 2;
  }
  const QDir out(args.at(1));
  if (!labelsetup::startUp(labelsetup::parseOptions(args))) return 1;

  auto save = [&](QWidget& window, const char* name) {
    QApplication::processEvents();
    const QString file = out.filePath(QString::fromLatin1(name));
    if (!window.grab().save(file)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
  };
  bool ok = save(Window1(), "labelsetup-main.png");
  Window1().TabPanel1().setValue(1);
  ok = save(Window1(), "labelsetup-maintenance.png") && ok;
  Window1().TabPanel1().setValue(0);
  ok = save(Window2(), "labelsetup-status.png") && ok;
  labelsetup::shutDown();
  return ok ? 0 : 1;
}
