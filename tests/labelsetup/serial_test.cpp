// The serial-port control, talking to a pseudo-terminal that plays the printer.
#include "serial.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>

#include "fixtures.h"
#include "window.h"

namespace {

using labelsetup_test::Pty;

class SerialWindow : public fw::Window {
 public:
  // Called from this constructor because virtual calls reach the Layout() and CreateControls()
  // overrides only once the base part is built.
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
  // The reply may come in pieces, so they are joined until the CR shows. Fifty rounds of 20 ms
  // limit the wait to about a second.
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
  // After the failed open the usual sequence of calls still follows: a caller that ignores the
  // result must get an empty reply, not a crash or a hang.
  EXPECT_FALSE(serial.open());
  serial.write("~Z\r");
  serial.xmitWait();
  serial.poll();
  EXPECT_EQ(serial.readAll(), QString());
  serial.close();
}

TEST(Serial, SystemPortsAreListedByName) {
  // With no serial ports on the machine the loop has nothing to check and the test passes.
  for (const QString& name : fw::serialPortNames()) {
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains('/'));
  }
}

}  // namespace
