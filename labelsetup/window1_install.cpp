// Window1: queue installation, test prints, connection test and maintenance.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <exception>
#include <optional>

#include "app.h"
#include "discovery.h"
#include "entries.h"
#include "installation.h"
#include "labelsettings.h"
#include "message.h"
#include "text.h"
#include "window1.h"
#include "window2.h"

namespace labelsetup {

namespace {

using fw::Contains;
using fw::Mid;
using fw::MsgBox;
using fw::NthField;
using fw::SameText;
using fw::Trim;

// Ends an action that cannot go on; the handler shows its one message for it.
struct ActionFailed {};

const QString kTestPrintName = QStringLiteral("printtest.text");
const QString kInstallLogName = QStringLiteral("Thermal printer install log");
const QString kBackendTestName = QStringLiteral("TestPrint");
const QString kSerialBackend = QStringLiteral("QuorvelleUSBSerial");
const QString kFilter = QStringLiteral("labelfilter");
const QString kUpsQueue = QStringLiteral("UPSThermalPrinter");
const QString kAdapterPort = QStringLiteral("usbserial-1");

// Lines, each followed by `end`.
QByteArray lines(std::initializer_list<const char*> texts, const char* end) {
  QByteArray bytes;
  for (const char* text : texts) bytes.append(text).append(end);
  return bytes;
}

// The TSPL label sent after installing a queue with a TSC driver (143 bytes).
const QByteArray kTsplTestLabel =
    lines({"SIZE 2,1", "GAP 2 mm,0", "DENSITY 8", "DIRECTION 0", "SHIFT 0", "OFFSET 0", "CLS",
           "TEXT 60,60,\"3\",0,1,1,\"Printer Connected\"", "BOX 10,0,380,150,8", "PRINT 1,1"},
          "\r\n");

// Connection labels, by the printer language that a queue's Talk option names.
const QByteArray kTsplConnection = lines(
    {"SIZE 3,2", "GAP 0,0", "TEXT 56,24,\"0\",0,12,12,\"The connection is working\"", "PRINT 1,1"},
    "\r\n");
const QByteArray kEzplConnection =
    lines({"^Q20,0,0", "^W99", "^H10", "^L", "AC,150,10,1,1,10,0,Printer is connected", "E"}, "\r");
const QByteArray kDplConnection =
    lines({"\x02L", "H07", "D11", "191100801000025CONNECTION ESTABLISHED", "E"}, "\r");
const QByteArray kEplConnection =
    lines({"N", "A10,50,0,4,1,1,N,\"CONNECTION WITH\"", "A10,100,0,4,1,1,N,\"PRINTER ESTABLISHED\"",
           "B10,150,0,1,3,7,200,B,\"123456\"", "P1"},
          "\r\n");
const QByteArray kZplConnection =
    lines({"^XA^CFD", "^FO10,50^FDCONNECTION WITH^FS", "^FO10,100^FDPRINTER ESTABLISHED^FS", "^XZ"},
          "\r\n");

// The label for a `talkcode`; none for a code outside the table. Intermec and SATO
// queues have an empty one.
std::optional<QByteArray> connectionLabel(const QString& talkcode) {
  const struct {
    const char* code;
    const QByteArray& label;
  } table[] = {{"E", kEplConnection},
               {"E1", kEplConnection},
               {"Z", kZplConnection},
               {"EZ", kEzplConnection},
               {"D", kDplConnection}};
  for (const auto& row : table) {
    if (SameText(talkcode, QLatin1String(row.code))) return row.label;
  }
  if (SameText(talkcode, QStringLiteral("I")) || SameText(talkcode, QStringLiteral("S")))
    return QByteArray();
  return std::nullopt;
}

// The maintenance panel's EZPL labels for the maker's serial printer: straight to the
// serial port, and through the backend. `ribbon` is "^AD" (direct thermal) or "^AT".
QByteArray serialTestLabel(const char* ribbon) {
  return lines(
      {"^Q20,0,0", ribbon, "^W99", "^H18", "^L", "AC,150,10,1,1,10,0,Printer is connected", "E"},
      "\r");
}

QByteArray backendTestLabel(const char* ribbon) {
  return lines({"^Q20,0,0", ribbon, "^W99", "^L",
                "AC,150,10,1,1,10,0,Printer is connected Via Backend", "E"},
               "\r");
}

// The queue name for a printer name: white space (blanks, tabs, line ends), "-", "&" and
// "'" removed, ".", "(" and ")" turned into "_"; nothing else changes.
QString queueName(const QString& printerName) {
  QString queue;
  for (QChar c : printerName) {
    if (c.isSpace() || c == u'-' || c == u'&' || c == u'\'') continue;
    if (c == u'.' || c == u'(' || c == u')') c = u'_';
    queue += c;
  }
  return queue;
}

// The text of `box` without the white space (blanks, tabs, line ends) that typed or
// pasted text may carry at either end; a box that holds nothing else is given `fallback`
// first. The box keeps its text otherwise.
QString trimmedOr(fw::EditField& box, const QString& fallback) {
  if (box.text().trimmed().isEmpty()) box.setText(fallback);
  return box.text().trimmed();
}

// A tool's output as lines, at CR, LF or CR LF; the empty rest after the last line end
// is no line.
QStringList outputLines(const QString& output) {
  QString text = output;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList result = text.split(QLatin1Char('\n'));
  if (result.last().isEmpty()) result.removeLast();
  return result;
}

// The user's documents folder; an action that needs it cannot go on without it.
QDir documentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) throw ActionFailed{};
  return QDir(folder);
}

enum class Written { Done, NotOpened, Failed };

// Creates or replaces the file at `path` with `bytes`.
Written replaceFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Written::NotOpened;
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  return written ? Written::Done : Written::Failed;
}

// Arguments of a raw print of `file` on `queue`.
QStringList rawPrint(const QString& queue, const QString& file) {
  return {QStringLiteral("-l"), QStringLiteral("-P"), queue, QFileInfo(file).absoluteFilePath()};
}

// The queue of the maker's USB-serial printer, a setting of the setup utility.
QString kestraneQueue() {
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("labelsetup"), QStringLiteral("labelsetup"));
  return settings.value(QStringLiteral("kestranequeue"), QStringLiteral(LABEL_KESTRANE_QUEUE))
      .toString();
}

// One entry of the install log (followed by CR), when the log is open.
void logEntry(QTextStream* log, const QString& text) {
  if (log) *log << text << QLatin1Char('\r');
}

}  // namespace

void Window1::installprinter(int connectiontype) {
  try {
    // The driver: a description file, or a name that lpinfo -m lists relative to
    // CUPS's model folders (or a drv:/// URI), which lpadmin takes with -m.
    const int driverRow = PopupMenu3().listIndex();
    if (driverRow < 0 || driverRow >= ListBox1().listCount()) throw ActionFailed{};
    const QString driver = ListBox1().cell(driverRow, 0);
    const QString driverPath =
        driver.startsWith(QLatin1Char('/')) ? driver : QLatin1Char('/') + driver;

    if (!EditField7().text().isEmpty()) {
      MsgBox(QStringLiteral("Please enter an Administrator password"));
      return;
    }
    // Typed or pasted names may end in a tab or a line end, which no queue name holds.
    const QString printerName = EditField3().text().trimmed();
    if (printerName.isEmpty()) {
      MsgBox(QStringLiteral("You need to enter a printer name"));
      return;
    }

    QString queue;
    QString deviceUri;
    QString location = EditField4().text().trimmed();
    if (!PopupMenu2().text().isEmpty() || connectiontype != 1) {
      queue =
          SameText(PopupMenu4().text(), QStringLiteral("Yes")) ? kUpsQueue : queueName(printerName);
      location = trimmedOr(EditField4(), QStringLiteral("Location"));
      if (connectiontype == 1) {
        const int deviceRow = PopupMenu2().listIndex();
        if (deviceRow < 0 || deviceRow >= ListBox2().listCount()) throw ActionFailed{};
        deviceUri = ListBox2().cell(deviceRow, 0);
      }
    }

    Shell shell;
    const QStringList description = QFileInfo(driverPath).isFile()
                                        ? QStringList{QStringLiteral("-P"), driverPath}
                                        : QStringList{QStringLiteral("-m"), driver};
    QStringList arguments;
    if (connectiontype == 1) {
      arguments << QStringLiteral("-p") << queue << QStringLiteral("-v") << deviceUri
                << QStringLiteral("-L") << location << description << QStringLiteral("-D") << queue
                << QStringLiteral("-o") << QStringLiteral("printer-is-shared=false")
                << QStringLiteral("-E");
    } else if (connectiontype == 2) {
      // Without a host the queue ("lpd:///Printer_0") could never print: none is made.
      // The scheduler refuses a device URI with white space in it.
      const QString host = EditField5().text().trimmed();
      if (host.isEmpty()) throw ActionFailed{};
      const QString remoteQueue = trimmedOr(EditField6(), QStringLiteral("Printer_0"));
      arguments << QStringLiteral("-p") << queue << QStringLiteral("-D") << printerName
                << QStringLiteral("-L") << location << description << QStringLiteral("-E")
                << QStringLiteral("-v")
                << QStringLiteral("lpd://") + host + QLatin1Char('/') + remoteQueue;
    } else {
      throw ActionFailed{};
    }
    shell.execute(QStringLiteral("lpadmin"), arguments);
    if (shell.exitCode() != 0) {
      MsgBox(QStringLiteral("An error occurred please check your password and try again ") +
             QString::number(shell.exitCode()));
      return;
    }
    closeWindow2();
    MsgBox(QStringLiteral(
        "The printer should now be installed, please click Quit to finish instalation."));

    // Test prints, raw: one NUL byte, then a TSPL label for a TSC driver.
    const QString file = documentsFolder().filePath(kTestPrintName);
    if (replaceFile(file, QByteArray(1, '\0')) == Written::Failed) throw ActionFailed{};
    shell.execute(QStringLiteral("lpr"), rawPrint(queue, file));
    ::App().DoEvents(2400);
    if (Contains(driver, QStringLiteral("TSC"))) {
      if (replaceFile(file, kTsplTestLabel) == Written::Failed) throw ActionFailed{};
      shell.execute(QStringLiteral("lpr"), rawPrint(queue, file));
    } else {
      printdemolabel(driver, file, shell, queue);
    }
  } catch (const ActionFailed&) {
    MsgBox(QStringLiteral("An error occurred please try again"));
  } catch (const std::exception&) {
    MsgBox(QStringLiteral("An error occurred please try again"));
  }
}

// A demonstration label for TEC, Datamax, Zebra, SATO and the other drivers that are not
// TSC ones: none is defined, so these queues get only the one-byte test print.
void Window1::printdemolabel(const QString&, const QString&, Shell&, const QString&) {}

// Fills the queue menu from lpstat -v ("device for QUEUE: URI") and selects the first
// queue, which stores it in gport. While the window is still being created (the menu's
// Open event) no event loop runs yet and nothing is let run between the rows.
void Window1::port_Open(fw::PopupMenu& me) {
  Shell shell;
  shell.execute(QStringLiteral("lpstat"), {QStringLiteral("-v")});
  for (const QString& line : outputLines(shell.result())) {
    me.addRow(Mid(NthField(line, QStringLiteral(":"), 1), 12));
    if (isOpen()) ::App().DoEvents(0);
  }
  me.setListIndex(0);
}

void Window1::port_Change(fw::PopupMenu& me) {
  gport = me.text();
}

// Prints a label in the language of gport's Talk option on gport, raw.
void Window1::testconnect_Action(fw::PushButton&) {
  try {
    QByteArray label = kTsplConnection;
    Shell shell;
    shell.execute(QStringLiteral("lpoptions"), {QStringLiteral("-d"), gport, QStringLiteral("-l")});
    ::App().DoEvents(2400);
    Delay_It(120);
    const QString options = shell.result();
    if (shell.exitCode() == 0 && Contains(options, QStringLiteral("Talk"))) {
      QString talk;
      for (const QString& line : outputLines(options)) {
        if (Contains(line, QStringLiteral("Talk"))) {
          talk = line;
          break;
        }
      }
      const std::optional<QByteArray> chosen =
          connectionLabel(NthField(talk, QStringLiteral(" *"), 2));
      if (!chosen) return;
      label = *chosen;
    }
    const QString file = documentsFolder().filePath(kTestPrintName);
    switch (replaceFile(file, label)) {
      case Written::NotOpened:
        return;
      case Written::Failed:
        throw ActionFailed{};
      case Written::Done:
        break;
    }
    // No label for Intermec and SATO: lpr takes no empty file (it would leave an empty
    // job behind), so they get no job at all.
    if (!label.isEmpty()) shell.execute(QStringLiteral("lpr"), rawPrint(gport, file));
  } catch (const ActionFailed&) {
    MsgBox(QStringLiteral("Error in test connect action"));
  } catch (const std::exception&) {
    MsgBox(QStringLiteral("Error in test connect action"));
  }
}

// "Test": a label straight to the adapter's serial port, the installed items checked,
// the backend tested; what it finds goes to the install log.
void Window1::PushButton3_Action(fw::PushButton&) {
  QFile logFile(QDir::current().filePath(kInstallLogName));
  const bool logOpen = logFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
  QTextStream stream(&logFile);
  QTextStream* log = logOpen ? &stream : nullptr;

  const QList<SerialPortName> ports = serialPorts();
  if (ports.isEmpty()) logEntry(log, QStringLiteral("No serial ports found"));
  bool found = false;
  for (const SerialPortName& port : ports) {
    if (!Contains(port.name, kAdapterPort)) {
      ::App().DoEvents(0);
      continue;
    }
    found = true;
    if (log) {
      logEntry(log, QStringLiteral("Port found ") + port.name);
      fw::Serial& serial = Serial1();
      serial.setPort(port.device);
      if (serial.open()) {
        serial.write(QString::fromLatin1(serialTestLabel(direct().value() ? "^AD" : "^AT")));
        serial.xmitWait();
        serial.close();
      }
      logEntry(log, QStringLiteral("Done test print "));
    }
    break;
  }
  if (!found) logEntry(log, QStringLiteral("Port not found checking for drivers"));

  const QString notFully = QStringLiteral(
      "The printer driver is not fully installed please install the driver from the cd and "
      "restart");
  const KernelModule module = adapterModule();
  const struct {
    QString path;
    bool present;
    QString message;
  } items[] = {
      {module.path, module.present,
       QStringLiteral("The driver for the cable is not installed please install the driver from "
                      "the cd and restart")},
      {udevRulesPath(), existsOnRoot(udevRulesPath()), notFully},
      {backendPath(kSerialBackend), existsOnRoot(backendPath(kSerialBackend)), notFully},
      {filterPath(kFilter), existsOnRoot(filterPath(kFilter)), notFully},
  };
  for (const auto& item : items) {
    if (item.present) {
      logEntry(log, logSpelling(item.path) + QStringLiteral(" exists"));
    } else {
      logEntry(log, logSpelling(item.path) + QStringLiteral(" missing"));
      MsgBox(item.message);
    }
  }

  logEntry(log, QStringLiteral("Trying to test backend"));
  newshell(log);
  if (log) stream.flush();
  logFile.close();
}

// The backend self-test: the backend lists the adapter's port, and prints a label on
// the maker's serial printer's queue.
void Window1::newshell(QTextStream* log) {
  const QString backend = onRoot(backendPath(kSerialBackend));
  Shell shell;
  shell.setTimeout(searchWaits().backendTimeoutMs);
  shell.execute(backend);
  if (shell.exitCode() != 0) {
    MsgBox(QStringLiteral("An Error Occurred Please Check Your Password "));
    return;
  }
  const QString listing = shell.result();
  if (Contains(listing, kAdapterPort)) {
    logEntry(log, QStringLiteral("Backend list"));
    logEntry(log, listing);
    logEntry(log, QStringLiteral("Backend working correctly"));
    MsgBox(QStringLiteral("The Kestrane is connected"));
    const QString testPrint = QDir::current().filePath(kBackendTestName);
    if (replaceFile(testPrint, backendTestLabel(direct().value() ? "^AD" : "^AT")) != Written::Done)
      return;
    logEntry(log, QStringLiteral("Available Printers"));
    shell.setTimeout(0);
    shell.execute(QStringLiteral("lpstat"), {QStringLiteral("-v")});
    logEntry(log, shell.result());
    logEntry(log, QStringLiteral("Backend test result"));
    shell.execute(QStringLiteral("lpr"), rawPrint(kestraneQueue(), testPrint));
    logEntry(log, shell.result());
  } else {
    if (log) {
      logEntry(log, QStringLiteral("Backend list"));
      logEntry(log, listing);
      logEntry(log, QStringLiteral("Backend does not list the Kestrane"));
      logEntry(log, QStringLiteral("File Permissions"));
      shell.setTimeout(0);
      shell.execute(QStringLiteral("ls"), {QStringLiteral("-l"), backend});
      logEntry(log, shell.result());
    }
    MsgBox(
        QStringLiteral("The Kestrane is not connected, or turned on, try setting the permissions "
                       "with the Set Permissions button"));
  }
}

void Window1::PushButton4_Action(fw::PushButton&) {
  doshell();
}

// "Set Permissions": the installed backend gets the device group and the mode 755,
// through sudo; the password goes only to sudo's standard input. The commands name the
// backend where the package installed it and never follow a symbolic link; the
// adapter's kernel module belongs to the kernel's package and is left alone.
void Window1::doshell() {
  if (Trim(EditField2().text()).isEmpty()) {
    MsgBox(QStringLiteral("Please enter a password in the box provided"));
    return;
  }
  QString password = EditField2().text();
  EditField2().setText(QString());
  const auto forget = qScopeGuard([&password] { password.fill(QLatin1Char(' ')); });

  const QString backend = installedBackendPath(kSerialBackend);
  const QFileInfo installed(onRoot(backend));
  if (installed.isSymLink()) {
    MsgBox(QStringLiteral("The backend ") + backend +
           QStringLiteral(" is a symbolic link, not the installed program: its permissions "
                          "have not been changed"));
    return;
  }
  if (!installed.isFile()) {
    MsgBox(QStringLiteral("The backend ") + backend +
           QStringLiteral(" is not installed: there are no permissions to set"));
    return;
  }

  // A wrong password fails the first command; the next would only ask sudo again.
  for (const QStringList& command :
       permissionCommands(QStringLiteral(LABEL_DEVICE_GROUP), backend)) {
    Shell shell;
    shell.writeLine(password);
    shell.execute(QStringLiteral("sudo"), QStringList{QStringLiteral("-S")} + command);
    if (shell.exitCode() != 0) {
      MsgBox(QStringLiteral("An Error Occurred Please Check Your Password "));
      return;
    }
  }
  MsgBox(QStringLiteral("The permissions have been set"));
}

}  // namespace labelsetup
