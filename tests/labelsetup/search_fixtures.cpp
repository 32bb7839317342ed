/*
 * Stands in for the hardware, tools and port locks that the driver and device search meets, so
 * that tests can run it without a printer. A pseudo-terminal plays the printer: a thread on its
 * master end collects what arrives and replies, and shares the collected bytes with the test under
 * a mutex. A second process can hold a port's lock file. The application fixture starts the
 * utility, shortens its waits and swaps in a port list and shell scripts as backends, all
 * process-wide settings that its tear-down puts back.
 */
#include "search_fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <chrono>

#include "discovery.h"
#include "startup.h"

namespace labelsetup_test {

// portName_ is filled in only after every step of opening the terminal has worked, so ok() can
// judge by the name alone. After a failure no thread runs.
SerialPrinter::SerialPrinter(Kind kind, QByteArray reply) : kind_(kind), reply_(std::move(reply)) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const QString slave = QString::fromLocal8Bit(ptsname(master_));
  if (!slave.startsWith(QLatin1String("/dev/"))) return;
  // Cuts the five characters of "/dev/", so "/dev/pts/3" becomes "pts/3".
  portName_ = slave.mid(5);
  thread_ = std::thread([this] { run(); });
}

// The thread uses master_ until it ends, so the descriptor is closed only after the join.
SerialPrinter::~SerialPrinter() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
}

QByteArray SerialPrinter::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void SerialPrinter::run() {
  qsizetype answeredUpTo = 0;
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    // The 10 ms limit lets the loop notice stop_ soon even when nothing arrives.
    if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
      char buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buffer, n);
      }
    } else if (p.revents & (POLLHUP | POLLERR)) {
      // No one has the port open: wait for the next connection.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (kind_ == Answers) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Searches everything collected, so a probe split over two reads is found once its CR is in.
      // With "~Z\r~Z\r" the first hit at 0 moves the start to 3, and the next pass answers the
      // second.
      const qsizetype at = received_.indexOf("~Z\r", answeredUpTo);
      if (at >= 0) {
        answeredUpTo = at + 3;
        [[maybe_unused]] const ssize_t sent = ::write(master_, reply_.data(), reply_.size());
      }
    } else if (kind_ == Streams) {
      // Fills whatever room the line has; a full line makes the write fail at once.
      [[maybe_unused]] const ssize_t sent = ::write(master_, reply_.data(), reply_.size());
    }
  }
}

speed_t SerialPrinter::speed() const {
  termios settings{};
  if (tcgetattr(master_, &settings) != 0) return B0;
  return cfgetospeed(&settings);
}

void SerialPrinter::setSpeed(speed_t speed) {
  termios settings{};
  if (tcgetattr(master_, &settings) != 0) return;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  tcsetattr(master_, TCSANOW, &settings);
}

HeldPortLock::HeldPortLock(const QString& portName) {
  // Qt's lock folders, in Qt's order: the first that is readable, and writable or
  // already holds the file.
  const QString name = QStringLiteral("/LCK..") + QString(portName).replace(u'/', u'_');
  // For port "pts/3" the file sought is "/LCK..pts_3" in one of these folders.
  for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                             "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
    const QFileInfo info(QString::fromLatin1(folder));
    if (info.isReadable() && (QFile::exists(folder + name) || info.isWritable())) {
      path_ = folder + name;
      break;
    }
  }
  if (path_.isEmpty()) return;
  holder_.start(QStringLiteral("flock"),
                {QStringLiteral("-x"), path_, QStringLiteral("sleep"), QStringLiteral("600")});
  if (!holder_.waitForStarted()) return;
  // Held once a lock of this process's own cannot be had.
  const int fd = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // A started flock may not have the lock yet. Each lock won here is given up at once to let it
  // in, for up to 500 tries of 10 ms, about five seconds.
  for (int tries = 0; tries < 500 && ::flock(fd, LOCK_EX | LOCK_NB) == 0; ++tries) {
    ::flock(fd, LOCK_UN);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const QByteArray info = QByteArray::number(holder_.processId()) + "\nflock\n" +
                          QSysInfo::machineHostName().toUtf8() + "\n";
  // A last refused try tells a held lock from tries that ran out. The flock is advisory, so this
  // process can still write the file's text.
  ok_ = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && ::ftruncate(fd, 0) == 0 &&
        ::write(fd, info.data(), info.size()) == info.size();
  ::close(fd);
}

HeldPortLock::~HeldPortLock() {
  holder_.kill();
  holder_.waitForFinished();
  if (!path_.isEmpty()) QFile::remove(path_);
}

void SearchApp::SetUp() {
  labelsetup::StartOptions options;
  options.pluginDir = QStringLiteral(BARCODEPLUGIN_DIR);
  ASSERT_TRUE(labelsetup::startUp(options))
      << recorded.messages.join(QLatin1Char('\n')).toStdString();
  labelsetup::SearchWaits& waits = labelsetup::searchWaits();
  waits.lpinfoEventsMs = 0;
  waits.lpinfoTicks = 0;
  // Two seconds (the utility's own wait is four): the printer that answers is a thread of
  // the test, which a busy machine may not run at once.
  waits.probeTicks = 120;
  qputenv("LABELSETUP_BACKEND_DIR", tools.dir().toUtf8());
  // The lister reads `ports` at each call, so a test may fill the list after SetUp().
  systemPorts_ = fw::setSerialPortLister([this] { return ports; });
  // No printers unless a test connects some.
  tool(QStringLiteral("qusb"), "direct qusb \"Unknown\" \"USB Printer (Quorvelle)\"\n");
  tool(QStringLiteral("qserial"), "serial qserial \"Unknown\" \"Serial Printer (Quorvelle)\"\n");
}

// The installed lister points into this fixture, so it must be replaced before the fixture goes.
void SearchApp::TearDown() {
  fw::setSerialPortLister(systemPorts_);
  qunsetenv("LABELSETUP_BACKEND_DIR");
  labelsetup::searchWaits() = labelsetup::SearchWaits();
  labelsetup::shutDown();
}

// The output goes through a file that the script prints with cat, so quotes and backslashes in it
// need no shell quoting.
void SearchApp::tool(const QString& name, const QByteArray& output, int status) {
  const QString outputFile = tools.path(name + QStringLiteral(".output"));
  QFile file(outputFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(output);
  file.close();
  tools.add(name, QStringLiteral("echo run >> '%1.runs'\ncat '%2'\nexit %3")
                      .arg(tools.path(name), outputFile)
                      .arg(status));
}

// Each run of the script appends one line to its ".runs" file; no file means it has not run.
int SearchApp::runs(const QString& name) const {
  QFile file(tools.path(name + QStringLiteral(".runs")));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return static_cast<int>(file.readAll().count('\n'));
}

QStringList rowsOf(const fw::PopupMenu& menu) {
  QStringList rows;
  for (int i = 0; i < menu.listCount(); ++i) rows << menu.list(i);
  return rows;
}

QStringList rowsOf(const fw::Listbox& list) {
  QStringList rows;
  for (int i = 0; i < list.listCount(); ++i) rows << list.list(i);
  return rows;
}

}  // namespace labelsetup_test
