// "Get Printer Types": the driver search over stand-in lpinfo listings, the device
// search over stand-in backends and pseudo-terminal printers, and the status window.
#include "discovery.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "search_fixtures.h"
#include "window2.h"

namespace {

using labelsetup_test::rowsOf;
using labelsetup_test::SearchApp;
using labelsetup_test::SerialPrinter;

// Every description of the maker ends with this 21-character tail.
const QByteArray kTail = ", Quorvelle Label 1.0";

// The end follows every line, the last included, so a case without a final line end has to chop it
// off again.
QByteArray join(const QList<QByteArray>& lines, const QByteArray& end) {
  QByteArray text;
  for (const QByteArray& line : lines) text += line + end;
  return text;
}

// The status window's state whenever a message box shows.
class StatusAtMessages : public fw::MessagePresenter {
 public:
  // Takes the place of the current presenter and puts it back on destruction, so instances must
  // end in the reverse order of their creation. Messages are not passed on: while one is alive,
  // the earlier presenter sees none.
  StatusAtMessages() : before_(fw::setMessagePresenter(this)) {}
  ~StatusAtMessages() override { fw::setMessagePresenter(before_); }
  void present(const QString& text) override {
    // Both lists grow together, so statuses[i] is the window's text at the moment of messages[i].
    // Asking whether the window is open first avoids reaching for its controls when it is closed.
    messages << text;
    statuses << (labelsetup::window2Open() ? ::Window2().StaticText1().text()
                                           : QStringLiteral("(closed)"));
  }
  QStringList messages, statuses;

 private:
  fw::MessagePresenter* before_;
};

class DriverSearch : public SearchApp {};

// Three of the five lines belong to the maker. The match ignores case and looks at the whole line,
// so the last one counts through its file name although its description starts with ACME.
const QList<QByteArray> kListing = {
    "drv:///sample.drv/generic.ppd Generic PostScript Printer",
    "private/quorvelle-zebra-epl2.ppd Quorvelle Zebra LP 2844 EPL2" + kTail,
    "lsb/usr/acme/acme3000.ppd Acme 3000 Foomatic",
    "private/quorvelle-sato-sbpl.ppd Quorvelle SATO CL408e SBPL" + kTail,
    // The maker's name only in the file name, in capitals.
    "private/QUORVELLE-ups.ppd ACME Thing UPS Driver" + kTail,
};
// The first word of each accepted line, in listing order. Row i here belongs to row i of
// kListedDrivers.
const QStringList kListedFiles = {"private/quorvelle-zebra-epl2.ppd",
                                  "private/quorvelle-sato-sbpl.ppd", "private/QUORVELLE-ups.ppd"};
// What follows the file name, with its leading blank kept and the 21-character tail removed: "
// Quorvelle SATO CL408e SBPL, Quorvelle Label 1.0" becomes " Quorvelle SATO CL408e SBPL".
const QStringList kListedDrivers = {" Quorvelle Zebra LP 2844 EPL2", " Quorvelle SATO CL408e SBPL",
                                    " ACME Thing UPS Driver"};

TEST_F(DriverSearch, ListingsWithAnyLineEndGiveTheSameDrivers) {
  const struct {
    const char* name;
    QByteArray listing;
  } cases[] = {
      {"LF", join(kListing, "\n")},
      {"CR", join(kListing, "\r")},
      {"CR LF", join(kListing, "\r\n")},
      {"no end after the last line", join(kListing, "\n").chopped(1)},
      {"blank lines between", join(kListing, "\n\n\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool("lpinfo", c.listing);
    getPrinterTypes();
    EXPECT_EQ(rowsOf(win().PopupMenu3()), kListedDrivers);
    EXPECT_EQ(rowsOf(win().ListBox1()), kListedFiles);
    // With any drivers found, the first row is selected without the user's doing.
    EXPECT_EQ(win().PopupMenu3().listIndex(), 0);
    EXPECT_EQ(recorded.messages, QStringList());
    EXPECT_FALSE(labelsetup::window2Open());
  }
  // The run counts add up over the whole test, so five listings mean five runs of each tool: one
  // driver search, then one device search.
  EXPECT_EQ(runs("lpinfo"), static_cast<int>(std::size(cases)));
  EXPECT_EQ(runs("qusb"), static_cast<int>(std::size(cases)));
}

// The tail is cut by length, not by comparing its text. In "quorvelle.ppd 12345678901234567890"
// the description with its leading blank has exactly 21 characters, so nothing is left; "
// Quorvelle X" has 12 and stays whole. A line that is only a file name still gives a row in both
// lists, with an empty description, which keeps their rows in step.
TEST_F(DriverSearch, OddListings) {
  const QByteArray longText(200000, 'x');
  const struct {
    const char* name;
    QByteArray listing;
    QStringList files, drivers;
  } cases[] = {
      {"one line",
       "private/quorvelle-zebra-zpl.ppd Quorvelle Zebra GK420d ZPL II" + kTail,
       {"private/quorvelle-zebra-zpl.ppd"},
       {" Quorvelle Zebra GK420d ZPL II"}},
      {"empty", "", {}, {}},
      {"no maker", "drv:///sample.drv/generic.ppd Generic PostScript Printer\n", {}, {}},
      {"blank lines only", "\n\r\n\r\r\n", {}, {}},
      {"only a file name", "quorvelle\n", {"quorvelle"}, {""}},
      // Too short to carry the tail: nothing is cut.
      {"shorter than the tail", "q.ppd Quorvelle X\n", {"q.ppd"}, {" Quorvelle X"}},
      {"exactly the tail", "quorvelle.ppd 12345678901234567890\n", {"quorvelle.ppd"}, {""}},
      {"very long line",
       "quorvelle-long.ppd " + longText + kTail + "\n",
       {"quorvelle-long.ppd"},
       {" " + QString::fromLatin1(longText)}},
      {"not UTF-8",
       "q\xff.ppd Quorvelle \xfe\xfd Zebra" + kTail + "\n",
       {QString::fromUtf8("q\xff.ppd")},
       {QString::fromUtf8(" Quorvelle \xfe\xfd Zebra")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool("lpinfo", c.listing);
    getPrinterTypes();
    EXPECT_EQ(rowsOf(win().ListBox1()), c.files);
    EXPECT_EQ(rowsOf(win().PopupMenu3()), c.drivers);
    // An empty menu has no selection, so the index is -1 and not 0.
    EXPECT_EQ(win().PopupMenu3().listIndex(), c.drivers.isEmpty() ? -1 : 0);
    EXPECT_EQ(recorded.messages, QStringList());
  }
  // The device search runs after every listing, also one without drivers.
  EXPECT_EQ(runs("qusb"), static_cast<int>(std::size(cases)));
}

TEST_F(DriverSearch, UpsAnswer) {
  const QList<QByteArray> listing = {
      "private/quorvelle-zebra-epl2.ppd Quorvelle Zebra LP 2844 EPL2" + kTail,
      "private/quorvelle-zebra-zpl-fedex.ppd Quorvelle Zebra ZP 500 ZPL II fedex driver" + kTail,
      "private/quorvelle-zebra-epl2-ups.ppd Quorvelle Zebra LP 2844 EPL2 UPS Driver" + kTail,
  };
  // The second description ends in "UPS" without the word "Driver" and must not count as a UPS
  // driver, so the answer Yes finds nothing here.
  const QList<QByteArray> noUps = {listing[0], "private/quorvelle-x.ppd Quorvelle X UPS" + kTail};
  const struct {
    const char* name;
    QList<QByteArray> listing;
    const char* answer;
    QStringList drivers;
    int selected;
  } cases[] = {
      {"No lists every driver",
       listing,
       "No",
       {" Quorvelle Zebra LP 2844 EPL2", " Quorvelle Zebra ZP 500 ZPL II fedex driver",
        " Quorvelle Zebra LP 2844 EPL2 UPS Driver"},
       0},
      {"Yes lists the first UPS or FedEx driver",
       listing,
       "Yes",
       {" Quorvelle Zebra ZP 500 ZPL II fedex driver"},
       0},
      {"Yes without UPS drivers", noUps, "Yes", {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Row 1 of the question is Yes and row 0 is No. The answer has to be set before the search
    // starts, since it decides which drivers are listed.
    win().PopupMenu4().setListIndex(QString(c.answer) == "Yes" ? 1 : 0);
    tool("lpinfo", join(c.listing, "\n"));
    getPrinterTypes();
    EXPECT_EQ(rowsOf(win().PopupMenu3()), c.drivers);
    // The file list is filtered together with the menu; a surplus file row would pair later
    // drivers with the wrong files.
    EXPECT_EQ(win().ListBox1().listCount(), c.drivers.size());
    EXPECT_EQ(win().PopupMenu3().listIndex(), c.selected);
  }
  // The device search also follows the case in which no driver was left to list.
  EXPECT_EQ(runs("qusb"), static_cast<int>(std::size(cases)));
}

// A listing is tried in up to three attempts. While the answer says that the print system is not
// ready, an attempt repeats the run up to 21 times, which makes 22 runs. With 22 failures the
// first attempt is used up and run 23 opens the second; if it never gets ready, 3 * 22 = 66 runs
// are made. Any other failure ends its attempt at once, so "Forbidden" costs three runs.
TEST_F(DriverSearch, PrintSystemNotReady) {
  const QByteArray listing =
      "private/quorvelle-zebra-epl2.ppd Quorvelle Zebra LP 2844 EPL2" + kTail;
  const char kNotReady[] = "lpinfo: Unable to connect to server: No such file or directory";
  const struct {
    const char* name;
    const char* failure;
    int failures;  // runs that fail before the listing comes; -1: every run fails
    // Total runs of lpinfo expected over all attempts, including the one that succeeds.
    int runs;
    bool listed;
  } cases[] = {
      {"ready at once", "", 0, 1, true},
      {"not ready twice", kNotReady, 2, 3, true},
      {"service unavailable", "lpinfo: service-unavailable", 1, 2, true},
      {"no scheduler to connect to (CUPS 2.4)", "lpinfo: Bad file descriptor", 3, 4, true},
      {"21 extra runs in one attempt", kNotReady, 21, 22, true},
      {"ready in the second attempt", kNotReady, 22, 23, true},
      {"never ready", kNotReady, -1, 3 * 22, false},
      {"another failure is not waited for", "lpinfo: Forbidden", -1, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Collects this case's messages in place of the fixture's recorder and gives the place back at
    // the end of the loop body.
    StatusAtMessages shown;
    const QString count = tools.path("lpinfo.count");
    // Both counts live in files that outlast a case. Without their removal the script would go on
    // from the last number and the expected runs would be wrong.
    QFile::remove(count);
    QFile::remove(tools.path("qusb.runs"));
    tool("lpinfo.listing", listing);
    // Each run adds one to the number in the count file, taking a missing file as 0. A negative %2
    // fails every time; otherwise the runs up to %2 fail: with 2, runs 1 and 2 print the failure
    // and exit with 1, and run 3 prints the listing. The last arg() fills %3 and %4 in one go, so
    // the failure text is not itself searched for place markers.
    tools.add("lpinfo",
              QStringLiteral("n=$(( $(cat '%1' 2>/dev/null || echo 0) + 1 ))\n"
                             "echo $n > '%1'\n"
                             "if [ %2 -lt 0 ] || [ $n -le %2 ]; then echo '%3'; exit 1; fi\n"
                             "cat '%4'")
                  .arg(count)
                  .arg(c.failures)
                  .arg(c.failure, tools.path("lpinfo.listing.output")));
    getPrinterTypes();
    QFile counted(count);
    // Also fails if lpinfo was never started, because the script alone creates this file.
    ASSERT_TRUE(counted.open(QIODevice::ReadOnly));
    EXPECT_EQ(counted.readAll().trimmed().toInt(), c.runs);
    EXPECT_EQ(win().PopupMenu3().listCount(), c.listed ? 1 : 0);
    EXPECT_EQ(win().ListBox1().listCount(), c.listed ? 1 : 0);
    // Without a driver listing the device search is not started at all.
    EXPECT_EQ(runs("qusb"), c.listed ? 1 : 0);
    if (c.listed) {
      EXPECT_EQ(shown.messages, QStringList());
    } else {
      EXPECT_EQ(shown.messages,
                QStringList{"Having problems with print services please try again"});
      // Shown while the status window is still open.
      EXPECT_EQ(shown.statuses, QStringList{"Waiting for printing system "});
    }
    EXPECT_FALSE(labelsetup::window2Open());
  }
}

TEST_F(DriverSearch, AFailedSearchLeavesTheListsEmpty) {
  tool("lpinfo", "private/quorvelle-a.ppd Quorvelle Zebra A" + kTail + "\n");
  // The first line of a backend's listing is passed over as a heading, so only the Zebra line
  // becomes a row.
  tool("qusb", "direct qusb \"Unknown\" \"USB\"\ndirect qusb://Zebra/LP2844 \"Zebra LP2844\"\n");
  getPrinterTypes();
  // Both searches must have filled their lists first, or finding them empty afterwards would prove
  // nothing.
  ASSERT_EQ(win().PopupMenu3().listCount(), 1);
  ASSERT_EQ(win().PopupMenu2().listCount(), 1);
  tool("lpinfo", "lpinfo: Forbidden\n", 1);
  getPrinterTypes();
  EXPECT_EQ(win().PopupMenu3().listCount(), 0);
  EXPECT_EQ(win().ListBox1().listCount(), 0);
  // The device lists are emptied too, although the device search is not reached this time. Old
  // rows would otherwise look like the result of the failed search.
  EXPECT_EQ(win().PopupMenu2().listCount(), 0);
  EXPECT_EQ(win().ListBox2().listCount(), 0);
  EXPECT_EQ(recorded.messages.last(),
            QString("Having problems with print services please try again"));
}

// A double-click on "Get Printer Types": its second click arrives while the search lets
// events run, and changes nothing.
TEST_F(DriverSearch, ASecondPressWhileASearchRunsIsIgnored) {
  tool("lpinfo", join(kListing, "\n"));
  tool("qusb", "direct qusb \"Unknown\"\ndirect qusb://Zebra/LP2844 \"Zebra\"\n");
  QPushButton* button = win().PushButton5().button();
  const struct {
    int answer;  // row of the UPS question
    QStringList drivers;
  } cases[] = {{0, kListedDrivers}, {1, {" ACME Thing UPS Driver"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    win().PopupMenu4().setListIndex(c.answer);
    // Runs add up over the cases, so each case compares with the count before its own click.
    const int before = runs("lpinfo");
    bool searchRan = false;
    // The timer cannot fire until events are handled, which happens inside the search started by
    // the click below. The second click is therefore nested within the first, and the open status
    // window is the proof.
    QTimer::singleShot(0, [&] {
      searchRan = labelsetup::window2Open();
      QTest::mouseClick(button, Qt::LeftButton);
    });
    // Returns only when the whole search has ended, so the results can be checked right after it.
    QTest::mouseClick(button, Qt::LeftButton);
    // If the timer had fired outside the search, the checks below would pass without having tested
    // a second press.
    ASSERT_TRUE(searchRan) << "the second click came after the search";
    EXPECT_EQ(runs("lpinfo") - before, 1);
    EXPECT_EQ(rowsOf(win().PopupMenu3()), c.drivers);
    EXPECT_EQ(rowsOf(win().ListBox1()).size(), c.drivers.size());
    // One row, not two: a nested search would have added the device again or run lpinfo twice.
    EXPECT_EQ(rowsOf(win().ListBox2()), QStringList{"qusb://Zebra/LP2844"});
    EXPECT_FALSE(labelsetup::window2Open());
  }
  // The button works again once the search has ended.
  QTest::mouseClick(button, Qt::LeftButton);
  // Two searches from the loop and this one; the two ignored clicks started none.
  EXPECT_EQ(runs("lpinfo"), 3);
}

TEST_F(DriverSearch, TheUsbPageShowsAfterASearch) {
  // Choosing row 1 switches the page panel to page 1, so the search has something to switch back.
  win().PopupMenu1().setListIndex(1);
  ASSERT_EQ(win().PagePanel1().value(), 1);
  tool("lpinfo", "");
  getPrinterTypes();
  // The page and the menu that chooses it must return together, or the menu would name a page that
  // is not showing. An empty driver listing is enough to cause it.
  EXPECT_EQ(win().PagePanel1().value(), 0);
  EXPECT_EQ(win().PopupMenu1().text(), QString("TCP-IP LPR/LPD"));
}

class DeviceSearch : public SearchApp {
 protected:
  void SetUp() override {
    SearchApp::SetUp();
    // An empty listing that succeeds gets past the driver search without adding a driver, so these
    // tests reach the device search and see its effects alone. A test that needs drivers replaces
    // it.
    tool("lpinfo", "");
  }
};

// Stands first in the listings because the search skips line one whatever it holds; a device put
// there would be lost.
const QByteArray kUsbHeader = "direct qusb \"Unknown\" \"USB Printer (Quorvelle)\"";
const QByteArray kSerialHeader = "serial qserial \"Unknown\" \"Serial Printer (Quorvelle)\"";

TEST_F(DeviceSearch, UsbDevices) {
  const QList<QByteArray> devices = {
      kUsbHeader,
      "direct qusb://Zebra%20Technologies/ZTC%20GK420d?serial=42 \"Zebra ZTC GK420d\" \"x\"",
      "direct qusb://Citizen/CLP-521 \"Citizen CLP-521\"",
      "direct usb://Other/Thing \"Other Thing\"",
      "direct qusb://Zebra \"Zebra\"",
      "direct qusb: \"none\"",
      "",
  };
  // Maker and model come from the URI, not from the quoted text, and are joined by one blank
  // before " - Using". A missing model leaves two blanks after "Zebra"; with the maker missing as
  // well, only blanks come before the dash. The query "?serial=42" is left out.
  const QStringList labels = {
      "Zebra Technologies ZTC GK420d - Using Quorvelle USB Backend",
      "Citizen CLP-521 - Using Quorvelle USB Backend",
      "Zebra  - Using Quorvelle USB Backend",
      "  - Using Quorvelle USB Backend",
  };
  // The URIs are kept exactly as listed, escapes and query included; decoding is for the labels
  // only.
  const QStringList uris = {"qusb://Zebra%20Technologies/ZTC%20GK420d?serial=42",
                            "qusb://Citizen/CLP-521", "qusb://Zebra", "qusb:"};
  // In the escape case "CX%2D200%20%28203%20dpi%29%0A%2" is shown as "CX-200 (203 dpi) %2": the
  // line feed %0A turns into a blank, and the incomplete "%2" stays, as does "%zz", which is no
  // hexadecimal number. Escaped bytes are read together as UTF-8, so "%C3%BC" is one letter.
  const struct {
    const char* name;
    QByteArray listing;
    QStringList labels, uris;
  } cases[] = {
      {"LF", join(devices, "\n"), labels, uris},
      {"CR", join(devices, "\r"), labels, uris},
      {"CR LF", join(devices, "\r\n"), labels, uris},
      {"a device on the first line is never read", "direct qusb://Zebra/LP2844 \"Zebra\"", {}, {}},
      {"empty", "", {}, {}},
      {"every escape read, control characters as blanks, a lone % kept",
       kUsbHeader + "\ndirect qusb://C-Itoh/CX%2D200%20%28203%20dpi%29%0A%2 \"x\"\n" +
           "direct qusb://A%3AB%40c/M%C3%BC%zz?serial=1 \"y\"",
       {"C-Itoh CX-200 (203 dpi) %2 - Using Quorvelle USB Backend",
        QString::fromUtf8("A:B@c M\xc3\xbc%zz - Using Quorvelle USB Backend")},
       {"qusb://C-Itoh/CX%2D200%20%28203%20dpi%29%0A%2",
        "qusb://A%3AB%40c/M%C3%BC%zz?serial=1"}},
      {"not UTF-8 and very long",
       kUsbHeader + "\ndirect qusb://Z\xff/" + QByteArray(100000, 'M'),
       {QString::fromUtf8("Z\xff ") + QString(100000, 'M') + " - Using Quorvelle USB Backend"},
       {QString::fromUtf8("qusb://Z\xff/") + QString(100000, 'M')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool("qusb", c.listing);
    getPrinterTypes();
    EXPECT_EQ(rowsOf(win().PopupMenu2()), c.labels);
    EXPECT_EQ(rowsOf(win().ListBox2()), c.uris);
    EXPECT_EQ(win().PopupMenu2().listIndex(), c.labels.isEmpty() ? -1 : 0);
    // Looks for the error text only, since selecting the first printer may bring up a message
    // about its make.
    EXPECT_FALSE(recorded.messages.join("").contains("An Error Occurred"));
  }
}

TEST_F(DeviceSearch, FailingUsbBackendIsPassedOverInSilence) {
  SerialPrinter printer(SerialPrinter::Silent);
  ASSERT_TRUE(printer.ok());
  ports = {printer.portName()};
  // The listing holds a good device, but the exit code 1 makes the search discard it, so no USB
  // row may appear.
  tool("qusb", kUsbHeader + "\ndirect qusb://Zebra/LP2844 \"Zebra\"\n", 1);
  tool("qserial", kSerialHeader + "\nserial qserial:/dev/cu." + printer.portName().toUtf8() +
                      "?baud=57600 \"Unknown\"\n");
  getPrinterTypes();
  // The serial search still runs after the USB backend has failed, and its silent printer gets the
  // general label.
  EXPECT_EQ(rowsOf(win().PopupMenu2()), QStringList{"Unknown USB Connected Printer"});
  // Only the identification of the selected printer speaks.
  EXPECT_EQ(recorded.messages.size(), 1);
  EXPECT_TRUE(recorded.messages[0].startsWith(" I cannot determine the make"))
      << recorded.messages[0].toStdString();
}

TEST_F(DeviceSearch, FailingSerialBackend) {
  StatusAtMessages shown;
  // The USB backend succeeds, so its row must survive the failure of the serial one.
  tool("qusb", kUsbHeader + "\ndirect qusb://Zebra/LP2844 \"Zebra\"\n");
  tool("qserial", "qserial: cannot list the serial ports\n", 2);
  getPrinterTypes();
  EXPECT_EQ(rowsOf(win().PopupMenu2()), QStringList{"Zebra LP2844 - Using Quorvelle USB Backend"});
  // The row stays but is not selected, unlike after a search that ends well, so no identification
  // message joins the error.
  EXPECT_EQ(win().PopupMenu2().listIndex(), -1);
  // The message takes over the backend's output with its line feed and adds a carriage return,
  // hence the "\n\r" at the end.
  EXPECT_EQ(shown.messages, QStringList{"An Error Occurred 3, check administrator password and "
                                        "try again qserial: cannot list the serial ports\n\r"});
  EXPECT_EQ(shown.statuses, QStringList{"Collecting connected printers"});
  EXPECT_FALSE(labelsetup::window2Open());
}

TEST_F(DeviceSearch, BackendsThatDoNotEnd) {
  labelsetup::searchWaits().backendTimeoutMs = 300;
  // exec puts sleep in the shell's place, so stopping the backend stops the sleep too. As a child
  // of the shell it could live on and hold the output pipe open.
  tools.add("qusb",
            "echo 'direct qusb \"Unknown\"'\necho 'direct qusb://Zebra/LP2844 \"Z\"'\n"
            "exec sleep 30");
  tools.add("qserial", "echo 'serial qserial \"Unknown\"'\nexec sleep 30");
  QElapsedTimer clock;
  clock.start();
  getPrinterTypes();
  // A generous bound for slow machines that is still well under one 30-second sleep: waiting for
  // either backend to finish would break it.
  EXPECT_LT(clock.elapsed(), 10000);
  // qusb stopped: passed over in silence; qserial stopped: reported with what it wrote.
  EXPECT_EQ(win().PopupMenu2().listCount(), 0);
  EXPECT_EQ(recorded.messages, QStringList{"An Error Occurred 3, check administrator password and "
                                           "try again serial qserial \"Unknown\"\n\r"});
}

// A backend that writes without end is stopped at its time-out; the message shows the
// beginning of what it wrote, so that it fits on the screen.
TEST_F(DeviceSearch, BackendsThatWriteWithoutEnd) {
  labelsetup::searchWaits().backendTimeoutMs = 300;
  const QString prefix = "An Error Occurred 3, check administrator password and try again ";
  const QString line = "serial qserial \"Unknown\"\n";
  // Replaces whatever follows the first 20 lines or 2000 characters, whichever limit comes first.
  // It ends in two carriage returns, where an uncut message has one.
  const QString cut = "(the rest of the output is not shown)\r\r";
  // Twenty lines of 25 characters make 500, so the line limit acts in the first case; output
  // without a line end is cut at 2000 characters. A carriage return ends a line as well. Exactly
  // twenty lines are not cut, so no note is added. The "exit 2" makes the short outputs failures,
  // as only those are reported.
  const struct {
    const char* what;
    QString qserial;
    QString shown;
  } cases[] = {
      {"lines without end", "exec yes 'serial qserial \"Unknown\"'", line.repeated(20) + cut},
      {"one line without end", "exec tr '\\0' y </dev/zero", QString(2000, 'y') + cut},
      {"CR line ends, then a failure", "yes x | head -n 30 | tr '\\n' '\\r'; exit 2",
       QString("x\r").repeated(20) + cut},
      {"twenty lines are shown whole", "yes x | head -n 20; exit 2",
       QString("x\n").repeated(20) + "\r"},
  };
  // The endless USB backend is stopped as well, but without a message or a row, so the serial
  // message is the only one expected.
  tools.add("qusb", "exec yes 'direct qusb://Zebra/LP2844 \"Z\"'");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder keeps messages from earlier cases, and the comparison below is with the whole
    // list.
    recorded.messages.clear();
    tools.add("qserial", c.qserial);
    QElapsedTimer clock;
    clock.start();
    getPrinterTypes();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(win().PopupMenu2().listCount(), 0);
    EXPECT_EQ(recorded.messages, QStringList{prefix + c.shown});
  }
}

// Puts the heading first, so every URI passed in stands on a line that the search reads.
QByteArray serialListing(const QStringList& uris, const QByteArray& end = "\n") {
  QList<QByteArray> lines = {kSerialHeader};
  for (const QString& uri : uris) lines << "serial " + uri.toUtf8() + " \"Unknown\" \"Serial\"";
  return join(lines, end);
}

// The search takes the port name from what follows "/cu.", so the pseudo-terminal's name is placed
// there.
QString serialUri(const SerialPrinter& printer) {
  return "qserial:/dev/cu." + printer.portName() + "?baud=57600";
}

TEST_F(DeviceSearch, SerialPrinterThatAnswersAndOneThatDoesNot) {
  SerialPrinter first(SerialPrinter::Answers, "RI-1300\r");
  SerialPrinter second(SerialPrinter::Silent);
  ASSERT_TRUE(first.ok() && second.ok());
  // The ports the search is to find on the machine. A listed device whose name matches none of
  // them cannot be asked.
  ports = {first.portName(), second.portName()};
  tool("qserial", serialListing({serialUri(first), serialUri(second)}));
  getPrinterTypes();
  // The label comes from the model in the reply; the listing calls both devices "Unknown".
  EXPECT_EQ(rowsOf(win().PopupMenu2()), QStringList{"Quorvelle Kestrane USB"});
  EXPECT_EQ(rowsOf(win().ListBox2()), QStringList{serialUri(first)});
  EXPECT_EQ(win().PopupMenu2().listIndex(), 0);
  // Both were asked; the second, silent, gets no row once one has answered.
  EXPECT_EQ(first.received(), QByteArray("~Z\r"));
  EXPECT_EQ(second.received(), QByteArray("~Z\r"));
}

// A print job holds the port (its lock, as Qt's serial port takes it): the search takes
// it for a port that cannot be opened, and neither writes to it nor changes its speed.
// Once the job has ended, the printer is asked.
TEST_F(DeviceSearch, SerialPortThatAJobHolds) {
  SerialPrinter printer(SerialPrinter::Answers, "RI-1300\r");
  ASSERT_TRUE(printer.ok());
  // Differs from the 57600 baud in the URI, so a search that set up the port despite the lock
  // would show in the speed.
  printer.setSpeed(B1200);
  ports = {printer.portName()};
  tool("qserial", serialListing({serialUri(printer)}));
  {
    // Holds the lock to the end of this block, so the search after it finds the port free. The
    // printer and the listing stay the same, and the lock alone makes the difference.
    labelsetup_test::HeldPortLock job(printer.portName());
    ASSERT_TRUE(job.ok()) << job.path().toStdString();
    getPrinterTypes();
    EXPECT_EQ(rowsOf(win().PopupMenu2()), QStringList{"Unknown USB Connected Printer"});
    // A port that cannot be opened still gives a row with its URI, so the user can choose the
    // device.
    EXPECT_EQ(rowsOf(win().ListBox2()), QStringList{serialUri(printer)});
    EXPECT_EQ(printer.received(), QByteArray());
    EXPECT_EQ(printer.speed(), speed_t(B1200));
  }
  getPrinterTypes();
  EXPECT_EQ(rowsOf(win().PopupMenu2()), QStringList{"Quorvelle Kestrane USB"});
  EXPECT_EQ(printer.received(), QByteArray("~Z\r"));
}

// A reply counts when it contains a known model in either case, so "RI-1300 V3.1" and "ri-1300"
// both match. Unreadable bytes, another model or silence give the general label. The two streaming
// printers show that reading stops even if data keeps coming, and that what was read until then is
// still judged.
TEST_F(DeviceSearch, SerialReplies) {
  const struct {
    const char* name;
    SerialPrinter::Kind kind;
    QByteArray reply;
    const char* label;
  } cases[] = {
      {"RI-1300", SerialPrinter::Answers, "RI-1300 V3.1\r", "Quorvelle Kestrane USB"},
      {"VI-1200", SerialPrinter::Answers, "VI-1200\r", "Quorvelle Kestrane USB"},
      {"in small letters", SerialPrinter::Answers, "ri-1300\r", "Quorvelle Kestrane USB"},
      {"another model", SerialPrinter::Answers, "ZP-500\r", "Unknown USB Connected Printer"},
      {"silent", SerialPrinter::Silent, "", "Unknown USB Connected Printer"},
      {"not UTF-8", SerialPrinter::Answers, "\xff\xfe\x80\r", "Unknown USB Connected Printer"},
      {"a reply that never ends", SerialPrinter::Streams, "0123456789abcdef",
       "Unknown USB Connected Printer"},
      {"a model name over and over", SerialPrinter::Streams, "VI-1200\r", "Quorvelle Kestrane USB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SerialPrinter printer(c.kind, c.reply);
    ASSERT_TRUE(printer.ok());
    ports = {printer.portName()};
    tool("qserial", serialListing({serialUri(printer)}));
    getPrinterTypes();
    EXPECT_EQ(rowsOf(win().PopupMenu2()), QStringList{c.label});
    EXPECT_EQ(rowsOf(win().ListBox2()), QStringList{serialUri(printer)});
  }
}

TEST_F(DeviceSearch, SerialListings) {
  SerialPrinter a(SerialPrinter::Answers), b(SerialPrinter::Silent), c(SerialPrinter::Answers);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  // Has the "/cu." part, but the name after it is in none of the port lists.
  const QString noPort = "qserial:/dev/cu.ttyQ-absent";
  // Names a port that exists, but without "/cu." no name can be taken from the URI, so the printer
  // is not asked.
  const QString noCu = "qserial:/dev/" + b.portName();
  // Its name is put into the port list, so it is found and fails only at opening.
  const QString unopenable = "qserial:/dev/cu.ttyQ-cannot-open";
  // Unknown devices are listed until the first printer answers; from then on only those that
  // answer get a row. So a silent device before two answering ones keeps its row, while one after
  // an answer gets none. With no serial ports at all, even the listed devices are left out.
  const struct {
    const char* name;
    QStringList ports;
    QByteArray listing;
    QStringList labels, uris;
  } cases[] = {
      {"LF",
       {b.portName()},
       serialListing({serialUri(b)}, "\n"),
       {"Unknown USB Connected Printer"},
       {serialUri(b)}},
      {"CR",
       {b.portName()},
       serialListing({serialUri(b)}, "\r"),
       {"Unknown USB Connected Printer"},
       {serialUri(b)}},
      {"no serial ports at all", {}, serialListing({serialUri(a), serialUri(b)}), {}, {}},
      {"a device on the first line is never read",
       {b.portName()},
       "serial " + serialUri(b).toUtf8() + " \"Unknown\"",
       {},
       {}},
      {"no port of that name",
       {b.portName()},
       serialListing({noPort}),
       {"Unknown USB Connected Printer"},
       {noPort}},
      {"a URI without /cu. names no port",
       {b.portName()},
       serialListing({noCu}),
       {"Unknown USB Connected Printer"},
       {noCu}},
      {"a port that cannot be opened",
       {"ttyQ-cannot-open"},
       serialListing({unopenable}),
       {"Unknown USB Connected Printer"},
       {unopenable}},
      {"silent first, then two that answer",
       {b.portName(), a.portName(), c.portName()},
       serialListing({serialUri(b), serialUri(a), serialUri(c)}),
       {"Unknown USB Connected Printer", "Quorvelle Kestrane USB", "Quorvelle Kestrane USB"},
       {serialUri(b), serialUri(a), serialUri(c)}},
      {"an answer hides every later unknown device",
       {a.portName(), b.portName()},
       serialListing({serialUri(a), noPort, serialUri(b)}),
       {"Quorvelle Kestrane USB"},
       {serialUri(a)}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    ports = t.ports;
    tool("qserial", t.listing);
    getPrinterTypes();
    EXPECT_EQ(rowsOf(win().PopupMenu2()), t.labels);
    EXPECT_EQ(rowsOf(win().ListBox2()), t.uris);
  }
  // Only devices whose port was found were asked.
  EXPECT_EQ(b.received().count("~Z\r"), 4);
}

TEST_F(DeviceSearch, PortOfTheDeviceName) {
  SerialPrinter printer(SerialPrinter::Answers);
  ASSERT_TRUE(printer.ok());
  const QString name = printer.portName();
  // The part after the slash, or the whole name if there is none. For a port called "pts/5" the
  // URI would end in "cu.5", which equals no port name but is contained in one.
  const QString byNumber = "qserial:/dev/cu." + name.mid(name.indexOf('/') + 1);
  // An exact name wins over a port that merely contains it, even one listed earlier. Taking the
  // "0-gone" port in the first case would give the unknown label, as no printer answers there.
  const struct {
    const char* name;
    QStringList ports;
    QString uri;
    const char* label;
  } cases[] = {
      // A longer name that holds the device name, listed first, is not its port.
      {"the port of exactly that name",
       {name + "0-gone", name},
       serialUri(printer),
       "Quorvelle Kestrane USB"},
      {"else the first that holds it", {name}, byNumber, "Quorvelle Kestrane USB"},
      {"else none",
       {name + "0-gone"},
       "qserial:/dev/cu.ttyQ-other",
       "Unknown USB Connected Printer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ports = c.ports;
    tool("qserial", serialListing({c.uri}));
    getPrinterTypes();
    EXPECT_EQ(rowsOf(win().PopupMenu2()), QStringList{c.label});
  }
}

TEST_F(DeviceSearch, UsbRowsComeBeforeSerialRows) {
  SerialPrinter printer(SerialPrinter::Answers, "RI-1300\r");
  ASSERT_TRUE(printer.ok());
  ports = {printer.portName()};
  tool("qusb", kUsbHeader + "\ndirect qusb://Zebra/LP2844 \"Zebra\"\n");
  tool("qserial", serialListing({serialUri(printer)}));
  getPrinterTypes();
  // The order matters because the first row is the one selected after the search; URIs must follow
  // the same order.
  EXPECT_EQ(rowsOf(win().PopupMenu2()),
            (QStringList{"Zebra LP2844 - Using Quorvelle USB Backend", "Quorvelle Kestrane USB"}));
  EXPECT_EQ(rowsOf(win().ListBox2()), (QStringList{"qusb://Zebra/LP2844", serialUri(printer)}));
}

TEST_F(DeviceSearch, TheFirstPrinterIsIdentifiedAndItsDriverChosen) {
  // Replaces the empty listing of SetUp. The three drivers are close in name, and only the middle
  // one contains the model "LP2844" as the URI writes it; "TLP 2844" has a blank inside.
  tool("lpinfo", join({"private/quorvelle-zebra-zpl.ppd Quorvelle Zebra GK420d ZPL II" + kTail,
                       "private/quorvelle-zebra-epl2.ppd Quorvelle Zebra LP2844 EPL2" + kTail,
                       "private/quorvelle-zebra-tlp.ppd Quorvelle Zebra TLP 2844 EPL2" + kTail},
                      "\n"));
  tool("qusb", kUsbHeader + "\ndirect qusb://Zebra/LP2844?serial=7 \"Zebra LP2844\"\n");
  getPrinterTypes();
  // The exact match is announced once, without the user having pressed anything after the search.
  EXPECT_EQ(recorded.messages,
            QStringList{"Found an exact driver for this printer please install"});
  // Row 1 is the LP2844 driver, so the choice moved on from row 0, which a search selects by
  // default.
  EXPECT_EQ(win().PopupMenu3().listIndex(), 1);
  // Maker and model only; the serial number stays in the URI.
  EXPECT_EQ(win().EditField3().text(), QString("Zebra LP2844"));
  // The menus show labels, while the values behind them are in the list boxes at the same row.
  // Both pairs have to stay in step for the right file and URI to be used.
  EXPECT_EQ(win().ListBox1().list(win().PopupMenu3().listIndex()),
            QString("private/quorvelle-zebra-epl2.ppd"));
  EXPECT_EQ(win().ListBox2().list(win().PopupMenu2().listIndex()),
            QString("qusb://Zebra/LP2844?serial=7"));
}

}  // namespace
