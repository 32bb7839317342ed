// The serial-port control and the system's list of serial ports.
#pragma once

#include <QSerialPort>
#include <QStringList>
#include <functional>

#include "control.h"

namespace fw {

// Names of the system's serial ports in the order the system lists them.
QStringList serialPortNames();
// Puts another list of serial ports in place of the system's (tests list
// pseudo-terminals this way, which the system does not count as serial ports);
// an empty function brings back the system's list. Returns the one before.
using SerialPortLister = std::function<QStringList()>;
SerialPortLister setSerialPortLister(SerialPortLister lister);

// A serial connection with stored line settings. It has no place in the window.
class Serial : public Control {
 public:
  Serial(Window& window, const QString& name);
  const char* className() const override { return "Serial"; }

  struct Settings {
    qint32 baud = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    bool xon = false;
    bool cts = false;
    bool dtr = false;
  };
  const Settings& settings() const { return settings_; }
  void setSettings(const Settings& settings) { settings_ = settings; }

  // The port by name as serialPortNames() gives it, or a device path.
  QString port() const { return port_.portName(); }
  void setPort(const QString& name);

  // Opens the connection with the stored settings; false when it cannot be opened.
  bool open();
  bool isOpen() const { return port_.isOpen(); }
  void write(const QString& text);
  // Waits until everything written has been sent.
  void xmitWait();
  // Takes in what has arrived.
  void poll();
  // Everything that has arrived and not been read yet.
  QString readAll();
  void close();

 private:
  Settings settings_;
  QSerialPort port_;
  QByteArray received_;
};

}  // namespace fw
