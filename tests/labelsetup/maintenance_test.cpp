// The serial maintenance panel: "Test" with its install log, the installed-item checks
// and the backend self-test; "Set Permissions" through sudo; the queue setting.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include "install_fixture.h"
#include "installation.h"
#include "labelsettings.h"

namespace {

using labelsetup_test::InstallFixture;
using labelsetup_test::Pty;

const char kCable[] =
    "The driver for the cable is not installed please install the driver from the cd and restart";
const char kNotFully[] =
    "The printer driver is not fully installed please install the driver from the cd and restart";
const char kCheckPassword[] = "An Error Occurred Please Check Your Password ";
const char kConnected[] = "The Kestrane is connected";
const char kNotConnected[] =
    "The Kestrane is not connected, or turned on, try setting the permissions with the Set "
    "Permissions button";

const QString kModule = "/lib/modules/9.9.9-test/kernel/drivers/usb/serial/ftdi_sio.ko";
const QString kBackend = LABEL_CUPS_BACKEND_DIR "/QuorvelleUSBSerial";
const QString kFilter = LABEL_CUPS_FILTER_DIR "/labelfilter";
const QString kRules = LABEL_UDEV_RULES_PATH;

QByteArray serialLabel(const char* ribbon) {
  return QByteArray("^Q20,0,0\r") + ribbon +
         "\r^W99\r^H18\r^L\rAC,150,10,1,1,10,0,Printer is connected\rE\r";
}

QByteArray backendLabel(const char* ribbon) {
  return QByteArray("^Q20,0,0\r") + ribbon +
         "\r^W99\r^L\rAC,150,10,1,1,10,0,Printer is connected Via Backend\rE\r";
}

QString spelled(const QString& path) {
  return QString(path).replace('/', ':');
}

class Maintenance : public InstallFixture {
 protected:
  // The backend on the test's boot volume: lists `listing`, ends with `status`.
  void backend(const QByteArray& listing, int status = 0) {
    ASSERT_TRUE(writeFile(onRoot(kBackend), "#!/bin/sh\nprintf '%s' '" + listing + "'\nexit " +
                                                QByteArray::number(status) + "\n"));
    QFile(onRoot(kBackend)).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Every installed item in place, the module as a compressed module file.
  void installAll() {
    const QString dep = "/lib/modules/9.9.9-test/";
    ASSERT_TRUE(writeFile(onRoot(dep + "modules.dep"),
                          "kernel/drivers/usb/serial/usbserial.ko.xz:\n"
                          "kernel/drivers/usb/serial/ftdi_sio.ko.xz: "
                          "kernel/drivers/usb/serial/usbserial.ko.xz\n"));
    ASSERT_TRUE(writeFile(onRoot(kModule + ".xz"), "module"));
    ASSERT_TRUE(writeFile(onRoot(kRules), "# rules\n"));
    ASSERT_TRUE(writeFile(onRoot(kFilter), "filter"));
    backend(
        "direct usb://Quorvelle \"Unknown\" \"USB serial\"\n"
        "serial QuorvelleUSBSerial:/dev/cu.usbserial-1 \"Quorvelle Kestrane\" \"Kestrane\"\n");
  }
  // Port `name` of the system is the pseudo-terminal `pty`, its kernel driver `driver`.
  void attach(const QString& name, const Pty& pty, const QString& driver = {}) {
    ASSERT_TRUE(QDir().mkpath(onRoot("/dev")));
    ASSERT_TRUE(QFile::link(pty.slave(), onRoot("/dev/" + name)));
    if (driver.isEmpty()) return;
    const QString device = onRoot("/sys/class/tty/" + name + "/device");
    ASSERT_TRUE(QDir().mkpath(device));
    ASSERT_TRUE(QFile::link("/sys/bus/usb-serial/drivers/" + driver, device + "/driver"));
  }
  void test() {
    recorded.messages.clear();
    window().PushButton3().push();
  }
  QByteArray log() const { return readFile(workingFolder() + "/Thermal printer install log"); }
  static QByteArray entries(const QStringList& texts) {
    QByteArray bytes;
    for (const QString& t : texts) bytes += t.toUtf8() + '\r';
    return bytes;
  }
};

TEST_F(Maintenance, NoPortAndEveryItemMissing) {
  test();
  EXPECT_EQ(log(), entries({"No serial ports found", "Port not found checking for drivers",
                            spelled(kModule) + " missing", spelled(kRules) + " missing",
                            spelled(kBackend) + " missing", spelled(kFilter) + " missing",
                            "Trying to test backend"}));
  EXPECT_EQ(recorded.messages,
            (QStringList{kCable, kNotFully, kNotFully, kNotFully, kCheckPassword}));
}

TEST_F(Maintenance, AdapterPortGetsTheLabelAndTheBackendPrints) {
  for (const bool directThermal : {false, true}) {
    SCOPED_TRACE(directThermal ? "direct thermal" : "ribbon");
    const char* ribbon = directThermal ? "^AD" : "^AT";
    QDir(onRoot("/dev")).removeRecursively();
    recorder->clear();
    recorder->stand("lpstat", 0,
                    "device for Quorvelle_Kestrane: QuorvelleUSBSerial:/dev/cu.usbserial-1\n");
    recorder->stand("lpr", 0, "request queued\n", "cp \"$4\" \"$rec/lpr.$n.job\"");
    installAll();
    Pty first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    // "usbserial-12" holds "usbserial-1": it is the first match and the only port used.
    ports = {"ttyS0", "usbserial-12", "usbserial-1"};
    attach("usbserial-12", first);
    attach("usbserial-1", second);
    window().direct().setValue(directThermal);
    test();
    EXPECT_EQ(first.receive(serialLabel(ribbon).size()), serialLabel(ribbon));
    EXPECT_EQ(second.receive(1, 200), QByteArray());
    EXPECT_EQ(recorded.messages, QStringList{kConnected});
    EXPECT_EQ(readFile(workingFolder() + "/TestPrint"), backendLabel(ribbon));
    ASSERT_EQ(
        recorder->calls("lpr"),
        (QList<QStringList>{{"-l", "-P", LABEL_KESTRANE_QUEUE, workingFolder() + "/TestPrint"}}));
    EXPECT_EQ(recorder->kept("lpr", 0, "job"), backendLabel(ribbon));
    EXPECT_EQ(
        log(),
        entries({"Port found usbserial-12", "Done test print ", spelled(kModule) + ".xz exists",
                 spelled(kRules) + " exists", spelled(kBackend) + " exists",
                 spelled(kFilter) + " exists", "Trying to test backend", "Backend list",
                 "direct usb://Quorvelle \"Unknown\" \"USB serial\"\n"
                 "serial QuorvelleUSBSerial:/dev/cu.usbserial-1 \"Quorvelle Kestrane\" "
                 "\"Kestrane\"\n",
                 "Backend working correctly", "Available Printers",
                 "device for Quorvelle_Kestrane: QuorvelleUSBSerial:/dev/cu.usbserial-1\n",
                 "Backend test result", "request queued\n"}));
  }
}

// Adapter cables' ports are named as the backend lists them: in the natural order of
// their own names, whatever order the system lists them in.
TEST_F(Maintenance, AdapterPortsByTheBackendsNames) {
  installAll();
  Pty serial, second, first;
  ASSERT_TRUE(serial.ok() && second.ok() && first.ok());
  ports = {"ttyS0", "ttyUSB10", "ttyUSB2"};
  attach("ttyS0", serial);
  attach("ttyUSB10", second, "pl2303");
  attach("ttyUSB2", first, "ftdi_sio");
  test();
  EXPECT_EQ(first.receive(serialLabel("^AT").size()), serialLabel("^AT"));
  EXPECT_EQ(second.receive(1, 200), QByteArray());
  EXPECT_EQ(serial.receive(1, 0), QByteArray());
  EXPECT_TRUE(log().startsWith(entries({"Port found usbserial-1", "Done test print "})))
      << log().data();
}

TEST_F(Maintenance, QueueOfTheSerialPrinterIsASetting) {
  installAll();
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "labelsetup", "labelsetup")
      .setValue("kestranequeue", "Dock Kestrane");
  test();
  ASSERT_EQ(recorder->calls("lpr").size(), 1);
  EXPECT_EQ(recorder->calls("lpr")[0][2], "Dock Kestrane");
}

TEST_F(Maintenance, BackendThatDoesNotListTheAdapter) {
  installAll();
  backend("serial QuorvelleUSBSerial \"Unknown\" \"USB serial\"\n");
  ports = {"ttyS0", "ttyUSB0"};
  test();
  EXPECT_EQ(recorded.messages, QStringList{kNotConnected});
  const QByteArray text = log();
  EXPECT_TRUE(text.startsWith(entries({"Port not found checking for drivers"}))) << text.data();
  const QByteArray tail = entries({"Trying to test backend", "Backend list",
                                   "serial QuorvelleUSBSerial \"Unknown\" \"USB serial\"\n",
                                   "Backend does not list the Kestrane", "File Permissions"});
  ASSERT_TRUE(text.contains(tail)) << text.data();
  // ls -l of the backend, as one entry.
  const QByteArray ls = text.mid(text.indexOf(tail) + tail.size());
  EXPECT_TRUE(ls.startsWith("-rwx")) << ls.data();
  EXPECT_TRUE(ls.endsWith(onRoot(kBackend).toUtf8() + "\n\r")) << ls.data();
  EXPECT_TRUE(recorder->calls("lpr").isEmpty());
}

TEST_F(Maintenance, BackendFailing) {
  installAll();
  backend("usbserial-1", 2);
  test();
  EXPECT_EQ(recorded.messages, QStringList{kCheckPassword});
  EXPECT_TRUE(log().endsWith(entries({"Trying to test backend"})));
}

// The backend lists the adapter, but TestPrint cannot be created: nothing is printed.
TEST_F(Maintenance, TestPrintThatCannotBeCreated) {
  installAll();
  ASSERT_TRUE(QDir(workingFolder()).mkpath("TestPrint"));
  test();
  EXPECT_EQ(recorded.messages, QStringList{kConnected});
  EXPECT_TRUE(recorder->calls("lpr").isEmpty());
}

// Without a log the adapter's port gets nothing; the checks and the self-test still run.
TEST_F(Maintenance, InstallLogThatCannotBeCreated) {
  ASSERT_TRUE(QDir(workingFolder()).mkpath("Thermal printer install log"));
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ports = {"usbserial-1"};
  attach("usbserial-1", pty);
  test();
  EXPECT_EQ(pty.receive(1, 200), QByteArray());
  EXPECT_EQ(recorded.messages,
            (QStringList{kCable, kNotFully, kNotFully, kNotFully, kCheckPassword}));
}

TEST_F(Maintenance, AdapterModuleFileOrBuiltIn) {
  const QString folder = "/lib/modules/9.9.9-test/";
  const struct {
    const char* what;
    QByteArray builtin;
    QByteArray dep;
    QString file;  // made on the boot volume
    QString path;
    bool present;
  } cases[] = {
      {"nothing", "", "", "", kModule, false},
      {"built in",
       "kernel/drivers/usb/serial/usbserial.ko\nkernel/drivers/usb/serial/ftdi_sio.ko\n", "", "",
       kModule, true},
      {"module file", "", "kernel/drivers/usb/serial/ftdi_sio.ko.zst: x.ko\n", kModule + ".zst",
       kModule + ".zst", true},
      {"listed, file gone", "", "kernel/drivers/usb/serial/ftdi_sio.ko.zst: x.ko\n", "", kModule,
       false},
      {"a module of another name", "", "kernel/drivers/usb/serial/ftdi_sio_x.ko:\n",
       folder + "kernel/drivers/usb/serial/ftdi_sio_x.ko", kModule, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(onRoot("/lib")).removeRecursively();
    if (!c.builtin.isEmpty()) {
      ASSERT_TRUE(writeFile(onRoot(folder + "modules.builtin"), c.builtin));
    }
    if (!c.dep.isEmpty()) {
      ASSERT_TRUE(writeFile(onRoot(folder + "modules.dep"), c.dep));
    }
    if (!c.file.isEmpty()) {
      ASSERT_TRUE(writeFile(onRoot(c.file), "module"));
    }
    const labelsetup::KernelModule module = labelsetup::adapterModule();
    EXPECT_EQ(module.path, c.path);
    EXPECT_EQ(module.present, c.present);
  }
}

class Permissions : public Maintenance {
 protected:
  void SetUp() override {
    Maintenance::SetUp();
    sudo(0);
  }
  // A stand-in sudo that keeps its standard input and environment and fails its
  // third run with `thirdStatus`.
  void sudo(int thirdStatus) {
    recorder->stand("sudo", 0, {},
                    QString("cat >\"$rec/sudo.$n.stdin\"\nenv >\"$rec/sudo.$n.env\"\n"
                            "[ \"$n\" = 2 ] && exit %1")
                        .arg(thirdStatus));
  }
  void setPermissions(const QString& password) {
    window().EditField2().setText(password);
    recorded.messages.clear();
    window().PushButton4().push();
  }
};

TEST_F(Permissions, PasswordOnlyOnSudosStandardInput) {
  const QString password = " pa'ss \"word\" $HOME; `id` ";
  installAll();
  setPermissions(password);
  EXPECT_EQ(recorded.messages, QStringList{"The permissions have been set"});
  EXPECT_EQ(window().EditField2().text(), "");
  const QString group = LABEL_DEVICE_GROUP;
  EXPECT_EQ(recorder->calls("sudo"),
            (QList<QStringList>{{"-S", "chgrp", "-R", group, onRoot(kModule + ".xz")},
                                {"-S", "chgrp", "-R", group, onRoot(kBackend)},
                                {"-S", "chmod", "755", onRoot(kBackend)}}));
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(recorder->kept("sudo", run, "stdin"), password.toUtf8() + "\n");
    EXPECT_FALSE(recorder->kept("sudo", run, "env").contains("pa'ss")) << "in the environment";
    EXPECT_FALSE(recorder->kept("sudo", run, "args").contains("pa'ss")) << "in an argument";
  }
  test();
  EXPECT_FALSE(log().contains("pa'ss"));
}

TEST_F(Permissions, OutcomeOfTheThirdCommand) {
  sudo(1);
  setPermissions("secret");
  EXPECT_EQ(recorded.messages, QStringList{kCheckPassword});
  EXPECT_EQ(recorder->calls("sudo").size(), 3);
}

TEST_F(Permissions, BoxOfBlanksIsRefused) {
  for (const char* typed : {"", "   "}) {
    setPermissions(typed);
    EXPECT_EQ(recorded.messages, QStringList{"Please enter a password in the box provided"});
    EXPECT_EQ(window().EditField2().text(), typed);
  }
  EXPECT_TRUE(recorder->calls("sudo").isEmpty());
}

}  // namespace
