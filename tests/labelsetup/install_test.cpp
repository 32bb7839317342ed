// The queue installer and its test prints: queue names, the lpadmin argument lists of
// both connection types with every value one argument, its messages, and the raw jobs
// sent after an install.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "install_fixture.h"
#include "window2.h"

namespace {

using labelsetup_test::InstallFixture;

const char kInstalled[] =
    "The printer should now be installed, please click Quit to finish instalation.";
const char kTryAgain[] = "An error occurred please try again";

const QByteArray kTsplTestLabel =
    "SIZE 2,1\r\nGAP 2 mm,0\r\nDENSITY 8\r\nDIRECTION 0\r\nSHIFT 0\r\nOFFSET 0\r\nCLS\r\n"
    "TEXT 60,60,\"3\",0,1,1,\"Printer Connected\"\r\nBOX 10,0,380,150,8\r\nPRINT 1,1\r\n";

class Installer : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    ASSERT_TRUE(writeFile(driverFile(), "*PPD-Adobe: \"4.3\"\n"));
  }
  // A description file that exists, named by its absolute path.
  QString driverFile() const { return workingFolder() + "/quorvelle-zebra-zpl.ppd"; }

  // The wizard as the user leaves it before "Add Printer": a device, then a driver
  // (choosing a device may choose a driver), then the printer name.
  void fill(const QString& printerName, bool ups,
            const QStringList& devices = {"qusb://Zebra/GK420d"}, QStringList drivers = {},
            int driverRow = 0) {
    setDevices(devices);
    setDrivers(drivers.isEmpty() ? QStringList{driverFile()} : drivers, driverRow);
    window().PopupMenu4().setListIndex(ups ? 1 : 0);
    window().EditField3().setText(printerName);
    recorded.messages.clear();
  }
  QList<QStringList> lpadmin() const { return recorder->calls("lpadmin"); }
  QList<QStringList> lpr() const { return recorder->calls("lpr"); }
  QString testPrintFile() const { return documents() + "/printtest.text"; }
};

TEST_F(Installer, UsbQueueNamesReachLpadminAsSingleArguments) {
  const struct {
    const char* typed;
    bool ups;
    const char* queue;
  } cases[] = {
      {"  Shop Floor (2).Main - Packing & Co's  ", false, "ShopFloor_2__MainPackingCos"},
      {"My Printer", false, "MyPrinter"},
      {"Bob's \"Big\"; $HOME `id` & co", false, "Bobs\"Big\";$HOME`id`co"},
      {"Anything at all", true, "UPSThermalPrinter"},
      // Pasted with a tab or a line end.
      {"\tLabel Printer\n", false, "LabelPrinter"},
      {"Label\tPrinter\r\n", false, "LabelPrinter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    recorder->clear();
    fill(c.typed, c.ups, {"qusb://Zebra/LP%202844?serial=42"});
    install(1);
    ASSERT_EQ(lpadmin().size(), 1);
    EXPECT_EQ(lpadmin()[0], (QStringList{"-p", c.queue, "-v", "qusb://Zebra/LP%202844?serial=42",
                                         "-L", "Location", "-P", driverFile(), "-D", c.queue, "-o",
                                         "printer-is-shared=false", "-E"}));
    EXPECT_EQ(window().EditField4().text(), "Location");
    EXPECT_EQ(recorded.messages, QStringList{kInstalled});
  }
}

// The address and the remote queue go into the device URI without the white space that
// typed or pasted text carries at either end; the boxes keep what was put in them, but
// a remote queue of white space alone becomes "Printer_0".
TEST_F(Installer, LpdQueues) {
  const struct {
    const char* typed;
    bool ups;
    const char* addressBox;
    const char* queueBox;
    const char* queue;
    const char* uri;
    const char* queueBoxAfter;
  } cases[] = {
      {"Shop \"A\"; $X", false, "10.0.0.5", "   ", "Shop\"A\";$X", "lpd://10.0.0.5/Printer_0",
       "Printer_0"},
      {"Dock Printer", false, "10.0.0.5", " q1 ", "DockPrinter", "lpd://10.0.0.5/q1", " q1 "},
      {"  Dock Printer ", true, "10.0.0.5", "Printer_0", "UPSThermalPrinter",
       "lpd://10.0.0.5/Printer_0", "Printer_0"},
      {"\tDock Printer\r\n", false, "10.0.0.5", "\t", "DockPrinter", "lpd://10.0.0.5/Printer_0",
       "Printer_0"},
      {"Dock Printer", false, " 10.0.0.5 ", "q1", "DockPrinter", "lpd://10.0.0.5/q1", "q1"},
      {"Dock Printer", false, "\tlabels.example:515\r\n", "\n\tq1\r", "DockPrinter",
       "lpd://labels.example:515/q1", "\n\tq1\r"},
      {"Dock Printer", false, "\r\n 10.0.0.5\t \n", " \r\n\t", "DockPrinter",
       "lpd://10.0.0.5/Printer_0", "Printer_0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.typed << " | " << c.addressBox << " | " << c.queueBox);
    recorder->clear();
    // A network install does not look at the device list.
    fill(c.typed, c.ups, {});
    window().EditField4().setText("  Back office ");
    window().EditField5().setText(c.addressBox);
    window().EditField6().setText(c.queueBox);
    install(2);
    ASSERT_EQ(lpadmin().size(), 1);
    EXPECT_EQ(lpadmin()[0], (QStringList{"-p", c.queue, "-D", QString(c.typed).trimmed(), "-L",
                                         "Back office", "-P", driverFile(), "-E", "-v", c.uri}));
    EXPECT_EQ(window().EditField5().text(), c.addressBox);
    EXPECT_EQ(window().EditField6().text(), c.queueBoxAfter);
    EXPECT_EQ(recorded.messages, QStringList{kInstalled});
  }
}

// A description file is given with -P; a name that lpinfo -m lists (relative to CUPS's
// model folders, or a drv:/// URI) is no file and is given with -m.
TEST_F(Installer, DriverFilesAndListedDrivers) {
  const QString relative = driverFile().mid(1);
  const struct {
    QString listed;
    QStringList given;
  } cases[] = {
      {driverFile(), {"-P", driverFile()}},
      {relative, {"-P", driverFile()}},
      {"private/quorvelle-zebra-zpl.ppd", {"-m", "private/quorvelle-zebra-zpl.ppd"}},
      {"drv:///quorvelle.drv/quorvelle-zebra-zpl.ppd",
       {"-m", "drv:///quorvelle.drv/quorvelle-zebra-zpl.ppd"}},
      {"/no/such/folder/x.ppd", {"-m", "/no/such/folder/x.ppd"}},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed.toStdString());
    fill("My Printer", false, {"qusb://Zebra/GK420d"}, {"other.ppd", c.listed}, 1);
    install(1);
    ASSERT_EQ(lpadmin().size(), run + 1);
    EXPECT_EQ(lpadmin()[run].mid(6, 2), c.given);
    ++run;
  }
}

TEST_F(Installer, RefusalsAndFailures) {
  const struct {
    const char* what;
    const char* password;
    const char* name;
    bool ups;
    int lpadminStatus;
    bool noDriver;
    QStringList messages;
    int lpadminRuns;
  } cases[] = {
      {"password box not empty",
       "secret",
       "My Printer",
       false,
       0,
       false,
       {"Please enter an Administrator password"},
       0},
      {"name of blanks", "", "   ", true, 0, false, {"You need to enter a printer name"}, 0},
      {"name of white space",
       "",
       " \t\r\n",
       false,
       0,
       false,
       {"You need to enter a printer name"},
       0},
      {"no driver row", "", "My Printer", false, 0, true, {kTryAgain}, 0},
      {"lpadmin fails",
       "",
       "My Printer",
       false,
       5,
       false,
       {"An error occurred please check your password and try again 5"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder->clear();
    recorder->stand("lpadmin", c.lpadminStatus);
    fill(c.name, c.ups);
    if (c.noDriver) setDrivers({});
    window().EditField7().setText(c.password);
    install(1);
    EXPECT_EQ(recorded.messages, c.messages);
    EXPECT_EQ(lpadmin().size(), c.lpadminRuns);
    EXPECT_TRUE(lpr().isEmpty());
    window().EditField7().setText("");
  }
}

// A network printer without an address would give the queue "lpd:///Printer_0", which
// never prints: no queue is made, and the installer's failure is shown.
TEST_F(Installer, LpdWithoutAnAddress) {
  for (const char* address : {"", "   ", "\t\n", " \r\n\t "}) {
    SCOPED_TRACE(address);
    fill("Dock Printer", false, {});
    window().EditField5().setText(address);
    window().EditField6().setText("");
    install(2);
    EXPECT_EQ(recorded.messages, QStringList{kTryAgain});
    EXPECT_TRUE(lpadmin().isEmpty());
    EXPECT_TRUE(lpr().isEmpty());
  }
}

// USB with no detected printer: no queue name, no device and no location default; the
// scheduler refuses that, and the message gives lpadmin's exit status.
TEST_F(Installer, UsbWithoutADetectedPrinter) {
  recorder->stand("lpadmin", 1);
  fill("My Printer", false, {});
  install(1);
  ASSERT_EQ(lpadmin().size(), 1);
  EXPECT_EQ(lpadmin()[0], (QStringList{"-p", "", "-v", "", "-L", "", "-P", driverFile(), "-D", "",
                                       "-o", "printer-is-shared=false", "-E"}));
  EXPECT_EQ(window().EditField4().text(), "");
  EXPECT_EQ(recorded.messages,
            QStringList{"An error occurred please check your password and try again 1"});
}

TEST_F(Installer, TestPrintsAfterTheInstall) {
  const struct {
    const char* driver;
    bool ups;
    QList<QByteArray> jobs;
  } cases[] = {
      {"quorvelle-zebra-zpl.ppd", false, {QByteArray(1, '\0')}},
      {"Datamax/dpl.ppd", false, {QByteArray(1, '\0')}},
      {"tsc/ttp-244.ppd", false, {QByteArray(1, '\0'), kTsplTestLabel}},
      {"private/quorvelle-TSC-ttp244-tspl.ppd", true, {QByteArray(1, '\0'), kTsplTestLabel}},
  };
  ASSERT_EQ(kTsplTestLabel.size(), 143);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    recorder->clear();
    fill("Label Printer", c.ups, {"qusb://Zebra/GK420d"}, {c.driver});
    Window2();  // the status window that "Get Printer Types" leaves open
    install(1);
    EXPECT_FALSE(labelsetup::window2Open());
    EXPECT_EQ(recorded.messages, QStringList{kInstalled});
    const QString queue = c.ups ? "UPSThermalPrinter" : "LabelPrinter";
    ASSERT_EQ(lpr().size(), c.jobs.size());
    for (int i = 0; i < c.jobs.size(); ++i) {
      EXPECT_EQ(lpr()[i], (QStringList{"-l", "-P", queue, testPrintFile()}));
      EXPECT_EQ(recorder->kept("lpr", i, "job"), c.jobs[i]);
    }
    EXPECT_EQ(readFile(testPrintFile()), c.jobs.last());
  }
}

TEST_F(Installer, NoDocumentsFolderAfterTheQueueIsCreated) {
  ASSERT_TRUE(QDir(documents()).removeRecursively());
  fill("My Printer", false);
  install(1);
  EXPECT_EQ(lpadmin().size(), 1);
  EXPECT_EQ(recorded.messages, (QStringList{kInstalled, kTryAgain}));
  EXPECT_TRUE(lpr().isEmpty());
}

// A test-print file that cannot be replaced: the job is sent all the same.
TEST_F(Installer, TestPrintFileThatCannotBeWritten) {
  ASSERT_TRUE(QDir(documents()).mkpath("printtest.text"));
  fill("My Printer", false);
  install(1);
  EXPECT_EQ(recorded.messages, QStringList{kInstalled});
  EXPECT_EQ(lpr().size(), 1);
}

}  // namespace
