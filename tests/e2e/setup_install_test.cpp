// The install road of labelsetup, driven as a user would, against a private CUPS scheduler
// with our descriptions, labelfilter and our backends: the UPS question, "Get Printer
// Types", a printer and a driver chosen, a name typed, "Add Printer". The queue that
// results prints the raw test prints and a PDF, on a serial printer (a pseudo-terminal
// behind qserial) and on an LPR/LPD printer (a small LPD server of the test's own).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "lpd_receiver.h"
#include "port_tree.h"
#include "private_cups.h"
#include "search_fixtures.h"

namespace {

namespace fs = std::filesystem;
using labelsetup_test::rowsOf;

const char kInstalled[] =
    "The printer should now be installed, please click Quit to finish instalation.";

const std::string kTsplTestLabel =
    "SIZE 2,1\r\nGAP 2 mm,0\r\nDENSITY 8\r\nDIRECTION 0\r\nSHIFT 0\r\nOFFSET 0\r\nCLS\r\n"
    "TEXT 60,60,\"3\",0,1,1,\"Printer Connected\"\r\nBOX 10,0,380,150,8\r\nPRINT 1,1\r\n";
const std::string kEplConnection =
    "N\r\nA10,50,0,4,1,1,N,\"CONNECTION WITH\"\r\nA10,100,0,4,1,1,N,\"PRINTER ESTABLISHED\"\r\n"
    "B10,150,0,1,3,7,200,B,\"123456\"\r\nP1\r\n";

std::string nickName(const std::string& ppd) {
  const QRegularExpression nick("^\\*NickName:\\s*\"([^\"]*)\"",
                                QRegularExpression::MultilineOption);
  return nick.match(QString::fromStdString(e2e::ReadFile(ppd))).captured(1).toStdString();
}

class SetupInstall : public labelsetup_test::SearchApp {
 public:
  // One scheduler for the test program. It runs our backends through small wrappers that
  // point them at the test's folder of serial ports (the scheduler gives its backends a
  // clean environment), and its filters and backends run as "lp" when the tests run as
  // root, so everything they reach is readable for others.
  static void SetUpTestSuite() {
    work_ = new QTemporaryDir;
    chmod(work_->path().toUtf8().constData(), 0755);
    tree_ = new backend_test::PortTree;
    chmod(tree_->root().c_str(), 0755);
    printer_ = new backend_test::Pty;
    chmod(printer_->path().c_str(), 0666);
    tree_->AddPort("ttyUSB0", printer_->path(), "ftdi_sio");
    printer_->StartReading();

    e2e::PrivateCups::Options options;
    for (const char* program : {QUSB_BIN, QSERIAL_BIN}) {
      const std::string name = fs::path(program).filename();
      const std::string copy = work_->filePath(QString::fromStdString(name)).toStdString();
      fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
      chmod(copy.c_str(), 0755);
      const std::string wrapper = copy + ".wrapper/" + name;
      fs::create_directories(copy + ".wrapper");
      chmod((copy + ".wrapper").c_str(), 0755);
      e2e::WriteFile(wrapper, "#!/bin/sh\nLABEL_SERIAL_ROOT='" + tree_->root() + "' exec '" + copy +
                                  "' \"$@\"\n");
      chmod(wrapper.c_str(), 0755);
      options.backends.push_back(wrapper);
    }
    options.filters = {LABELFILTER_PATH};
    options.ppd_dir = LABEL_PPD_DIR;
    cups_ = new e2e::PrivateCups;
    if (!cups_->Start(options, &startError_)) {
      delete cups_;
      cups_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete cups_;
    delete printer_;
    delete tree_;
    delete work_;
  }

 protected:
  void SetUp() override {
    ASSERT_NE(cups_, nullptr) << startError_;
    SearchApp::SetUp();
    qputenv("LABELSETUP_BACKEND_DIR", QByteArray::fromStdString(cups_->BackendDir()));
    qputenv("LABEL_SERIAL_ROOT", QByteArray::fromStdString(tree_->root()));
    ports = {QString::fromStdString(tree_->root()) + "/dev/ttyUSB0"};
    // The test prints go to the documents folder of a home of the test's own; lpoptions
    // keeps its choices there (or, for root, in the scheduler's own folder).
    oldHome_ = qgetenv("HOME");
    qputenv("HOME", home_.path().toUtf8());
    QDir(home_.path()).mkpath("Documents");
    qputenv("CUPS_SERVERROOT", QByteArray::fromStdString(cups_->dir() + "/etc"));
  }
  void TearDown() override {
    qunsetenv("CUPS_SERVERROOT");
    qputenv("HOME", oldHome_);
    qunsetenv("LABEL_SERIAL_ROOT");
    SearchApp::TearDown();
  }

  static void choose(fw::PopupMenu& menu, int row) {
    ASSERT_GE(row, 0);
    menu.comboBox()->setCurrentIndex(row);
  }
  // Types `text` key by key; a letter outside ASCII comes as the key event of a keyboard
  // that has it.
  static void type(fw::EditField& field, const QString& text) {
    field.lineEdit()->clear();
    for (const QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(field.lineEdit(), c.toLatin1());
      } else {
        QTest::sendKeyEvent(QTest::Click, field.lineEdit(), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
      }
    }
  }
  // Pastes `text` into the emptied field with the keyboard's paste key, as a user would
  // put in text copied from elsewhere (tabs and line ends included).
  static void paste(fw::EditField& field, const QString& text) {
    field.lineEdit()->clear();
    QApplication::clipboard()->setText(text);
    QTest::keySequence(field.lineEdit(), QKeySequence::Paste);
  }
  static void click(fw::PushButton& button) { QTest::mouseClick(button.button(), Qt::LeftButton); }
  // The row of a list box whose text holds `part`.
  static int rowWith(const fw::Listbox& list, const QString& part) {
    for (int i = 0; i < list.listCount(); ++i) {
      if (list.list(i).contains(part)) return i;
    }
    return -1;
  }

  // The wizard up to "Add Printer": the UPS answer "No", "Get Printer Types", the
  // connection type, the driver whose file holds `driver`, and the printer name.
  void wizard(int connectionType, const QString& driver, const QString& name) {
    choose(win().PopupMenu4(), 0);
    click(win().PushButton5());
    choose(win().PopupMenu1(), connectionType == 1 ? 0 : 1);
    if (connectionType == 1) {
      choose(win().PopupMenu2(), rowWith(win().ListBox2(), "qserial:/dev/cu.ttyUSB0"));
    }
    choose(win().PopupMenu3(), rowWith(win().ListBox1(), driver));
    type(win().EditField3(), name);
  }

  // The driver file chosen in the wizard, in our build's description folder.
  std::string chosenPpd() {
    const QString listed = win().ListBox1().list(win().PopupMenu3().listIndex());
    return std::string(LABEL_PPD_DIR) + "/" + listed.section('/', -1).toStdString();
  }

  // The queue's device URI and description, as the scheduler has them.
  std::string deviceOf(const std::string& queue) {
    const e2e::CommandResult r = e2e::RunCommand({"lpstat", "-v", queue});
    const std::string prefix = "device for " + queue + ": ";
    if (r.status != 0 || r.output.rfind(prefix, 0) != 0) return "<" + r.output + ">";
    return r.output.substr(prefix.size(), r.output.find('\n') - prefix.size());
  }
  std::string descriptionOf(const std::string& queue) {
    return nickName(cups_->dir() + "/etc/ppd/" + queue + ".ppd");
  }

  // What labelfilter makes of `pdf` with the description `ppd`: the same PDF printed
  // to a queue with that description whose device is a file.
  std::string filtered(const std::string& ppd, const std::string& pdf) {
    const std::string queue = "reference_" + std::to_string(++references_);
    std::string error;
    EXPECT_TRUE(cups_->CreateQueue(queue, ppd, e2e::Device::kFile, &error)) << error;
    return print(queue, pdf, [&] { return cups_->ReadDevice(queue); });
  }
  template <typename Arrived>
  std::string print(const std::string& queue, const std::string& pdf, Arrived arrived) {
    std::string error;
    const std::optional<int> job = cups_->Print(queue, pdf, {"media=w144h72"}, &error);
    EXPECT_TRUE(job) << error;
    if (!job) return {};
    const e2e::JobOutcome outcome = cups_->WaitForJob(*job);
    EXPECT_EQ(outcome.Describe(), "completed") << cups_->JobLog(*job);
    return arrived();
  }
  std::string labelPdf() {
    const std::string pdf = work_->filePath("label.pdf").toStdString();
    e2e::WriteFile(pdf, e2e::MakeLabelPdf(144, 72, 1));
    chmod(pdf.c_str(), 0644);
    return pdf;
  }

  static inline e2e::PrivateCups* cups_ = nullptr;
  static inline std::string startError_;
  static inline QTemporaryDir* work_ = nullptr;
  static inline backend_test::PortTree* tree_ = nullptr;
  static inline backend_test::Pty* printer_ = nullptr;
  static inline int references_ = 0;

 private:
  QTemporaryDir home_;
  QByteArray oldHome_;
};

TEST_F(SetupInstall, SerialPrinterWithATscDriver) {
  const size_t before = printer_->WaitFor(0, 0).size();
  wizard(1, "TSC", "Shop Floor (2)");
  const std::string uri = win().ListBox2().list(win().PopupMenu2().listIndex()).toStdString();
  const std::string ppd = chosenPpd();
  recorded.messages.clear();
  click(win().PushButton6());

  EXPECT_EQ(recorded.messages, QStringList{kInstalled});
  EXPECT_EQ(deviceOf("ShopFloor_2_"), uri);
  EXPECT_EQ(descriptionOf("ShopFloor_2_"), nickName(ppd));
  // The serial probe of "Get Printer Types", then the two raw test prints.
  const std::string probeAndTests = std::string("~Z\r") + '\0' + kTsplTestLabel;
  EXPECT_EQ(e2e::Escape(printer_->WaitFor(before + probeAndTests.size()).substr(before)),
            e2e::Escape(probeAndTests));

  // A document printed afterwards reaches the printer in TSPL, through labelfilter.
  const std::string pdf = labelPdf();
  const std::string expected = filtered(ppd, pdf);
  ASSERT_NE(expected.find("SIZE "), std::string::npos) << e2e::Escape(expected);
  const std::string got = print("ShopFloor_2_", pdf, [&] {
    const size_t start = before + probeAndTests.size();
    return printer_->WaitFor(start + expected.size()).substr(start);
  });
  EXPECT_TRUE(got == expected) << e2e::Escape(got) << "\nexpected\n" << e2e::Escape(expected);
}

// The user's desktop speaks German (the CUPS tools would answer "Gerät für DockSüd: ..."),
// and the printer's name is not ASCII.
TEST_F(SetupInstall, LpdPrinterAndItsConnectionTest) {
  e2e::LpdReceiver lpd;
  ASSERT_NE(lpd.port(), 0);
  const QString address = QString("127.0.0.1:%1").arg(lpd.port());
  const std::string queue = "DockSüd";
  std::string ppd;
  {
    labelsetup_test::TranslatedDesktop desktop("de_DE.UTF-8");
    wizard(2, "quorvelle-zebra-epl2.ppd", "Dock Süd");
    type(win().EditField5(), address);
    type(win().EditField6(), "labels");
    ppd = chosenPpd();
    recorded.messages.clear();
    click(win().PushButton6());
  }

  EXPECT_EQ(recorded.messages, QStringList{kInstalled});
  EXPECT_EQ(deviceOf(queue), "lpd://" + address.toStdString() + "/labels");
  EXPECT_EQ(descriptionOf(queue), nickName(ppd));
  const e2e::CommandResult info = e2e::RunCommand({"lpstat", "-l", "-p", queue});
  EXPECT_NE(info.output.find("Description: Dock Süd\n"), std::string::npos) << info.output;
  std::vector<e2e::LpdReceiver::Job> jobs = lpd.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].queue, "labels");
  EXPECT_EQ(jobs[0].data, std::string(1, '\0'));

  const std::string pdf = labelPdf();
  const std::string expected = filtered(ppd, pdf);
  const std::string got = print(queue, pdf, [&] {
    const auto all = lpd.WaitForJobs(2);
    return all.size() < 2 ? std::string() : all[1].data;
  });
  EXPECT_TRUE(!expected.empty() && got == expected) << e2e::Escape(got) << "\nexpected\n"
                                                    << e2e::Escape(expected);

  // The connection test: the queue chosen in the queue menu (filled from lpstat -v when
  // the window opens; here again, now that the queue exists), then "Test".
  {
    labelsetup_test::TranslatedDesktop desktop("de_DE.UTF-8");
    win().port().deleteAllRows();
    win().port().fire(fw::Event::Open);
    const int row = static_cast<int>(rowsOf(win().port()).indexOf("DockSüd"));
    ASSERT_GE(row, 0) << rowsOf(win().port()).join(",").toStdString();
    choose(win().port(), row);
    EXPECT_EQ(win().gport, "DockSüd");
    recorded.messages.clear();
    win().testconnect().push();
  }
  EXPECT_TRUE(recorded.messages.isEmpty());
  jobs = lpd.WaitForJobs(3);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[2].data, kEplConnection);
}

// An LPD address and remote queue typed or pasted with white space around them: the
// scheduler refuses a device URI that holds it, so the queue is made with both trimmed,
// and its test print reaches the remote queue. The boxes keep what was put in them; a
// remote queue of white space alone becomes "Printer_0".
TEST_F(SetupInstall, LpdAddressAndRemoteQueueWithWhiteSpaceAround) {
  e2e::LpdReceiver lpd;
  ASSERT_NE(lpd.port(), 0);
  const QString address = QString("127.0.0.1:%1").arg(lpd.port());
  const struct {
    const char* name;
    bool pasted;
    QString addressBox;
    QString remoteBox;
    const char* remote;
    const char* remoteBoxAfter;
  } cases[] = {
      {"Dock Blanks", false, "  " + address + " ", " labels  ", "labels", " labels  "},
      {"Dock Tabs", true, "\t" + address + "\t", "\tlabels\t", "labels", "\tlabels\t"},
      {"Dock Lines", true, address + "\r\n", "\nlabels\r\n", "labels", "\nlabels\r\n"},
      {"Dock Mixed", true, " \t\r\n" + address + "\n \t", "\t labels\r \n", "labels",
       "\t labels\r \n"},
      {"Dock Default", true, "\n" + address + "\t", " \t\r\n", "Printer_0", "Printer_0"},
  };
  size_t jobCount = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string queue = QString(c.name).remove(' ').toStdString();
    wizard(2, "quorvelle-zebra-epl2.ppd", c.name);
    for (const auto& [field, text] : {std::pair{&win().EditField5(), c.addressBox},
                                      std::pair{&win().EditField6(), c.remoteBox}}) {
      c.pasted ? paste(*field, text) : type(*field, text);
      ASSERT_EQ(field->text(), text);
    }
    recorded.messages.clear();
    click(win().PushButton6());

    EXPECT_EQ(recorded.messages, QStringList{kInstalled});
    EXPECT_EQ(deviceOf(queue), "lpd://" + address.toStdString() + "/" + c.remote);
    EXPECT_EQ(win().EditField5().text(), c.addressBox);
    EXPECT_EQ(win().EditField6().text(), c.remoteBoxAfter);
    const std::vector<e2e::LpdReceiver::Job> jobs = lpd.WaitForJobs(++jobCount);
    ASSERT_EQ(jobs.size(), jobCount);
    EXPECT_EQ(jobs.back().queue, c.remote);
    EXPECT_EQ(jobs.back().data, std::string(1, '\0'));
  }
}

}  // namespace
