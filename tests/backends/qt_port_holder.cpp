// Opens a serial port with Qt's QSerialPort, as the setup utility's printer search does,
// and holds it:
//   qt_port_holder PORT [TEXT]
// Prints "open" or "failed: <Qt's error>" as its first line. When the port is open it
// writes TEXT to it (if given), keeps the port open until its standard input ends, then
// closes it. Exit status 0 when the port was opened, 1 otherwise.
#include <unistd.h>

#include <QCoreApplication>
#include <QSerialPort>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: qt_port_holder PORT [TEXT]\n");
    return 2;
  }
  QSerialPort port;
  port.setPortName(QString::fromLocal8Bit(argv[1]));
  if (!port.open(QIODevice::ReadWrite)) {
    std::printf("failed: %s\n", qPrintable(port.errorString()));
    std::fflush(stdout);
    return 1;
  }
  std::printf("open\n");
  std::fflush(stdout);
  if (argc > 2) {
    port.write(argv[2]);
    port.waitForBytesWritten(2000);
  }
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  port.close();
  return 0;
}
