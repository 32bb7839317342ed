// The serial maintenance panel: "Test" with its install log, the installed-item checks
// and the backend self-test; "Set Permissions" through sudo; the queue setting.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>

#include "install_fixture.h"
#include "installation.h"
#include "labelsettings.h"

namespace {

using labelsetup_test::InstallFixture;
using labelsetup_test::Pty;

// Texts are compared whole with the recorded messages. This one answers a missing kernel module;
// kNotFully below comes once for each other missing item, so nothing installed gives one kCable
// and three kNotFully.
const char kCable[] =
    "The driver for the cable is not installed please install the driver from the cd and restart";
const char kNotFully[] =
    "The printer driver is not fully installed please install the driver from the cd and restart";
// The blank at the end belongs to the text. The backend self-test gives this message too when the
// backend cannot be run or fails, so it is not limited to sudo.
const char kCheckPassword[] = "An Error Occurred Please Check Your Password ";
const char kConnected[] = "The Kestrane is connected";
const char kNotConnected[] =
    "The Kestrane is not connected, or turned on, try setting the permissions with the Set "
    "Permissions button";

// These four are paths as the system knows them. Tests put files at onRoot(path) on the test's
// boot volume, while the log and the messages show the path without that prefix.
const QString kModule = "/lib/modules/9.9.9-test/kernel/drivers/usb/serial/ftdi_sio.ko";
const QString kBackend = LABEL_CUPS_BACKEND_DIR "/QuorvelleUSBSerial";
const QString kFilter = LABEL_CUPS_FILTER_DIR "/labelfilter";
const QString kRules = LABEL_UDEV_RULES_PATH;

// What the serial port itself must receive. Each line ends in a carriage return alone, and
// `ribbon` is ^AT or ^AD by the window's choice.
QByteArray serialLabel(const char* ribbon) {
  return QByteArray("^Q20,0,0\r") + ribbon +
         "\r^W99\r^H18\r^L\rAC,150,10,1,1,10,0,Printer is connected\rE\r";
}

// The label printed through the queue differs from serialLabel() in two places: it has no ^H18
// line and its text ends in "Via Backend". A mix-up of the two paths therefore fails the
// comparison.
QByteArray backendLabel(const char* ribbon) {
  return QByteArray("^Q20,0,0\r") + ribbon +
         "\r^W99\r^L\rAC,150,10,1,1,10,0,Printer is connected Via Backend\rE\r";
}

// The log writes the paths of checked items with colons: "/lib/modules" becomes ":lib:modules".
// The output of ls is logged as it comes, with its slashes.
QString spelled(const QString& path) {
  return QString(path).replace('/', ':');
}

// Nothing is installed and no port attached until a test asks for it, which the tests of missing
// items depend on. An ASSERT in one of these helpers leaves the helper alone; the test that called
// it goes on.
class Maintenance : public InstallFixture {
 protected:
  // The backend on the test's boot volume: lists `listing`, ends with `status`.
  void backend(const QByteArray& listing, int status = 0) {
    // The listing stands between single quotes in the script, so it must not hold one itself.
    // printf '%s' adds no newline, so a listing needs its own.
    ASSERT_TRUE(writeFile(onRoot(kBackend), "#!/bin/sh\nprintf '%s' '" + listing + "'\nexit " +
                                                QByteArray::number(status) + "\n"));
    // Without the execute bit the self-test could not start the script.
    // BackendThatDoesNotListTheAdapter also reads these owner rights back as "-rwx".
    QFile(onRoot(kBackend)).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Every installed item in place, the module as a compressed module file.
  void installAll() {
    const QString dep = "/lib/modules/9.9.9-test/";
    // The adapter's module has a line of its own and needs usbserial, named after the colon. Its
    // .xz ending is what turns the logged path into kModule + ".xz".
    ASSERT_TRUE(writeFile(onRoot(dep + "modules.dep"),
                          "kernel/drivers/usb/serial/usbserial.ko.xz:\n"
                          "kernel/drivers/usb/serial/ftdi_sio.ko.xz: "
                          "kernel/drivers/usb/serial/usbserial.ko.xz\n"));
    ASSERT_TRUE(writeFile(onRoot(kModule + ".xz"), "module"));
    ASSERT_TRUE(writeFile(onRoot(kRules), "# rules\n"));
    ASSERT_TRUE(writeFile(onRoot(kFilter), "filter"));
    // The second line names usbserial-1, the adapter the self-test looks for; the first names no
    // port. Tests that need another listing call backend() again after installAll().
    backend(
        "direct usb://Quorvelle \"Unknown\" \"USB serial\"\n"
        "serial QuorvelleUSBSerial:/dev/cu.usbserial-1 \"Quorvelle Kestrane\" \"Kestrane\"\n");
  }
  // Port `name` of the system is the pseudo-terminal `pty`, its kernel driver `driver`.
  void attach(const QString& name, const Pty& pty, const QString& driver = {}) {
    ASSERT_TRUE(QDir().mkpath(onRoot("/dev")));
    // QFile::link does not replace an existing name, so attaching the same port twice fails unless
    // /dev on the test's volume is emptied in between.
    ASSERT_TRUE(QFile::link(pty.slave(), onRoot("/dev/" + name)));
    // Without a driver no /sys entry is made. The port is then judged by its name alone:
    // "usbserial-1" counts as an adapter, "ttyS0" does not.
    if (driver.isEmpty()) return;
    const QString device = onRoot("/sys/class/tty/" + name + "/device");
    ASSERT_TRUE(QDir().mkpath(device));
    // The link need not lead anywhere on the machine running the test; its last part carries the
    // driver's name.
    ASSERT_TRUE(QFile::link("/sys/bus/usb-serial/drivers/" + driver, device + "/driver"));
  }
  void test() {
    // Messages from earlier pushes are dropped, so a test compares just those of this push.
    recorded.messages.clear();
    window().PushButton3().push();
  }
  QByteArray log() const { return readFile(workingFolder() + "/Thermal printer install log"); }
  // Each log entry ends in a carriage return. An entry that holds a program's output keeps its own
  // newlines before it, as in "request queued\n\r".
  static QByteArray entries(const QStringList& texts) {
    QByteArray bytes;
    for (const QString& t : texts) bytes += t.toUtf8() + '\r';
    return bytes;
  }
};

TEST_F(Maintenance, NoPortAndEveryItemMissing) {
  test();
  // The items are checked in a fixed order: module, rules, backend, filter. With no backend to
  // run, the log stops at the line announcing its test, and the last message is kCheckPassword.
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
    // The second round attaches the same two names, and the links left by the first would make
    // attach() fail.
    QDir(onRoot("/dev")).removeRecursively();
    // Calls of the first round must go, or the second would find two runs of lpr and read the job
    // of the wrong one.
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
    // Asking for a single byte is enough to show any output on the port that must stay silent.
    EXPECT_EQ(second.receive(1, 200), QByteArray());
    EXPECT_EQ(recorded.messages, QStringList{kConnected});
    EXPECT_EQ(readFile(workingFolder() + "/TestPrint"), backendLabel(ribbon));
    ASSERT_EQ(
        recorder->calls("lpr"),
        (QList<QStringList>{{"-l", "-P", LABEL_KESTRANE_QUEUE, workingFolder() + "/TestPrint"}}));
    EXPECT_EQ(recorder->kept("lpr", 0, "job"), backendLabel(ribbon));
    // The whole log is compared. The backend's listing, the printers from lpstat and the answer of
    // lpr each form one entry under their own heading.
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
  // The system lists ttyUSB10 first, but 2 comes before 10, so ttyUSB2 is usbserial-1 and gets the
  // label. ttyS0 has no USB driver and takes no number.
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

// Long runs of digits compare without overflow; equal values by their text.
TEST_F(Maintenance, AdapterPortsInNaturalOrder) {
  // Two of these numbers are 2^64 and 2^64 + 1. Cut to 64 bits they would be 0 and 1 and sort
  // before ttyUSB2. "02" and "2" have the same value, so the text decides and "02" comes first.
  const QStringList names = {
      "ttyUSB18446744073709551617", "ttyUSB10", "ttyUSB99999999999999999999", "ttyUSB2", "ttyUSB02",
      "ttyUSB18446744073709551616"};
  for (const QString& name : names) {
    const QString device = onRoot("/sys/class/tty/" + name + "/device");
    ASSERT_TRUE(QDir().mkpath(device));
    ASSERT_TRUE(QFile::link("/sys/bus/usb-serial/drivers/ftdi_sio", device + "/driver"));
  }
  ports = names;
  QStringList named;
  for (const labelsetup::SerialPortName& port : labelsetup::serialPorts())
    named << port.device.section('/', -1) + "=" + port.name;
  // The ports stay in the order the system gave; just the numbers in their names follow the
  // natural order: 02, 2, 10, 2^64, 2^64 + 1, then the row of nines.
  EXPECT_EQ(named, (QStringList{"ttyUSB18446744073709551617=usbserial-5", "ttyUSB10=usbserial-3",
                                "ttyUSB99999999999999999999=usbserial-6", "ttyUSB2=usbserial-2",
                                "ttyUSB02=usbserial-1", "ttyUSB18446744073709551616=usbserial-4"}));
}

TEST_F(Maintenance, QueueOfTheSerialPrinterIsASetting) {
  installAll();
  // The temporary QSettings object writes its value out when it is destroyed at the end of this
  // statement, before the button is pushed.
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "labelsetup", "labelsetup")
      .setValue("kestranequeue", "Dock Kestrane");
  test();
  ASSERT_EQ(recorder->calls("lpr").size(), 1);
  // Argument 2 is the queue, following -l and -P. Its blank shows that the name travels as one
  // argument.
  EXPECT_EQ(recorder->calls("lpr")[0][2], "Dock Kestrane");
}

TEST_F(Maintenance, BackendThatDoesNotListTheAdapter) {
  installAll();
  // The backend runs and ends with 0, but its one line names no usbserial-1. That gives
  // kNotConnected, not the message for a failing backend.
  backend("serial QuorvelleUSBSerial \"Unknown\" \"USB serial\"\n");
  // Ports exist but neither is an adapter's, since no driver is attached to them. The log
  // therefore starts without "No serial ports found".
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
  // The newline is that of ls, the carriage return ends the log entry.
  EXPECT_TRUE(ls.endsWith(onRoot(kBackend).toUtf8() + "\n\r")) << ls.data();
  EXPECT_TRUE(recorder->calls("lpr").isEmpty());
}

TEST_F(Maintenance, BackendFailing) {
  installAll();
  // The output does name the adapter, but the exit status counts first: the listing is neither
  // searched nor logged.
  backend("usbserial-1", 2);
  test();
  EXPECT_EQ(recorded.messages, QStringList{kCheckPassword});
  EXPECT_TRUE(log().endsWith(entries({"Trying to test backend"})));
}

// The backend lists the adapter, but TestPrint cannot be created: nothing is printed.
TEST_F(Maintenance, TestPrintThatCannotBeCreated) {
  installAll();
  // A folder of that name keeps the file from being created even when the tests run as root, which
  // removing write permission would not.
  ASSERT_TRUE(QDir(workingFolder()).mkpath("TestPrint"));
  test();
  EXPECT_EQ(recorded.messages, QStringList{kConnected});
  EXPECT_TRUE(recorder->calls("lpr").isEmpty());
}

// Without a log the adapter's port gets nothing; the checks and the self-test still run.
TEST_F(Maintenance, InstallLogThatCannotBeCreated) {
  // Again a folder takes the file's place. Although the port is there, nothing is sent to it and
  // kConnected does not appear.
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
  // `path` and `present` are what adapterModule() must return. A module that is absent or built in
  // is reported under the plain .ko path; one found as a file keeps its compressed ending. A line
  // in modules.dep is not enough without the file, and ftdi_sio_x must not pass for ftdi_sio.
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
    // The lists and files of the round before would otherwise decide this one, as a leftover
    // modules.builtin would make later cases present.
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
    // Each test starts with a sudo whose runs all succeed; a test that needs a failure calls
    // sudo() again.
    sudo(-1);
  }
  // A stand-in sudo that keeps its standard input and environment and fails its run
  // number `failing` (from 0; -1: none).
  void sudo(int failing) {
    // cat ends when the caller closes the standard input. Input and environment are kept before
    // the exit check, so a failing run leaves its record too. Runs count from 0, so -1 matches
    // none.
    recorder->stand("sudo", 0, {},
                    QString("cat >\"$rec/sudo.$n.stdin\"\nenv >\"$rec/sudo.$n.env\"\n"
                            "[ \"$n\" = %1 ] && exit 1")
                        .arg(failing));
  }
  void setPermissions(const QString& password) {
    window().EditField2().setText(password);
    recorded.messages.clear();
    window().PushButton4().push();
  }
  // The two privileged commands, as sudo gets them: on the installed backend.
  static QList<QStringList> commands() {
    const QString group = LABEL_DEVICE_GROUP;
    // The path is that of the system, not of the test's volume. chgrp -h changes a link itself
    // instead of its target, and find -P with -type f passes over anything but a regular file.
    // With "+" find also fails when chmod fails, which "\;" would not report.
    return {{"-S", "chgrp", "-h", group, "--", kBackend},
            {"-S", "find", "-P", kBackend, "-maxdepth", "0", "-type", "f", "-exec", "chmod", "755",
             "--", "{}", "+"}};
  }
};

TEST_F(Permissions, PasswordOnlyOnSudosStandardInput) {
  // Quotes, $HOME, the semicolon and the backquotes would be changed by a shell, and the outer
  // blanks by trimming. The password must arrive byte for byte, with one newline to end it.
  const QString password = " pa'ss \"word\" $HOME; `id` ";
  installAll();
  setPermissions(password);
  EXPECT_EQ(recorded.messages, QStringList{"The permissions have been set"});
  EXPECT_EQ(window().EditField2().text(), "");
  EXPECT_EQ(recorder->calls("sudo"), commands());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(recorder->kept("sudo", run, "stdin"), password.toUtf8() + "\n");
    EXPECT_FALSE(recorder->kept("sudo", run, "env").contains("pa'ss")) << "in the environment";
    EXPECT_FALSE(recorder->kept("sudo", run, "args").contains("pa'ss")) << "in an argument";
  }
  // The log is written by the other button, so it is pushed here to have a log to search.
  test();
  EXPECT_FALSE(log().contains("pa'ss"));
}

// Every command must succeed; a wrong password fails the first, and sudo is not asked
// again.
TEST_F(Permissions, OutcomeOfEachCommand) {
  installAll();
  // `failing` is the run that fails, `runs` how many are expected. A failure in run 0 stops after
  // one call; a failure in run 1 is seen after both.
  const struct {
    int failing;
    int runs;
    const char* message;
  } cases[] = {
      {0, 1, kCheckPassword}, {1, 2, kCheckPassword}, {-1, 2, "The permissions have been set"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    recorder->clear();
    sudo(c.failing);
    setPermissions("secret");
    EXPECT_EQ(recorded.messages, QStringList{c.message});
    EXPECT_EQ(recorder->calls("sudo").size(), c.runs);
  }
}

// The backend folder of the device search can be pointed elsewhere (tests do); the
// privileged commands take the installed backend all the same, and never the adapter's
// kernel module.
TEST_F(Permissions, OnTheInstalledBackendOnly) {
  installAll();
  QTemporaryDir elsewhere;
  ASSERT_TRUE(writeFile(elsewhere.filePath("QuorvelleUSBSerial"), "#!/bin/sh\n"));
  qputenv("LABELSETUP_BACKEND_DIR", elsewhere.path().toUtf8());
  setPermissions("secret");
  // The variable belongs to the whole process, so it is removed at once, with no check in between
  // that could leave the test early.
  qunsetenv("LABELSETUP_BACKEND_DIR");
  EXPECT_EQ(recorded.messages, QStringList{"The permissions have been set"});
  EXPECT_EQ(recorder->calls("sudo"), commands());
}

// Where the backend should be there is a link or no program: nothing is changed, and the
// message says why.
TEST_F(Permissions, BackendThatIsNoProgram) {
  const QString link = "The backend " + kBackend +
                       " is a symbolic link, not the installed program: its permissions have "
                       "not been changed";
  const QString missing =
      "The backend " + kBackend + " is not installed: there are no permissions to set";
  const struct {
    const char* what;
    // Puts the case's object at `path` and tells whether that worked.
    std::function<bool(const QString& path)> make;
    QString message;
  } cases[] = {
      {"a link to a file elsewhere",
       [&](const QString& path) {
         return writeFile(onRoot("/etc/shadow"), "x") && QFile::link(onRoot("/etc/shadow"), path);
       },
       link},
      {"a link that leads nowhere",
       [](const QString& path) { return QFile::link("/nonexistent/backend", path); }, link},
      {"a link to a folder", [](const QString& path) { return QFile::link("/etc", path); }, link},
      {"nothing", [](const QString&) { return true; }, missing},
      {"a folder", [](const QString& path) { return QDir().mkpath(path); }, missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = onRoot(kBackend);
    // The link must go before the folder is emptied: removeRecursively() on a path that still
    // leads to /etc would delete what is in there. After this line just a real folder or nothing
    // can be left.
    QFile::remove(path);
    QDir(path).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(c.make(path));
    setPermissions("secret");
    EXPECT_EQ(recorded.messages, QStringList{c.message});
    // The password is cleared from the box even though no command was run.
    EXPECT_EQ(window().EditField2().text(), "");
    EXPECT_TRUE(recorder->calls("sudo").isEmpty());
  }
}

// The commands themselves, run (without sudo) on a program and on a link to a file: the
// program gets the group and the mode, what a link leads to keeps its own.
TEST(PermissionCommands, NeverFollowALink) {
  QTemporaryDir dir;
  const QString program = dir.filePath("program");
  const QString target = dir.filePath("target");
  const QString link = dir.filePath("link");
  for (const QString& file : {program, target}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Both starting modes differ from 0755, so a change on either file shows.
  ASSERT_EQ(::chmod(program.toUtf8().constData(), 0700), 0);
  ASSERT_EQ(::chmod(target.toUtf8().constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(target, link));
  // As root the device group; any other user can give a file only a group of its own.
  const gid_t group = geteuid() == 0 ? getgrnam(LABEL_DEVICE_GROUP)->gr_gid : getegid();
  const QString groupName = QString::fromLocal8Bit(getgrgid(group)->gr_name);
  struct stat before {};
  ASSERT_EQ(::stat(target.toUtf8().constData(), &before), 0);

  for (const QString& path : {program, link}) {
    for (const QStringList& command : labelsetup::permissionCommands(groupName, path)) {
      // The link must give 0 as well: chgrp -h changes the link itself, and find leaves it out
      // without an error.
      EXPECT_EQ(QProcess::execute(command[0], command.mid(1)), 0)
          << command.join(' ').toStdString();
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(program.toUtf8().constData(), &st), 0);
  // The mask drops the bits for the file type and keeps the permissions with the set-id and sticky
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_gid, group);
  ASSERT_EQ(::stat(target.toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_gid, before.st_gid);
}

TEST_F(Permissions, BoxOfBlanksIsRefused) {
  for (const char* typed : {"", "   "}) {
    setPermissions(typed);
    EXPECT_EQ(recorded.messages, QStringList{"Please enter a password in the box provided"});
    // Unlike a box with a password, a refused one keeps what was typed.
    EXPECT_EQ(window().EditField2().text(), typed);
  }
  EXPECT_TRUE(recorder->calls("sudo").isEmpty());
}

}  // namespace
