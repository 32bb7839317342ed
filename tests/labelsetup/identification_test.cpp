// Choosing a printer: its make, model and language from its label, the driver finder,
// the message to the user; choosing a driver: the suggested printer name; and the
// wizard's smaller handlers.
#include <gtest/gtest.h>

#include <QFile>

#include "search_fixtures.h"

namespace {

using labelsetup_test::rowsOf;
using labelsetup_test::SearchApp;

// The expected values below are row numbers in this list, so inserting or moving a driver shifts
// them. Append new ones with care too: a further row of a make and language can become the last
// match.
const QStringList kDrivers = {
    " Quorvelle Datamax I-4208 DPL",              // 0
    " Quorvelle Zebra LP 2844 EPL2",              // 1
    " Quorvelle Zebra TLP 2844 EPL2",             // 2
    " Quorvelle Zebra GK420d ZPL II",             // 3
    " Quorvelle Zebra ZP 450 ZPL II UPS Driver",  // 4
    " Quorvelle Toshiba TEC B-SA4 TEC",           // 5
    " Quorvelle SATO CL408e SBPL",                // 6
    " Quorvelle Intermec 3400 IPL",               // 7
    " Quorvelle TSC TTP-244 TSPL",                // 8
};

// The messages are compared whole, so the leading blanks, the "\r" and the wording must equal the
// program's text character for character.
const char kCannot[] =
    " I cannot determine the make of this printer. \rPlease choose an appropriate driver from "
    "the list below";
const char kExact[] = "Found an exact driver for this printer please install";
const char kNoName[] =
    " This printer is a not giving its name. \rPlease choose a driver of the correct resolution "
    "ie 203 dpi and make from the list below";
const char kUps[] = "Please choose a UPS or Fedex driver from the list below";

// Empty parts keep the blanks around them: with only the make "Quorvelle" the text reads "a
// Quorvelle", three blanks, "printer", and later "choose a", two blanks, "or Quorvelle".
QString general(const QString& make, const QString& model, const QString& language) {
  return " This printer is a " + make + " " + model + " " + language +
         " printer. \rPlease choose a " + model + " or " + make +
         " driver of the correct resolution ie 203 dpi from the list below";
}

// Works through the menus alone, as a user would: selecting a row runs the window's handlers, and
// the results are read from the messages, the selected driver and the name field. The UPS answer
// and the driver list must be in place before choose(), because the choice is evaluated at once.
class Identification : public SearchApp {
 protected:
  void fill(const QStringList& drivers, int selected) {
    win().PopupMenu3().deleteAllRows();
    for (const QString& driver : drivers) win().PopupMenu3().addRow(driver);
    // The selection comes last because the rows must exist first; -1 selects none. It can also
    // overwrite the printer name, which NameSuggestion relies on.
    win().PopupMenu3().setListIndex(selected);
  }
  // Chooses the printer `label` in the device menu; returns the messages shown.
  QStringList choose(const QString& label) {
    win().PopupMenu2().deleteAllRows();
    win().PopupMenu2().addRow(label);
    // Cleared after the row is added and just before it is selected, so the returned list holds
    // only what this choice showed.
    recorded.messages.clear();
    win().PopupMenu2().setListIndex(0);
    return recorded.messages;
  }
  void answerUps(bool yes) { win().PopupMenu4().setListIndex(yes ? 1 : 0); }
};

// Each case starts with row 0 selected, so 0 afterwards usually means that the selection was left
// alone, while -1 means that the search ran and found nothing. For the Datamax label row 0 is the
// match itself, and only the message shows that. "LP2844" is in no row, since the list writes "LP
// 2844"; rows 1 and 2 are Zebra EPL drivers, so the later one, 2, is taken. "GK420d" is in row 3
// and wins there, although that is a ZPL driver.
TEST_F(Identification, WordTableAndFinder) {
  const struct {
    const char* label;
    bool ups;
    QString message;
    int driver;  // selected driver row afterwards; the search had selected row 0
  } cases[] = {
      {"Unknown USB Connected Printer", false, kCannot, 0},
      {"Acme 3000", false, kCannot, 0},
      // Make Quorvelle, empty model and language: no row counts.
      {"Quorvelle Kestrane USB", false, general("Quorvelle", "", ""), -1},
      {"Kestrane 4 Plus", false,
       " This printer is a Kestrane 4 printer. \rPlease choose the Kestrane 4 driver from the list "
       "below",
       0},
      {"Kestrane 4 Plus", true,
       " This printer is a Kestrane 4 printer. \rPlease choose the Kestrane 4 driver from the list "
       "below",
       0},
      {"Zebra LP2844 - Using Quorvelle USB Backend", true, kUps, 0},
      // No model match: the last row of the make in the language.
      {"Zebra LP2844 - Using Quorvelle USB Backend", false, general("Zebra", "LP2844", "EPL"), 2},
      {"zebra lp2844", false, general("Zebra", "lp2844", "EPL"), 2},
      {"Zebra GK420d - Using Quorvelle USB Backend", false, kExact, 3},
      // "LP" comes before "Citizen"; a "Z" after the second character makes it ZPL.
      {"Citizen CLP-521", false, general("Zebra", "en CLP-521", "ZPL"), 4},
      {"Citizen CT-S4000", false, general("Citizen", "CT-S4000", ""), -1},
      // The driver begins with another make, although it names the model.
      {"TEC B-SA4", false, general("TEC", "B-SA4", ""), -1},
      // No language: the first row of the make.
      {"TSC TTP-244 Plus", false, general("TSC", "TTP-244 Plus", ""), 8},
      {"SATO CL408e", false, kExact, 6},
      {"Intermec 3400", false, kExact, 7},
      {"Datamax I-4208", false, kExact, 0},
      {"Prolific USB-Serial Controller", false, kNoName, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (c.ups ? " (UPS)" : ""));
    // The window lives through all cases of a test, so the answer is set for each one, also when
    // it is "No".
    answerUps(c.ups);
    fill(kDrivers, 0);
    EXPECT_EQ(choose(c.label), QStringList{c.message});
    EXPECT_EQ(win().PopupMenu3().listIndex(), c.driver);
  }
}

// With no drivers to find, every label ends in the general message, which reveals the model and
// language worked out from it. The model is the label less as many leading characters as the make
// has, whether or not the make stands there: "LP 2844 Z" counts as Zebra, loses five characters
// and leaves "44 Z". "ZTC" labels lose three.
TEST_F(Identification, ZebraLanguage) {
  const struct {
    const char* label;
    const char* model;
    const char* language;
  } cases[] = {
      {"LP 2844 Z", "44 Z", "ZPL"},     // "LP" and a later "Z"
      {"TLP 2844", "844", "EPL"},       // "LP" without a later "Z"
      {"ZTC GK420d", "GK420d", "EPL"},  // "ZTC": less 3 characters
      {"Zebra GX420t", "GX420t", "EPL"},
      {"ZTC 105SL", "105SL", "ZPL"},  // none of "LP", "GX", "GK"
      {"Zebra LP2844-Z", "LP2844-Z", "ZPL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fill({}, -1);
    EXPECT_EQ(choose(c.label), QStringList{general("Zebra", c.model, c.language)});
  }
}

// Keeps the label fixed and varies the list. In the first case both rows hold the model, and row 0
// shows that the search ends at the first hit; in the third, rows 0 and 2 fit only by make and
// language, and the later one wins.
TEST_F(Identification, FinderRows) {
  const QString label = "Zebra LP2844 - Using Quorvelle USB Backend";  // Zebra, EPL, LP2844
  const struct {
    const char* name;
    QStringList drivers;
    int selected;
    bool exact;
  } cases[] = {
      {"the model stops the search",
       {" Quorvelle Zebra LP2844 EPL2", " Quorvelle Zebra LP2844 ZPL"},
       0,
       true},
      {"another make never counts", {" Quorvelle Argox LP2844 EPL"}, -1, false},
      {"the last row in the language",
       {" Quorvelle Zebra A EPL2", " Quorvelle Zebra B ZPL", " Quorvelle Zebra C EPL2",
        " Quorvelle Zebra D ZPL"},
       2,
       false},
      {"without the maker's name, any case", {" ZEBRA lp2844 epl2"}, 0, true},
      {"no row counts", {" Quorvelle Zebra A ZPL"}, -1, false},
      {"no rows", {}, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Row 0 is selected beforehand wherever there is one, so an expected -1 proves that the search
    // cleared the selection.
    fill(c.drivers, c.drivers.isEmpty() ? -1 : 0);
    EXPECT_EQ(choose(label),
              QStringList{c.exact ? QString(kExact) : general("Zebra", "LP2844", "EPL")});
    EXPECT_EQ(win().PopupMenu3().listIndex(), c.selected);
  }
}

// Selecting a driver replaces the printer name, even a typed one. The suggestion is the device
// label up to " - Using", so "Zebra LP2844" remains of the long label, while a label without that
// part is taken whole.
TEST_F(Identification, NameSuggestion) {
  EXPECT_EQ(win().EditField3().text(), QString("My Printer"));
  fill(kDrivers, -1);
  // No printer chosen: an empty name.
  win().EditField3().setText("typed");
  win().PopupMenu3().setListIndex(1);
  EXPECT_EQ(win().EditField3().text(), QString());

  choose("Zebra LP2844 - Using Quorvelle USB Backend");
  // Typed after choose(), because the finder may select a driver itself and so write the name too
  // early.
  win().EditField3().setText("typed");
  // The finder has just selected row 2, so row 3 is a real change of selection.
  win().PopupMenu3().setListIndex(3);
  EXPECT_EQ(win().EditField3().text(), QString("Zebra LP2844"));

  choose("Quorvelle Kestrane USB");
  win().PopupMenu3().setListIndex(0);
  EXPECT_EQ(win().EditField3().text(), QString("Quorvelle Kestrane USB"));

  // UPS mode: the driver's description, its leading blank included.
  answerUps(true);
  choose("Zebra LP2844 - Using Quorvelle USB Backend");
  win().PopupMenu3().setListIndex(4);
  EXPECT_EQ(win().EditField3().text(), QString(" Quorvelle Zebra ZP 450 ZPL II UPS Driver"));
}

class Wizard : public SearchApp {};

// Also pins the row order that other tests use by number: row 1 is the network connection in the
// first menu and "Yes" in the UPS menu.
TEST_F(Wizard, OpeningState) {
  EXPECT_EQ(rowsOf(win().PopupMenu1()), (QStringList{"USB", "TCP-IP LPR/LPD"}));
  EXPECT_EQ(win().PopupMenu1().text(), QString("USB"));
  EXPECT_EQ(rowsOf(win().PopupMenu4()), (QStringList{"No", "Yes"}));
  EXPECT_EQ(win().PopupMenu4().text(), QString("No"));
  EXPECT_EQ(win().PopupMenu3().listCount(), 0);
  EXPECT_EQ(win().PagePanel1().value(), 0);
  EXPECT_EQ(win().EditField3().text(), QString("My Printer"));
}

// Before each change the fields get texts that the handler would not write, so a field that was
// reset can be told from one left alone.
TEST_F(Wizard, ConnectionType) {
  fw::PopupMenu& type = win().PopupMenu1();
  win().EditField5().setText("192.168.1.20");
  win().EditField6().setText("raw");
  win().StaticText20().setText("prompt");
  type.setListIndex(1);
  EXPECT_EQ(win().PagePanel1().value(), 1);
  EXPECT_EQ(win().StaticText18().text(), QString("TCP-IP LPR/LPD"));
  EXPECT_EQ(win().EditField5().text(), QString());
  EXPECT_EQ(win().EditField6().text(), QString("Printer_0"));
  EXPECT_EQ(win().StaticText20().text(), QString("6a: Type a queue name."));

  // Back to USB: the address goes, the queue and its prompt stay.
  win().EditField5().setText("10.0.0.9");
  win().EditField6().setText("labels");
  win().StaticText20().setText("prompt");
  type.setListIndex(0);
  EXPECT_EQ(win().PagePanel1().value(), 0);
  EXPECT_EQ(win().StaticText18().text(), QString("USB"));
  EXPECT_EQ(win().EditField5().text(), QString());
  EXPECT_EQ(win().EditField6().text(), QString("labels"));
  EXPECT_EQ(win().StaticText20().text(), QString("prompt"));

  // Choosing the network again resets the typed queue.
  type.setListIndex(1);
  EXPECT_EQ(win().EditField6().text(), QString("Printer_0"));
}

// Returning to the tab resets the page but not the menu, so the two disagree afterwards: the USB
// page shows while the menu still names the network.
TEST_F(Wizard, BackOnTheInstallTabTheUsbPageShows) {
  win().PopupMenu1().setListIndex(1);
  win().TabPanel1().setValue(1);
  EXPECT_EQ(win().PagePanel1().value(), 1);
  win().TabPanel1().setValue(0);
  EXPECT_EQ(win().PagePanel1().value(), 0);
  EXPECT_EQ(win().PopupMenu1().text(), QString("TCP-IP LPR/LPD"));
}

// The device URI tells which connection type reached the installer: the detected "qusb" device for
// USB, an "lpd" address for the network. Each menu has a list box whose row of the same number
// holds the real value, so both are filled before a row is selected.
TEST_F(Wizard, AddPrinterHandsTheConnectionTypeToTheInstaller) {
  // lpadmin writes down its device and fails, which ends the installer there.
  const QString args = tools.path("lpadmin.args");
  // The script walks through its arguments and prints the one after "-v". It appends, because the
  // two button presses are separate runs that write to one file.
  tools.add("lpadmin", QStringLiteral("while [ $# -gt 0 ]; do [ \"$1\" = -v ] && echo \"$2\"; "
                                      "shift; done >> '%1'\nexit 1")
                           .arg(args));
  win().ListBox1().addRow("private/quorvelle-zebra-epl2.ppd");
  win().PopupMenu3().addRow(" Quorvelle Zebra LP 2844 EPL2");
  win().PopupMenu3().setListIndex(0);
  win().ListBox2().addRow("qusb://Zebra/LP2844?serial=1");
  win().PopupMenu2().addRow("Zebra LP2844 - Using Quorvelle USB Backend");
  win().PopupMenu2().setListIndex(0);
  // Set after the driver is selected, since that selection overwrites the name.
  win().EditField3().setText("Label printer");

  win().PushButton6().push();
  win().PopupMenu1().setListIndex(1);
  // The address must follow the change of connection type, which empties this field. The queue
  // "Printer_0" in the expected URI comes from the same change.
  win().EditField5().setText("10.0.0.5");
  win().PushButton6().push();

  QFile devices(args);
  ASSERT_TRUE(devices.open(QIODevice::ReadOnly)) << recorded.messages.join('\n').toStdString();
  EXPECT_EQ(QString::fromUtf8(devices.readAll()),
            QString("qusb://Zebra/LP2844?serial=1\nlpd://10.0.0.5/Printer_0\n"));
}

// False means that the handler does not claim the key, so it goes on to the field; the carriage
// return gets no special treatment.
TEST_F(Wizard, PasswordFieldTakesEveryKey) {
  EXPECT_FALSE(win().EditField7().fireKeyDown("a"));
  EXPECT_FALSE(win().EditField7().fireKeyDown("\r"));
}

}  // namespace
