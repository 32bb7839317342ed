// Grabs the main window (Install and Maintenance tab) and the status window as PNG
// pictures:  labelsetup_screenshot OUTPUT-FOLDER [--plugin-dir DIR] [--search]
//
// With --search it then presses "Get Printer Types" (lpinfo asks the scheduler that
// CUPS_SERVER names, the backends come from LABELSETUP_BACKEND_DIR or the CUPS backend
// folder), keeps the first printer and the driver chosen for it (else the first
// driver), and draws the Install tab into labelsetup-install.png. Message boxes are
// printed instead of shown.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "message.h"
#include "startup.h"
#include "window1.h"
#include "window2.h"

namespace {

class PrintedMessages : public fw::MessagePresenter {
 public:
  void present(const QString& text) override {
    std::printf("message: %s\n",
                qPrintable(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '))));
  }
};

}  // namespace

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
  if (args.contains(QStringLiteral("--search"))) {
    PrintedMessages printed;
    fw::MessagePresenter* before = fw::setMessagePresenter(&printed);
    labelsetup::Window1& win = Window1();
    win.PushButton5().push();
    if (win.PopupMenu3().listIndex() < 0) win.PopupMenu3().setListIndex(0);
    ok = save(win, "labelsetup-install.png") && ok;
    fw::setMessagePresenter(before);
  }
  labelsetup::shutDown();
  return ok ? 0 : 1;
}
