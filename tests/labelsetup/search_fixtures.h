// Fixtures of the driver and device search tests: the utility started with the real
// tick delay and short waits, stand-in tools and backends, and pseudo-terminals that
// play printers on serial ports.
#pragma once

#include <termios.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

#include "fixtures.h"
#include "serial.h"
#include "window1.h"

namespace labelsetup_test {

// A pseudo-terminal standing in for a printer on a serial port. A thread on its
// master side takes in what the utility sends and answers as its kind says.
class SerialPrinter {
 public:
  enum Kind {
    Answers,  // answers every "~Z" CR with `reply`
    Silent,   // never answers
    Streams,  // sends `reply` over and over, without end
  };
  explicit SerialPrinter(Kind kind, QByteArray reply = "RI-1300\r");
  ~SerialPrinter();
  SerialPrinter(const SerialPrinter&) = delete;
  SerialPrinter& operator=(const SerialPrinter&) = delete;

  bool ok() const { return !portName_.isEmpty(); }
  // The name as the system would list the port ("pts/N").
  QString portName() const { return portName_; }
  // Everything the utility has sent so far.
  QByteArray received() const;
  // The line speed of the port (as termios codes it: B9600 ...), and setting it, as a
  // program that has the port open does.
  speed_t speed() const;
  void setSpeed(speed_t speed);

 private:
  void run();

  Kind kind_;
  QByteArray reply_;
  int master_ = -1;
  QString portName_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  QByteArray received_;
  std::thread thread_;
};

// The lock that Qt's QSerialPort and the serial backends take on a serial port, held by
// another process while this lives: the file LCK..<port name, "/" as "_"> in the first
// of Qt's lock folders that can be used, in QLockFile's form (process id, program name,
// host name) and under that process's flock.
class HeldPortLock {
 public:
  explicit HeldPortLock(const QString& portName);
  ~HeldPortLock();
  HeldPortLock(const HeldPortLock&) = delete;
  HeldPortLock& operator=(const HeldPortLock&) = delete;
  bool ok() const { return ok_; }
  QString path() const { return path_; }

 private:
  QString path_;
  QProcess holder_;
  bool ok_ = false;
};

// labelsetup started with barcodeplugin's tick delay, waits shortened, the device
// search pointed at stand-in backends in `tools`, and the serial ports of `ports`.
class SearchApp : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  labelsetup::Window1& win() { return ::Window1(); }
  // Writes a stand-in `name` that prints `output` exactly and exits with `status`.
  void tool(const QString& name, const QByteArray& output, int status = 0);
  // Presses "Get Printer Types".
  void getPrinterTypes() { win().PushButton5().push(); }
  // How many times the stand-in `name` has run.
  int runs(const QString& name) const;

  RecordedMessages recorded;
  ToolDir tools;
  QStringList ports;

 private:
  fw::SerialPortLister systemPorts_;
};

// The rows of a menu or a list box, in order.
QStringList rowsOf(const fw::PopupMenu& menu);
QStringList rowsOf(const fw::Listbox& list);

}  // namespace labelsetup_test
