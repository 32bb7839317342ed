/*
 * Lists the serial ports and runs a connection whose incoming bytes collect in received_ until
 * they are read. Settings and port name are stored first and take effect in open(); poll() then
 * moves arrived bytes into the buffer, and readAll() polls once more and empties it.
 */
#include "serial.h"

#include <QSerialPortInfo>

namespace fw {

namespace {
SerialPortLister gLister;
}

SerialPortLister setSerialPortLister(SerialPortLister lister) {
  SerialPortLister before = std::move(gLister);
  gLister = std::move(lister);
  return before;
}

QStringList serialPortNames() {
  if (gLister) return gLister();
  QStringList names;
  const auto ports = QSerialPortInfo::availablePorts();
  for (const QSerialPortInfo& info : ports) names << info.portName();
  return names;
}

// Without a widget, the window leaves this control out of showing and focus order.
Serial::Serial(Window& window, const QString& name) : Control(window, name, nullptr) {}

void Serial::setPort(const QString& name) {
  if (port_.isOpen()) port_.close();
  port_.setPortName(name);
}

bool Serial::open() {
  // Bytes left from an earlier connection must not mix with the new one.
  received_.clear();
  if (!port_.open(QIODevice::ReadWrite)) return false;
  // The chain stops at the first setting the port refuses, and the port is closed again. When both
  // cts and xon are set, cts wins.
  const bool configured =
      port_.setBaudRate(settings_.baud) && port_.setDataBits(settings_.dataBits) &&
      port_.setParity(settings_.parity) && port_.setStopBits(settings_.stopBits) &&
      port_.setFlowControl(settings_.cts   ? QSerialPort::HardwareControl
                           : settings_.xon ? QSerialPort::SoftwareControl
                                           : QSerialPort::NoFlowControl);
  if (!configured) {
    port_.close();
    return false;
  }
  port_.setDataTerminalReady(settings_.dtr);
  return true;
}

void Serial::write(const QString& text) {
  if (port_.isOpen()) port_.write(text.toLatin1());
}

void Serial::xmitWait() {
  while (port_.isOpen() && port_.bytesToWrite() > 0) {
    // Gives up when 1000 ms pass without progress, so a stalled line cannot block the program
    // forever.
    if (!port_.waitForBytesWritten(1000)) break;
  }
}

void Serial::poll() {
  if (!port_.isOpen()) return;
  // A timeout of 0 picks up what is already there without waiting, even while no event loop runs.
  port_.waitForReadyRead(0);
  received_.append(port_.readAll());
}

QString Serial::readAll() {
  poll();
  const QString text = QString::fromLatin1(received_);
  received_.clear();
  return text;
}

void Serial::close() {
  if (port_.isOpen()) port_.close();
}

}  // namespace fw
