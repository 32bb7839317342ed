// Fixtures of the driver and device search tests: the utility started with the real
// tick delay and short waits, stand-in tools and backends, and pseudo-terminals that
// play printers on serial ports.
#pragma once

#include <QByteArray>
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
