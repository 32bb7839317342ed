// Window1: driver and device search and the wizard's handlers on the Install tab.
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <optional>

#include "app.h"
#include "discovery.h"
#include "entries.h"
#include "labelsettings.h"
#include "message.h"
#include "text.h"
#include "window1.h"
#include "window2.h"

namespace labelsetup {

using fw::Contains;
using fw::Left;
using fw::Mid;
using fw::NthField;
using fw::ReplaceAll;
using fw::SameText;
using fw::Trim;

QString backendDir() {
  const QString dir =
      QProcessEnvironment::systemEnvironment().value(QStringLiteral("LABELSETUP_BACKEND_DIR"));
  return dir.isEmpty() ? QString::fromUtf8(LABEL_CUPS_BACKEND_DIR) : dir;
}

SearchWaits& searchWaits() {
  static SearchWaits waits;
  return waits;
}

namespace {

const QString kCR = QStringLiteral("\r");
const QString kUsbSuffix = QStringLiteral(" - Using Quorvelle USB Backend");
const QString kKestraneLabel = QStringLiteral("Quorvelle Kestrane USB");
const QString kUnknownLabel = QStringLiteral("Unknown USB Connected Printer");
// Every description of the maker ends with a fixed trailing text of this length.
constexpr int kDescriptionTail = 21;

// Sets the status window's text and redraws it at once.
void setStatus(const QString& text) {
  auto& status = ::Window2();
  status.StaticText1().setText(text);
  status.refresh();
}

// The lines of `text` split at `separator`; none for an empty text.
QStringList linesOf(const QString& text, const QString& separator) {
  if (text.isEmpty()) return {};
  return text.split(separator);
}

// A tool's output as a message box shows it: all of it when it is short, else its first
// lines and a note, so that the box fits on the screen and its button can be reached.
QString shownOutput(const QString& output) {
  constexpr qsizetype kMostCharacters = 2000;
  constexpr int kMostLines = 20;
  qsizetype end = std::min(output.size(), kMostCharacters);
  int lines = 0;
  for (qsizetype i = 0; i < end; ++i) {
    // A line ends at LF, or at a CR that no LF follows.
    const QChar c = output.at(i);
    const bool lfFollows = i + 1 < output.size() && output.at(i + 1) == u'\n';
    if ((c == u'\n' || (c == u'\r' && !lfFollows)) && ++lines == kMostLines) end = i + 1;
  }
  if (end == output.size()) return output;
  return output.left(end) + QStringLiteral("(the rest of the output is not shown)") + kCR;
}

// Runs "lpinfo -m", then lets events run and waits, as every run of the driver
// search does.
void runLpinfo(Shell& shell) {
  shell.execute(QStringLiteral("lpinfo"), {QStringLiteral("-m")});
  ::App().DoEvents(searchWaits().lpinfoEventsMs);
  Delay_It(searchWaits().lpinfoTicks);
}

// CUPS 2.4's lpinfo says "Bad file descriptor" when it cannot reach the scheduler
// at all (not started yet, or restarting); older clients say "Unable to connect to
// server". Both mean the print system is not ready yet.
bool printSystemNotReady(const QString& output) {
  return Contains(output, QStringLiteral("Unable to connect to server")) ||
         Contains(output, QStringLiteral("service-unavailable")) ||
         Contains(output, QStringLiteral("lpinfo: Bad file descriptor"));
}

// The driver's description in a listing line: what follows the file name, from the
// blank before it, less the fixed tail. A line too short to carry the tail keeps
// all of it.
QString descriptionOf(const QString& line, const QString& file) {
  const QString rest = Mid(line, static_cast<int>(file.size()) + 1);
  if (rest.size() < kDescriptionTail) return rest;
  return Left(rest, static_cast<int>(rest.size()) - kDescriptionTail);
}

// A make or model as the URI writes it, with its escapes read: "%20" is a blank, and any
// other "%XX" the byte it stands for (qusb escapes every character that URIs reserve).
// A control character shows as a blank; a "%" without two hex digits stays as it is.
QString unescaped(const QString& field) {
  const QByteArray in = field.toUtf8();
  QByteArray out;
  out.reserve(in.size());
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (qsizetype i = 0; i < in.size(); ++i) {
    char c = in.at(i);
    if (c == '%' && i + 2 < in.size() && hex(in.at(i + 1)) >= 0 && hex(in.at(i + 2)) >= 0) {
      c = static_cast<char>(hex(in.at(i + 1)) * 16 + hex(in.at(i + 2)));
      i += 2;
    }
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  return QString::fromUtf8(out);
}

// The label of a USB device URI: make, a blank, model and the backend's suffix.
QString usbLabel(const QString& uri) {
  const QString make = Trim(unescaped(NthField(uri, QStringLiteral("/"), 3)));
  const QString model =
      Trim(unescaped(NthField(NthField(uri, QStringLiteral("/"), 4), QStringLiteral("?"), 1)));
  return make + QLatin1Char(' ') + model + kUsbSuffix;
}

// The serial port's name in a serial device URI: after "/cu.", up to a "?".
QString serialDeviceName(const QString& uri) {
  const int at = fw::InStr(uri, QStringLiteral("/cu."));
  if (at == 0) return {};
  return NthField(Mid(uri, at + 4), QStringLiteral("?"), 1);
}

// The system's port for a device name: the port of exactly that name, else the
// first whose name holds it. An exact name goes first so that "ttyUSB1" never
// reaches "ttyUSB10" listed before it. An empty name (a URI without "/cu.") names
// no port, so no other printer gets asked.
std::optional<QString> portFor(const QString& device, const QStringList& ports) {
  if (device.isEmpty()) return std::nullopt;
  for (const QString& port : ports) {
    if (SameText(port, device)) return port;
  }
  for (const QString& port : ports) {
    if (Contains(port, device)) return port;
  }
  return std::nullopt;
}

// Asks the printer on `port` for its model; empty when the port does not open.
QString probe(fw::Serial& serial, const QString& port) {
  serial.setPort(port);
  if (!serial.open()) return {};
  serial.write(QStringLiteral("~Z") + kCR);
  serial.xmitWait();
  Delay_It(searchWaits().probeTicks);
  serial.poll();
  const QString reply = serial.readAll();
  serial.close();
  return reply;
}

struct Identity {
  QString make, model, language;
};

// The words of the identification table, in its order; the first row whose word
// the label holds gives the make. `cut` characters are taken off the label's front
// for the model (-1: no model); the Zebra row has rules of its own.
struct WordRow {
  const char* words[4];
  const char* make;
  int cut;
  bool zebra = false;
};

constexpr WordRow kWordTable[] = {
    {{"Kestrane 4"}, "Kestrane 4", -1},
    {{"Quorvelle Kestrane"}, "Quorvelle", -1},
    {{"Prolific"}, "Prolific", -1},
    {{"Zebra", "ZTC", "TLP", "LP"}, "Zebra", -1, true},
    {{"TEC"}, "TEC", 3},
    {{"TSC"}, "TSC", 3},
    {{"Citizen"}, "Citizen", 7},
    {{"Argox"}, "Argox", 5},
    {{"C-Itoh"}, "C-Itoh", 6},
    {{"UPS"}, "UPS", 3},
    {{"Datamax"}, "Datamax", 7},
    {{"Brady"}, "Brady", 5},
    {{"SATO"}, "SATO", 4},
    {{"Intermec"}, "Intermec", 8},
};

bool holdsAny(const QString& label, const char* const (&words)[4]) {
  for (const char* word : words) {
    if (word && Contains(label, QString::fromUtf8(word))) return true;
  }
  return false;
}

// The Zebra row's language: ZPL or EPL from the label's words.
QString zebraLanguage(const QString& label) {
  const bool lp = Contains(label, QStringLiteral("LP"));
  if (lp && Contains(Mid(label, 3), QStringLiteral("Z"))) return QStringLiteral("ZPL");
  if (lp || Contains(label, QStringLiteral("GX")) || Contains(label, QStringLiteral("GK")))
    return QStringLiteral("EPL");
  return QStringLiteral("ZPL");
}

Identity identify(const QString& label) {
  for (const WordRow& row : kWordTable) {
    if (!holdsAny(label, row.words)) continue;
    Identity id;
    id.make = QString::fromUtf8(row.make);
    if (row.zebra) {
      // The label less its first 3 characters with "ZTC", else less its first 5.
      id.model = Mid(label, Contains(label, QStringLiteral("ZTC")) ? 4 : 6);
      id.language = zebraLanguage(label);
    } else if (row.cut >= 0) {
      id.model = Mid(label, row.cut + 1);
    }
    return id;
  }
  return {};
}

}  // namespace

// "Get Printer Types": the driver search, up to three times, then the device search.
// A press while a search runs (the second click of a double-click, taken in while the
// search lets events run) is ignored: a search inside the search would list every driver
// and device twice.
void Window1::PushButton5_Action(fw::PushButton&) {
  if (searching_) return;
  searching_ = true;
  const auto searched = qScopeGuard([this] { searching_ = false; });
  ::Window2().showWindow();
  ListBox1().deleteAllRows();
  ListBox2().deleteAllRows();
  PopupMenu2().deleteAllRows();
  PopupMenu3().deleteAllRows();
  bool listed = false;
  for (int attempt = 0; attempt < 3 && !listed; ++attempt) listed = getppds() == 0;
  if (listed) {
    getbackends();
  } else {
    fw::MsgBox(QStringLiteral("Having problems with print services please try again"));
  }
  closeWindow2();
}

// The driver search: the maker's descriptions from "lpinfo -m" into the driver list.
// 0 when a listing was read, 1 when none was obtained.
int Window1::getppds() {
  try {
    Shell shell;
    shell.setMode(Shell::Synchronous);
    setStatus(QStringLiteral("Restarting print services"));
    setStatus(QStringLiteral("Collecting printer drivers") + kCR +
              QStringLiteral("This may take some time."));
    runLpinfo(shell);
    if (shell.exitCode() != 0) {
      const QString output = ReplaceAll(shell.result(), QStringLiteral("\n"), kCR);
      setStatus(QStringLiteral("Waiting for printing system "));
      if (printSystemNotReady(output)) {
        // The scheduler is still starting: up to 21 more runs.
        int reruns = 0;
        do {
          ++reruns;
          runLpinfo(shell);
        } while (shell.exitCode() != 0 && reruns <= 20);
      }
    }
    if (shell.exitCode() != 0) return 1;

    const bool upsOnly = !SameText(PopupMenu4().text(), QStringLiteral("No"));
    int selection = 0;
    const QStringList lines = linesOf(ReplaceAll(shell.result(), QStringLiteral("\n"), kCR), kCR);
    for (qsizetype n = 0; n < lines.size(); ++n) {
      const QString& line = lines.at(n);
      setStatus(QStringLiteral("Parsing printer drivers ") + QString::number(n + 1));
      if (!Contains(line, QStringLiteral("quorvelle"))) continue;
      const QString file = NthField(line, QStringLiteral(" "), 1);
      const QString description = descriptionOf(line, file);
      if (!upsOnly) {
        ListBox1().addRow(file);
        PopupMenu3().addRow(description);
      } else if (Contains(description, QStringLiteral("UPS Driver")) ||
                 Contains(description, QStringLiteral("Fedex Driver"))) {
        ListBox1().addRow(file);
        PopupMenu3().addRow(description);
        selection = PopupMenu3().listCount() - 1;
        break;
      }
    }
    PopupMenu3().setListIndex(selection);
    PagePanel1().setValue(0);
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

// The device search: USB printers from qusb, serial printers from qserial, each
// serial one asked for its model.
void Window1::getbackends() {
  Shell shell;
  shell.setTimeout(searchWaits().backendTimeoutMs);
  const QString backends = backendDir() + QLatin1Char('/');

  shell.execute(backends + QStringLiteral("qusb"));
  setStatus(QStringLiteral("Collecting connected printers"));
  if (shell.exitCode() == 0) {
    const QStringList lines = linesOf(ReplaceAll(shell.result(), QStringLiteral("\n"), kCR), kCR);
    // The first line of a listing is never a device.
    for (qsizetype n = 1; n < lines.size(); ++n) {
      const QString& line = lines.at(n);
      if (!Contains(line, QStringLiteral("qusb:"))) continue;
      const QString uri = NthField(line, QStringLiteral(" "), 2);
      ListBox2().addRow(uri);
      PopupMenu2().addRow(usbLabel(uri));
    }
  }

  shell.execute(backends + QStringLiteral("qserial"));
  if (shell.exitCode() != 0) {
    fw::MsgBox(QStringLiteral("An Error Occurred 3, check administrator password and try again ") +
               shownOutput(shell.result()) + kCR);
    return;
  }
  const QString output = shell.result();
  const QStringList lines = linesOf(output, output.contains(kCR) ? kCR : QStringLiteral("\n"));
  bool answered = false;
  for (qsizetype n = 1; n < lines.size(); ++n) {
    const QString& line = lines.at(n);
    if (!Contains(line, QStringLiteral("qserial:"))) continue;
    const QString uri = NthField(line, QStringLiteral(" "), 2);
    const QStringList ports = fw::serialPortNames();
    if (ports.isEmpty()) continue;
    if (const auto port = portFor(serialDeviceName(uri), ports)) {
      const QString reply = probe(Serial1(), *port);
      if (Contains(reply, QStringLiteral("RI-1300")) ||
          Contains(reply, QStringLiteral("VI-1200"))) {
        ListBox2().addRow(uri);
        PopupMenu2().addRow(kKestraneLabel);
        answered = true;
      }
    }
    if (!answered) {
      ListBox2().addRow(uri);
      PopupMenu2().addRow(kUnknownLabel);
    }
  }
  PopupMenu2().setListIndex(0);
}

// Identification of the chosen printer: make, model and language from its label,
// the matching driver selected, and what to choose told to the user.
void Window1::PopupMenu2_Change(fw::PopupMenu& me) {
  const QString label = me.text();
  const Identity id = identify(label);
  QString message;
  if (id.make.isEmpty()) {
    message = QStringLiteral(" I cannot determine the make of this printer. ") + kCR +
              QStringLiteral("Please choose an appropriate driver from the list below");
  } else if (id.make == QLatin1String("Kestrane 4")) {
    message = QStringLiteral(" This printer is a ") + id.make + QStringLiteral(" printer. ") + kCR +
              QStringLiteral("Please choose the ") + id.make +
              QStringLiteral(" driver from the list below");
  } else if (SameText(PopupMenu4().text(), QStringLiteral("Yes"))) {
    message = QStringLiteral("Please choose a UPS or Fedex driver from the list below");
  } else {
    const QString model = Trim(NthField(id.model, QStringLiteral(" - "), 1));
    if (finddriver(id.make, id.language, model) == 1) {
      message = QStringLiteral("Found an exact driver for this printer please install");
    } else if (Contains(label, QStringLiteral("Prolific")) || Contains(label, kUnknownLabel)) {
      message = QStringLiteral(" This printer is a not giving its name. ") + kCR +
                QStringLiteral(
                    "Please choose a driver of the correct resolution ie 203 dpi and "
                    "make from the list below");
    } else {
      message = QStringLiteral(" This printer is a ") + id.make + QLatin1Char(' ') + model +
                QLatin1Char(' ') + id.language + QStringLiteral(" printer. ") + kCR +
                QStringLiteral("Please choose a ") + model + QStringLiteral(" or ") + id.make +
                QStringLiteral(" driver of the correct resolution ie 203 dpi from the list below");
    }
  }
  fw::MsgBox(message);
}

// Selects the driver of `model` from `make`, else the last of the make in
// `language`, else (no language) the first of the make. 1 when the model was found.
int Window1::finddriver(const QString& make, const QString& language, const QString& model) {
  const QString maker = QStringLiteral("Quorvelle");
  const QString wantedMake = Trim(make);
  int best = -1;
  for (int row = 0; row < PopupMenu3().listCount(); ++row) {
    PopupMenu3().setListIndex(row);
    QString text = Trim(PopupMenu3().list(row));
    if (SameText(Left(text, static_cast<int>(maker.size())), maker))
      text = Trim(Mid(text, static_cast<int>(maker.size()) + 1));
    const bool counts =
        SameText(Left(text, static_cast<int>(wantedMake.size())), wantedMake) && !model.isEmpty();
    if (!counts) continue;
    if (Contains(text, model)) return 1;
    if (!language.isEmpty()) {
      if (Contains(text, language)) best = row;
    } else if (best == -1) {
      best = row;
    }
  }
  PopupMenu3().setListIndex(best);
  return 0;
}

// Suggests a printer name for the chosen driver.
void Window1::PopupMenu3_Change(fw::PopupMenu& me) {
  if (SameText(PopupMenu4().text(), QStringLiteral("Yes"))) {
    EditField3().setText(me.text());
  } else {
    EditField3().setText(NthField(PopupMenu2().text(), QStringLiteral(" - "), 1));
  }
}

// Fills the connection-type menu and starts on "USB".
void Window1::PopupMenu1_Open(fw::PopupMenu& me) {
  me.addRow(QStringLiteral("USB"));
  me.addRow(QStringLiteral("TCP-IP LPR/LPD"));
  me.setListIndex(0);
}

// The connection type chosen: its page, its heading, and the network defaults.
void Window1::PopupMenu1_Change(fw::PopupMenu& me) {
  PagePanel1().setValue(me.listIndex() == 0 ? 0 : 1);
  StaticText18().setText(me.text());
  EditField5().setText(QString());
  if (me.text() == QLatin1String("TCP-IP LPR/LPD")) {
    EditField6().setText(QStringLiteral("Printer_0"));
    StaticText20().setText(QStringLiteral("6a: Type a queue name."));
  }
}

void Window1::PopupMenu2_Open(fw::PopupMenu&) {}

// The driver menu is still empty here, so nothing gets selected.
void Window1::PopupMenu3_Open(fw::PopupMenu& me) {
  me.setListIndex(0);
}

// The UPS question starts on "No".
void Window1::PopupMenu4_Open(fw::PopupMenu& me) {
  me.addRow(QStringLiteral("No"));
  me.addRow(QStringLiteral("Yes"));
  me.setListIndex(0);
}

// Back on the Install tab the USB page shows.
void Window1::TabPanel1_Change(fw::TabPanel& me) {
  if (me.value() == 0) PagePanel1().setValue(0);
}

// "Add Printer": the queue installer with the connection type.
void Window1::PushButton6_Action(fw::PushButton&) {
  const QString type = PopupMenu1().text();
  if (type == QLatin1String("USB")) {
    installprinter(1);
  } else if (type == QLatin1String("TCP-IP LPR/LPD")) {
    installprinter(2);
  }
}

// Lets every key into the field.
bool Window1::EditField7_KeyDown(fw::EditField&, const QString&) {
  return false;
}

}  // namespace labelsetup
