// The serial-port control, talking to a pseudo-terminal that plays the printer.
#include "serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>

#include "fixtures.h"
#include "window.h"

namespace {

class SerialWindow : public fw::Window {
 public:
  SerialWindow() { construct(); }
  fw::Serial& serial() const { return control<fw::Serial>("Serial1"); }

 protected:
  void Layout() override {
    fw::WindowLayout layout;
    layout.size = QSize(100, 100);
    layout.visible = false;
    applyLayout(layout);
  }
  void CreateControls() override {
    fw::Serial::Settings line;
    line.baud = 57600;
    add<fw::Serial>("Serial1").setSettings(line);
  }
};

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      slave_ = QString::fromLocal8Bit(ptsname(master_));
    }
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return !slave_.isEmpty(); }
  QString slave() const { return slave_; }
  void send(const QByteArray& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), bytes.size());
  }
  QByteArray receive(int wantBytes) {
    QByteArray got;
    while (got.size() < wantBytes) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, n);
    }
    return got;
  }

 private:
  int master_ = -1;
  QString slave_;
};

TEST(Serial, ProbeAndReplyOverTheLine) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  SerialWindow w;
  fw::Serial& serial = w.serial();
  EXPECT_EQ(serial.widget(), nullptr);
  serial.setPort(pty.slave());
  ASSERT_TRUE(serial.open());
  serial.write("~Z\r");
  serial.xmitWait();
  EXPECT_EQ(pty.receive(3), QByteArray("~Z\r"));
  pty.send("RI-1300 v2\r");
  QString reply;
  for (int i = 0; i < 50 && !reply.contains("\r"); ++i) {
    usleep(20000);
    serial.poll();
    reply += serial.readAll();
  }
  EXPECT_EQ(reply, QString("RI-1300 v2\r"));
  serial.close();
  EXPECT_FALSE(serial.isOpen());
}

TEST(Serial, PortThatCannotBeOpenedGivesAnEmptyReply) {
  SerialWindow w;
  fw::Serial& serial = w.serial();
  serial.setPort("/nonexistent/ttyQ9");
  EXPECT_FALSE(serial.open());
  serial.write("~Z\r");
  serial.xmitWait();
  serial.poll();
  EXPECT_EQ(serial.readAll(), QString());
  serial.close();
}

TEST(Serial, SystemPortsAreListedByName) {
  for (const QString& name : fw::serialPortNames()) {
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains('/'));
  }
}

}  // namespace
