// Runs the Install tab's wizard off screen as a user would, against the scheduler that
// CUPS_SERVER names, on a label printer played by a pseudo-terminal on a serial port:
//
//   labelsetup_wizard OUTPUT-FOLDER --ports DIR [--plugin-dir DIR] [--pdf FILE]
//
// DIR stands in for /dev and /sys/class/tty for our serial backends (LABEL_SERIAL_ROOT,
// also for the scheduler's own runs of qserial); the program puts the port ttyUSB0 there.
// It answers the UPS question, presses "Get Printer Types", picks that printer and the
// TSC TTP-244 driver, names the printer and draws the window (labelsetup-wizard-before.png),
// presses "Add Printer" and draws the window with the message it shows
// (labelsetup-wizard-after.png). Then it shows the new queue, the raw test prints that
// reached the printer and, with --pdf, what a document printed to the queue became.
// Message boxes are printed instead of shown. Exit status 0 when the queue exists and
// the test prints arrived.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <cstdio>

#include "message.h"
#include "serial.h"
#include "startup.h"
#include "window1.h"

namespace {

const QString kQueue = QStringLiteral("DemoPrinter");

// Prints every message and keeps the last one.
class PrintedMessages : public fw::MessagePresenter {
 public:
  void present(const QString& text) override {
    last = text;
    std::printf("   message: %s\n",
                qPrintable(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '))));
  }
  QString last;
};

// The label printer: the controller side of a pseudo-terminal, read as data arrives.
class Printer {
 public:
  Printer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    terminal_ = QString::fromLocal8Bit(ptsname(master_));
    // Keeps the line open between the programs that use it; the scheduler's backend
    // runs as another user when this runs as root.
    keep_ = ::open(terminal_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    chmod(terminal_.toLocal8Bit().constData(), 0666);
  }
  ~Printer() {
    if (keep_ >= 0) ::close(keep_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return keep_ >= 0; }
  QString terminal() const { return terminal_; }

  // Takes in what arrives until `size` bytes are there, or nothing more came for
  // `quietMs` after something came, or `timeoutMs` has passed.
  const QByteArray& receive(qsizetype size, int timeoutMs, int quietMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    qint64 lastData = -1;
    while (received_.size() < size && clock.elapsed() < timeoutMs) {
      if (lastData >= 0 && clock.elapsed() - lastData > quietMs) break;
      QCoreApplication::processEvents();
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        received_.append(buffer, n);
        lastData = clock.elapsed();
      }
    }
    return received_;
  }
  const QByteArray& received() const { return received_; }

 private:
  int master_ = -1;
  int keep_ = -1;
  QString terminal_;
  QByteArray received_;
};

// Printable ASCII as is, CR and LF as \r and \n, other bytes as \xHH.
QString escaped(const QByteArray& bytes) {
  QString text;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\r') {
      text += QStringLiteral("\\r");
    } else if (c == '\n') {
      text += QStringLiteral("\\n");
    } else if (c >= 0x20 && c < 0x7f) {
      text += QChar(c);
    } else {
      text +=
          QStringLiteral("\\x") + QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
  }
  return text;
}

// A printer stream in short: its commands up to the first image data, and its end.
QString summary(const QByteArray& bytes) {
  qsizetype text = 0;
  while (text < bytes.size() && (bytes.at(text) == '\r' || bytes.at(text) == '\n' ||
                                 (bytes.at(text) >= 0x20 && bytes.at(text) < 0x7f)))
    ++text;
  if (bytes.size() - text <= 48) return escaped(bytes);
  return escaped(bytes.left(text)) + QStringLiteral("<image data> ... ") + escaped(bytes.right(24));
}

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  process.waitForFinished(60000);
  return QString::fromLocal8Bit(process.readAll()).trimmed();
}

bool save(const QPixmap& picture, const QDir& out, const char* name) {
  const QString file = out.filePath(QString::fromLatin1(name));
  if (!picture.save(file)) {
    std::fprintf(stderr, "labelsetup_wizard: cannot write %s\n", qPrintable(file));
    return false;
  }
  std::printf("   %s\n", qPrintable(file));
  return true;
}

// The window with a message box drawn over its middle, as the user sees it.
QPixmap withMessage(QWidget& window, const QString& text) {
  QPixmap picture = window.grab();
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("labelsetup"),
                  QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')), QMessageBox::Ok);
  box.adjustSize();
  const QPixmap message = box.grab();
  QPainter painter(&picture);
  painter.setPen(Qt::darkGray);
  const QRect at(
      QPoint((picture.width() - message.width()) / 2, (picture.height() - message.height()) / 2),
      message.size());
  painter.drawPixmap(at, message);
  painter.drawRect(at.adjusted(-1, -1, 0, 0));
  return picture;
}

int rowWith(const fw::Listbox& list, const QString& part) {
  for (int i = 0; i < list.listCount(); ++i) {
    if (list.list(i).contains(part, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

QString option(const QStringList& args, const QString& name) {
  const qsizetype at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("labelsetup"));
  const QStringList args = QApplication::arguments();
  const QString ports = option(args, QStringLiteral("--ports"));
  if (args.size() < 2 || args.at(1).startsWith(QLatin1String("--")) || ports.isEmpty()) {
    std::fprintf(stderr,
                 "usage: labelsetup_wizard OUTPUT-FOLDER --ports DIR [--plugin-dir DIR] "
                 "[--pdf FILE]\n");
    return 2;
  }
  const QDir out(args.at(1));

  // The printer on port ttyUSB0 of the folder of ports, an FTDI cable's port.
  Printer printer;
  const QString device = ports + QStringLiteral("/dev/ttyUSB0");
  const QString tty = ports + QStringLiteral("/sys/class/tty/ttyUSB0/device");
  QFile::remove(device);
  if (!printer.ok() || !QDir().mkpath(ports + QStringLiteral("/dev")) || !QDir().mkpath(tty) ||
      !QFile::link(printer.terminal(), device)) {
    std::fprintf(stderr, "labelsetup_wizard: cannot set up the port in %s\n", qPrintable(ports));
    return 1;
  }
  QFile::link(QStringLiteral("/sys/bus/usb-serial/drivers/ftdi_sio"),
              tty + QStringLiteral("/driver"));
  qputenv("LABEL_SERIAL_ROOT", ports.toLocal8Bit());
  // The system lists no pseudo-terminal among its serial ports: the utility gets this one.
  fw::setSerialPortLister([device] { return QStringList{device}; });

  if (!labelsetup::startUp(labelsetup::parseOptions(args))) return 1;
  PrintedMessages printed;
  fw::MessagePresenter* before = fw::setMessagePresenter(&printed);
  labelsetup::Window1& win = Window1();

  std::printf("== The wizard: UPS answer \"No\", Get Printer Types\n");
  win.PopupMenu4().comboBox()->setCurrentIndex(0);
  win.PushButton5().push();
  std::printf("== Printer \"%s\", driver TSC TTP-244, name \"Demo Printer\"\n",
              qPrintable(win.PopupMenu2().text()));
  const int port = rowWith(win.ListBox2(), QStringLiteral("/cu.ttyUSB0"));
  const int driver = rowWith(win.ListBox1(), QStringLiteral("TSC"));
  if (port < 0 || driver < 0) {
    std::fprintf(stderr,
                 "labelsetup_wizard: the wizard found no printer on ttyUSB0 or no TSC driver\n");
    labelsetup::shutDown();
    return 1;
  }
  win.PopupMenu2().comboBox()->setCurrentIndex(port);
  win.PopupMenu3().comboBox()->setCurrentIndex(driver);
  win.EditField3().setText(QStringLiteral("Demo Printer"));
  QApplication::processEvents();
  bool ok = save(win.grab(), out, "labelsetup-wizard-before.png");

  std::printf("== Add Printer\n");
  // What "Get Printer Types" sent (its "~Z" probe) is not part of the test prints.
  const qsizetype probed = printer.receive(1 << 20, 1000, 200).size();
  win.PushButton6().push();
  QApplication::processEvents();
  ok = save(withMessage(win, printed.last), out, "labelsetup-wizard-after.png") && ok;

  const QString queue = run(QStringLiteral("lpstat"), {QStringLiteral("-v"), kQueue});
  std::printf("== The scheduler's new queue: %s\n", qPrintable(queue));
  ok = queue.startsWith(QStringLiteral("device for ") + kQueue) && ok;
  // One NUL byte, then the 143-byte TSPL label of a TSC driver.
  const QByteArray tests = printer.receive(probed + 144, 30000).mid(probed);
  std::printf("== The raw test prints reached the printer (%d bytes):\n   %s\n",
              static_cast<int>(tests.size()), qPrintable(escaped(tests)));
  ok = tests.size() == 144 && ok;

  const QString pdf = option(args, QStringLiteral("--pdf"));
  if (ok && !pdf.isEmpty()) {
    std::printf("== Printing %s to %s: lp -d %s -o media=w144h72\n",
                qPrintable(QFileInfo(pdf).fileName()), qPrintable(kQueue), qPrintable(kQueue));
    std::printf("   %s\n", qPrintable(run(QStringLiteral("lp"),
                                          {QStringLiteral("-d"), kQueue, QStringLiteral("-o"),
                                           QStringLiteral("media=w144h72"), pdf})));
    const qsizetype start = printer.received().size();
    const QByteArray job = printer.receive(start + (1 << 24), 90000).mid(start);
    std::printf("== labelfilter's TSPL reached the printer (%d bytes):\n   %s\n",
                static_cast<int>(job.size()), qPrintable(summary(job)));
    ok = !job.isEmpty() && ok;
  }

  fw::setMessagePresenter(before);
  labelsetup::shutDown();
  return ok ? 0 : 1;
}
