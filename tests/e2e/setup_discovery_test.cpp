// "Get Printer Types" of labelsetup against a private CUPS scheduler that holds our
// printer descriptions and our backends qusb and qserial, with two pseudo-terminal
// printers on serial ports that qserial finds in a port folder of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "private_cups.h"
#include "search_fixtures.h"
#include "window2.h"

namespace {

using labelsetup_test::rowsOf;
using labelsetup_test::SerialPrinter;

const QString kTail = ", Quorvelle Label 1.0";

// A folder that stands in for /dev and /sys/class/tty for qserial (LABEL_SERIAL_ROOT):
// each port is a terminal that belongs to a device, its device node a link to a
// pseudo-terminal.
class PortFolder {
 public:
  void add(const QString& name, const SerialPrinter& printer) {
    QDir root(dir_.path());
    ASSERT_TRUE(root.mkpath("dev"));
    ASSERT_TRUE(root.mkpath("sys/class/tty/" + name + "/device"));
    ASSERT_TRUE(QFile::link("/dev/" + printer.portName(), root.filePath("dev/" + name)));
    paths_ << root.filePath("dev/" + name);
  }
  QString root() const { return dir_.path(); }
  // The ports by their paths, as the setup utility opens them.
  QStringList paths() const { return paths_; }

 private:
  QTemporaryDir dir_;
  QStringList paths_;
};

// The description text of each of our descriptions, by file name, from the files.
QMap<QString, QString> nickNames() {
  QMap<QString, QString> names;
  const QDir dir(LABEL_PPD_DIR);
  const QRegularExpression nick("^\\*NickName:\\s*\"([^\"]*)\"",
                                QRegularExpression::MultilineOption);
  for (const QString& file : dir.entryList({"*.ppd"}, QDir::Files)) {
    QFile ppd(dir.filePath(file));
    if (!ppd.open(QIODevice::ReadOnly)) continue;
    const auto match = nick.match(QString::fromUtf8(ppd.readAll()));
    if (match.hasMatch()) names.insert(file, match.captured(1));
  }
  return names;
}

// The second field of every line after the first of a backend's listing that holds
// its scheme.
QStringList listedUris(const std::string& backend, const QString& scheme) {
  const e2e::CommandResult r = e2e::RunCommand({backend}, std::chrono::seconds(30));
  QStringList uris;
  if (r.status != 0) return uris;
  const QStringList lines = QString::fromStdString(r.output).split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (lines[i].contains(scheme)) uris << lines[i].section(' ', 1, 1);
  }
  return uris;
}

class SetupDiscovery : public labelsetup_test::SearchApp {
 public:
  static void SetUpTestSuite() {
    cups_ = new e2e::PrivateCups;
    e2e::PrivateCups::Options options;
    options.ppd_dir = LABEL_PPD_DIR;
    options.backends = {QUSB_PATH, QSERIAL_PATH};
    if (!cups_->Start(options, &startError_)) {
      delete cups_;
      cups_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete cups_;
    cups_ = nullptr;
  }

 protected:
  void SetUp() override {
    ASSERT_NE(cups_, nullptr) << startError_;
    SearchApp::SetUp();
    // The backends that the scheduler itself runs, lpinfo from the system.
    qputenv("LABELSETUP_BACKEND_DIR", QByteArray::fromStdString(cups_->BackendDir()));
    qputenv("LABEL_SERIAL_ROOT", ports_.root().toUtf8());
  }
  void TearDown() override {
    qunsetenv("LABEL_SERIAL_ROOT");
    SearchApp::TearDown();
  }

  // Clicks "Get Printer Types".
  void click() { QTest::mouseClick(win().PushButton5().button(), Qt::LeftButton); }

  // Our descriptions as lpinfo -m lists them, in its order.
  QStringList listedDescriptions() {
    const e2e::CommandResult r = e2e::RunCommand({"lpinfo", "-m"});
    EXPECT_EQ(r.status, 0) << r.output;
    QStringList files;
    for (const QString& line : QString::fromStdString(r.output).split('\n')) {
      if (line.startsWith("private/")) files << line.section(' ', 0, 0);
    }
    return files;
  }

  static e2e::PrivateCups* cups_;
  static std::string startError_;
  PortFolder ports_;
};

e2e::PrivateCups* SetupDiscovery::cups_ = nullptr;
std::string SetupDiscovery::startError_;

TEST_F(SetupDiscovery, GetPrinterTypesListsOurDriversAndTheConnectedPrinters) {
  SerialPrinter silent(SerialPrinter::Silent);
  SerialPrinter kestrane(SerialPrinter::Answers, "RI-1300 V2.4\r");
  ASSERT_TRUE(silent.ok() && kestrane.ok());
  ports_.add("ttyQ0", silent);
  ports_.add("ttyQ1", kestrane);
  ports = ports_.paths();

  const QStringList files = listedDescriptions();
  const QMap<QString, QString> nicks = nickNames();
  ASSERT_EQ(files.size(), nicks.size());
  QStringList drivers;
  for (const QString& file : files) {
    const QString nick = nicks.value(file.section('/', 1));
    ASSERT_TRUE(nick.startsWith("Quorvelle ") && nick.endsWith(kTail)) << nick.toStdString();
    drivers << " " + nick.chopped(kTail.size());
  }
  const QStringList usb = listedUris(cups_->BackendDir() + "/qusb", "qusb:");
  const QStringList serial = listedUris(cups_->BackendDir() + "/qserial", "qserial:");
  ASSERT_EQ(serial.size(), 2);
  ASSERT_TRUE(serial[0].startsWith("qserial:/dev/cu.ttyQ0")) << serial[0].toStdString();

  click();

  EXPECT_EQ(rowsOf(win().ListBox1()), files);
  EXPECT_EQ(rowsOf(win().PopupMenu3()), drivers);
  EXPECT_EQ(rowsOf(win().ListBox2()), usb + serial);
  const QStringList labels = rowsOf(win().PopupMenu2());
  ASSERT_EQ(labels.size(), usb.size() + 2);
  for (qsizetype i = 0; i < usb.size(); ++i)
    EXPECT_TRUE(labels[i].endsWith(" - Using Quorvelle USB Backend")) << labels[i].toStdString();
  EXPECT_EQ(labels.mid(usb.size()),
            (QStringList{"Unknown USB Connected Printer", "Quorvelle Kestrane USB"}));
  EXPECT_EQ(silent.received(), QByteArray("~Z\r"));
  EXPECT_EQ(kestrane.received(), QByteArray("~Z\r"));
  // The first printer is chosen and identified at once.
  EXPECT_EQ(win().PopupMenu2().listIndex(), 0);
  EXPECT_EQ(recorded.messages.size(), 1);
  EXPECT_FALSE(labelsetup::window2Open());

  // The user chooses the Kestrane printer, then a driver.
  recorded.messages.clear();
  win().PopupMenu2().comboBox()->setCurrentIndex(static_cast<int>(usb.size()) + 1);
  EXPECT_EQ(recorded.messages,
            QStringList{" This printer is a Quorvelle   printer. \rPlease choose a  or Quorvelle "
                        "driver of the correct resolution ie 203 dpi from the list below"});
  win().PopupMenu3().comboBox()->setCurrentIndex(2);
  EXPECT_EQ(win().EditField3().text(), QString("Quorvelle Kestrane USB"));
  EXPECT_EQ(win().ListBox2().list(win().PopupMenu2().listIndex()), serial[1]);
  EXPECT_EQ(win().ListBox1().list(win().PopupMenu3().listIndex()), files[2]);
}

TEST_F(SetupDiscovery, UpsModeOffersTheFirstUpsOrFedexDriver) {
  const QStringList files = listedDescriptions();
  const QMap<QString, QString> nicks = nickNames();
  QString first;
  for (const QString& file : files) {
    const QString nick = nicks.value(file.section('/', 1));
    if (nick.contains("UPS Driver", Qt::CaseInsensitive) ||
        nick.contains("Fedex Driver", Qt::CaseInsensitive)) {
      first = file;
      break;
    }
  }
  ASSERT_FALSE(first.isEmpty());

  win().PopupMenu4().comboBox()->setCurrentIndex(1);
  click();

  EXPECT_EQ(rowsOf(win().ListBox1()), QStringList{first});
  EXPECT_EQ(win().PopupMenu3().listIndex(), 0);
  EXPECT_FALSE(labelsetup::window2Open());
}

}  // namespace
