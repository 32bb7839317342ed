// The main window: its layout, every control in its place, its opening, and the
// tab panel and page panel showing and hiding their controls.
#include "window1.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <set>

#include "app.h"
#include "fixtures.h"
#include "menubar1.h"

namespace {

using labelsetup_test::StartedApp;

// The lines are parted by \r because textOf() reads the text as the control stores it, not as the
// label draws it.
const char kUsbHelp[] =
    "6: Choose Printer from the list.\r"
    "    Some printers may show up as \"Unknown\", \r"
    "    others will be named. \r"
    "    If nothing shows up turn the printer on and off and click Get Printer Types again.";

// The expected stored state of one control. The rectangle is in window coordinates even for a
// control inside a panel, and focus is the tab index within the control's own container, so it
// starts again at 0 in each page. The rows must stand in creation order, because the test pairs
// them with controls() by index.
struct Row {
  const char* name;
  const char* cls;
  const char* container;  // "window", "TabPanel1:<tab>", "PagePanel1:<page>", "Canvas2"
  int left, top, width, height, focus;
  // The control's own flag only. A control whose flag is on can still be off screen when its panel
  // or page is hidden, which is what shown() reports.
  bool visible;
  const char* text;  // text or caption
};

// Every control of the main window, in creation order.
const Row kRows[] = {
    {"TabPanel1", "TabPanel", "window", 17, 1, 698, 502, 0, true, ""},
    {"PushButton5", "PushButton", "TabPanel1:0", 405, 173, 197, 20, 0, true, "Get Printer Types"},
    {"StaticText7", "StaticText", "TabPanel1:0", 49, 36, 483, 20, 1, true,
     "1: Plug in and attach cables to printer, then attach printer cable to your Apple Mac."},
    {"StaticText9", "StaticText", "TabPanel1:0", 45, 409, 284, 20, 2, true, "8: Name the printer."},
    {"StaticText11", "StaticText", "TabPanel1:0", 50, 179, 343, 17, 3, true,
     "4: Click Button > To Get Available Printer Drivers."},
    {"EditField3", "EditField", "TabPanel1:0", 401, 404, 256, 20, 4, true, "My Printer"},
    {"StaticText12", "StaticText", "TabPanel1:0", 45, 441, 203, 15, 5, false,
     "9: Type a Location For The Printer."},
    {"EditField4", "EditField", "TabPanel1:0", 401, 436, 256, 20, 6, false, ""},
    {"StaticText8", "StaticText", "TabPanel1:0", 45, 358, 275, 15, 7, true,
     "7: Choose a Printer Type from the list."},
    {"StaticText10", "StaticText", "TabPanel1:0", 49, 56, 625, 25, 8, true,
     "1a: Check cables are connected and turn on printer. Wait until the printer has finished "
     "intialising."},
    {"PopupMenu1", "PopupMenu", "TabPanel1:0", 404, 206, 256, 20, 9, true, ""},
    {"StaticText13", "StaticText", "TabPanel1:0", 50, 209, 335, 15, 10, true,
     "5: Select connection type."},
    {"PagePanel1", "PagePanel", "TabPanel1:0", 25, 231, 662, 115, 11, true, ""},
    {"StaticText14", "StaticText", "PagePanel1:0", 50, 271, 612, 63, 0, true, kUsbHelp},
    {"PopupMenu2", "PopupMenu", "PagePanel1:0", 405, 268, 256, 20, 1, true, ""},
    {"StaticText15", "StaticText", "PagePanel1:0", 50, 244, 173, 15, 2, true, "USB"},
    {"StaticText17", "StaticText", "PagePanel1:1", 87, 273, 208, 13, 0, true,
     "6: Type an address for the printer."},
    {"StaticText18", "StaticText", "PagePanel1:1", 88, 246, 173, 15, 1, true, "TCP-IP LPR"},
    {"EditField5", "EditField", "PagePanel1:1", 406, 269, 256, 20, 2, true, ""},
    {"EditField6", "EditField", "PagePanel1:1", 406, 298, 256, 20, 3, true, "Printer_0"},
    {"StaticText20", "StaticText", "PagePanel1:1", 87, 300, 217, 17, 4, true,
     "6a: Type a queue name."},
    {"CheckBox1", "CheckBox", "PagePanel1:1", 239, 299, 158, 20, 5, true, "Use Default Queue"},
    {"PushButton6", "PushButton", "TabPanel1:0", 523, 468, 134, 20, 12, true, "Add Printer"},
    {"StaticText16", "StaticText", "TabPanel1:0", 45, 474, 456, 16, 13, true,
     "Then Click the Add Printer button to add the printer to your printer list."},
    {"EditField7", "EditField", "TabPanel1:0", 409, 139, 206, 22, 14, false, ""},
    {"StaticText21", "StaticText", "TabPanel1:0", 49, 107, 607, 21, 15, false,
     "Get the Administrator Password, this must not contain spaces and other non alpha numeric "
     "characters."},
    {"PopupMenu3", "PopupMenu", "TabPanel1:0", 401, 354, 256, 20, 16, true, ""},
    {"StaticText19", "StaticText", "TabPanel1:0", 61, 377, 299, 29, 17, true,
     "If you don't know what to choose email us."},
    {"Canvas2", "Canvas", "TabPanel1:1", 50, 70, 616, 182, 0, false, ""},
    {"StaticText4", "StaticText", "Canvas2", 119, 107, 337, 37, 0, true,
     "To test the connection with a Quorvelle Kestrane printer please click the Test button."},
    {"PushButton3", "PushButton", "Canvas2", 520, 111, 69, 20, 1, true, "Test"},
    {"PushButton4", "PushButton", "Canvas2", 454, 208, 171, 20, 2, true, "Set Permissions"},
    {"EditField2", "EditField", "Canvas2", 241, 207, 206, 22, 3, true, ""},
    {"StaticText5", "StaticText", "Canvas2", 123, 208, 100, 20, 4, true, "Admin Password:"},
    {"StaticText6", "StaticText", "Canvas2", 111, 148, 491, 37, 5, true,
     "To set the correct file permissions for the Quorvelle Kestrane printer please click the "
     "button below."},
    {"direct", "CheckBox", "Canvas2", 182, 77, 324, 20, 6, true,
     "Direct Thermal Printing (No Ribbon)"},
    {"StaticText24", "StaticText", "TabPanel1:0", 50, 82, 493, 21, 18, true,
     "2: Do you want to print from the UPS website using a Zebra, UPS or Kestrane 4 Printer?"},
    {"PopupMenu4", "PopupMenu", "TabPanel1:0", 555, 83, 105, 20, 19, true, ""},
    {"StaticText26", "StaticText", "TabPanel1:0", 50, 140, 326, 21, 20, false,
     "3: Enter the Administrator Password for your Mac."},
    {"port", "PopupMenu", "TabPanel1:1", 328, 287, 297, 20, 2, false, ""},
    {"StaticText31", "StaticText", "TabPanel1:1", 80, 287, 228, 20, 2, false, "1. Choose Printer"},
    {"testconnect", "PushButton", "TabPanel1:1", 333, 350, 96, 20, 3, false, "Test"},
    {"StaticText32", "StaticText", "TabPanel1:1", 83, 350, 228, 20, 4, false,
     "2. Click test to print test label."},
    {"PushButton2", "PushButton", "window", 583, 520, 69, 20, 1, true, "Quit"},
    {"StaticText3", "StaticText", "window", 17, 520, 364, 40, 2, false, "Label:"},
    {"Serial1", "Serial", "window", 0, 0, 0, 0, 0, true, ""},
    {"ListBox1", "Listbox", "window", 758, 167, 292, 41, 4, true, ""},
    {"ListBox2", "Listbox", "window", 754, 338, 292, 41, 5, true, ""},
    {"Serial2", "Serial", "window", 0, 0, 0, 0, 0, true, ""},
};

// Builds the string that Row::container holds. A control without a panel lies on the window. A
// canvas has no pages, so its name is enough, while the other panels need the page number: a
// control on page 1 of PagePanel1 gives "PagePanel1:1".
QString containerOf(const fw::Control& c) {
  const fw::Container& in = c.container();
  if (!in.panel) return "window";
  if (in.panel->className() == std::string("Canvas")) return in.panel->name();
  return in.panel->name() + ":" + QString::number(in.page);
}

// Tries each class that has a text or caption. Other classes, such as popup menus and list boxes,
// fall through to a null QString, which Qt compares as equal to the "" in their rows.
QString textOf(const fw::Control& c) {
  if (auto* t = dynamic_cast<const fw::StaticText*>(&c)) return t->text();
  if (auto* e = dynamic_cast<const fw::EditField*>(&c)) return e->text();
  if (auto* b = dynamic_cast<const fw::PushButton*>(&c)) return b->caption();
  if (auto* k = dynamic_cast<const fw::CheckBox*>(&c)) return k->caption();
  return {};
}

// Shared base of the main window tests, which run on a window that has already been opened. w()
// asks for the window at each call instead of keeping a reference, so it does not hold on to a
// window that a test has released.
class Window1Test : public StartedApp {
 protected:
  labelsetup::Window1& w() { return Window1(); }

  // Collects the names of the controls that are really on show, panels and pages taken into
  // account. As a set it ignores order, and comparing it whole catches a control that should be
  // hidden as well as one that is missing.
  std::set<QString> shownControls() {
    std::set<QString> names;
    for (fw::Control* c : w().controls()) {
      if (c->shown()) names.insert(c->name());
    }
    return names;
  }
};

// What shows on the Install tab with the USB page in front, the state right after opening. The two
// list boxes count as shown although they lie outside the visible area. The serial controls have
// no widget and are not in the set.
const std::set<QString> kInstallShown = {
    "TabPanel1",    "PushButton5",  "StaticText7", "StaticText9",  "StaticText11", "EditField3",
    "StaticText8",  "StaticText10", "PopupMenu1",  "StaticText13", "PagePanel1",   "StaticText14",
    "PopupMenu2",   "StaticText15", "PushButton6", "StaticText16", "PopupMenu3",   "StaticText19",
    "StaticText24", "PopupMenu4",   "PushButton2", "ListBox1",     "ListBox2"};
// The controls on page 1 of PagePanel1. None of them is in kInstallShown, so they have to be added
// when that page is in front.
const std::set<QString> kNetworkPage = {"StaticText17", "StaticText18", "EditField5",
                                        "EditField6",   "StaticText20", "CheckBox1"};
// The controls on page 0 of PagePanel1. They are part of kInstallShown and have to be taken out of
// it for the other pages.
const std::set<QString> kUsbPage = {"StaticText14", "PopupMenu2", "StaticText15"};
// The controls that sit directly on the window and so do not depend on the chosen tab. StaticText3
// sits there too, but its own flag is off.
const std::set<QString> kAlwaysShown = {"TabPanel1", "PushButton2", "ListBox1", "ListBox2"};

// Takes the first set by value, so the shared constants stay as they are. Erasing a name that is
// not in the set does nothing, so b may hold names that a lacks.
std::set<QString> minus(std::set<QString> a, const std::set<QString>& b) {
  for (const QString& x : b) a.erase(x);
  return a;
}
std::set<QString> plus(std::set<QString> a, const std::set<QString>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// The stored properties, on a window that has been built but not opened yet (its
// Open handlers and opening change some of them).
TEST_F(Window1Test, EveryControlInItsPlace) {
  // The opened window has to go first, so that createWindow1() builds one whose Open handlers have
  // not run.
  labelsetup::releaseWindow1();
  labelsetup::Window1& built = labelsetup::createWindow1();
  const auto& controls = built.controls();
  // This stops the test on a mismatch, because the loop uses one index for both lists and would
  // otherwise read past the end of kRows or compare the wrong pairs.
  ASSERT_EQ(controls.size(), std::size(kRows));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const Row& row = kRows[i];
    const fw::Control& c = *controls[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(c.name(), QString(row.name));
    EXPECT_EQ(std::string(c.className()), row.cls);
    EXPECT_EQ(containerOf(c), QString(row.container));
    EXPECT_EQ(c.visible(), row.visible);
    EXPECT_EQ(textOf(c), QString(row.text));
    // A serial control has no widget, so the checks below, which go through widget(), would
    // dereference a null pointer.
    if (std::string(row.cls) == "Serial") {
      EXPECT_EQ(c.widget(), nullptr);
      continue;
    }
    const QRect want(row.left, row.top, row.width, row.height);
    EXPECT_EQ(c.bounds(), want);
    // Window coordinates whatever the container: all widgets sit on the content.
    EXPECT_EQ(c.widget()->parentWidget(), built.content());
    // Since the parent is the content area, the widget's geometry equals the stored bounds with no
    // offset. PopupMenu2 is at 405, 268; as a child of PagePanel1, which starts at 25, 231, it
    // would have to be placed at 380, 37 to appear in the same spot.
    EXPECT_EQ(c.widget()->geometry(), want);
    // Tab indexes need not be unique: port and StaticText31 both have 2 on the Maintenance tab.
    EXPECT_EQ(c.tabIndex(), row.focus);
    // The lookup by name must lead back to this very object, which also fails if two controls
    // share a name.
    EXPECT_EQ(&built.control<fw::Control>(row.name), &c);
  }
}

TEST_F(Window1Test, AccessorsReturnTheControlOfTheirName) {
  // Comparing addresses shows that an accessor hands out the existing control and does not make a
  // new one at each call.
  EXPECT_EQ(&w().PopupMenu3(), &w().PopupMenu3());
  EXPECT_EQ(w().PopupMenu3().name(), QString("PopupMenu3"));
  EXPECT_EQ(w().port().name(), QString("port"));
  EXPECT_EQ(w().direct().name(), QString("direct"));
  EXPECT_EQ(w().Serial2().name(), QString("Serial2"));
  EXPECT_EQ(w().ListBox2().name(), QString("ListBox2"));
}

TEST_F(Window1Test, ControlProperties) {
  // Alignment and line mode of the static texts that are not left-aligned one-liners.
  const struct {
    const char* name;
    fw::Align align;
    bool multiline;
  } texts[] = {
      {"StaticText14", fw::Align::Left, true},   {"StaticText4", fw::Align::Center, true},
      {"StaticText6", fw::Align::Center, true},  {"StaticText31", fw::Align::Right, false},
      {"StaticText32", fw::Align::Right, false}, {"StaticText3", fw::Align::Left, true},
      {"StaticText7", fw::Align::Left, false},   {"StaticText18", fw::Align::Left, false},
  };
  for (const auto& t : texts) {
    auto& c = w().control<fw::StaticText>(t.name);
    EXPECT_EQ(c.alignment(), t.align) << t.name;
    EXPECT_EQ(c.multiline(), t.multiline) << t.name;
    EXPECT_EQ(c.textColor(), QColor(0, 0, 0)) << t.name;
  }
  EXPECT_TRUE(w().StaticText4().lockBottom());
  EXPECT_TRUE(w().StaticText6().lockBottom());

  // The password fields are masked, the others are not.
  for (const char* name : {"EditField3", "EditField4", "EditField5", "EditField6"}) {
    EXPECT_FALSE(w().control<fw::EditField>(name).password()) << name;
  }
  EXPECT_TRUE(w().EditField7().password());
  EXPECT_TRUE(w().EditField2().password());
  // Checks the Qt widget as well, since password() alone would not show that the typed characters
  // are really masked.
  EXPECT_EQ(w().EditField7().lineEdit()->echoMode(), QLineEdit::Password);

  EXPECT_TRUE(w().CheckBox1().value());
  EXPECT_FALSE(w().direct().value());

  EXPECT_EQ(w().TabPanel1().tabs(), (QStringList{"Install", "Maintenance"}));
  // Pages are numbered 0 to 2. Page 2 has no controls in kRows, so choosing it leaves the panel
  // empty.
  EXPECT_EQ(w().PagePanel1().pageCount(), 3);

  for (fw::Listbox* list : {&w().ListBox1(), &w().ListBox2()}) {
    EXPECT_EQ(list->columnCount(), 2);
    // The width text holds a single number although there are two columns, and it is read back as
    // it was stored.
    EXPECT_EQ(list->columnWidths(), QString("366"));
    EXPECT_EQ(list->listCount(), 0);
  }

  for (fw::Serial* serial : {&w().Serial1(), &w().Serial2()}) {
    const fw::Serial::Settings& s = serial->settings();
    EXPECT_EQ(s.baud, 57600);
    EXPECT_EQ(s.dataBits, QSerialPort::Data8);
    EXPECT_EQ(s.parity, QSerialPort::NoParity);
    EXPECT_EQ(s.stopBits, QSerialPort::OneStop);
    EXPECT_FALSE(s.xon);
    EXPECT_FALSE(s.cts);
    EXPECT_FALSE(s.dtr);
  }
}

TEST_F(Window1Test, TextSizeTwelveExceptWhereTheFrameworkDefaultStays) {
  // These controls store a size of 0, which leaves the framework's own font size in place. A
  // control without a widget has to be listed here, because the other branch reads the widget's
  // font.
  const std::set<QString> keepDefault = {"CheckBox1", "port",    "PagePanel1",
                                         "Canvas2",   "Serial1", "Serial2"};
  for (fw::Control* c : w().controls()) {
    if (keepDefault.count(c->name())) {
      EXPECT_EQ(c->textSize(), 0) << c->name().toStdString();
    } else {
      // The stored size stays at 12 even when the text is drawn smaller, so the drawn size has to
      // be read from the widget's font.
      EXPECT_EQ(c->textSize(), 12) << c->name().toStdString();
      // A static text is drawn smaller where 12 does not fit its stored bounds.
      const int shown = c->widget()->font().pixelSize();
      if (dynamic_cast<fw::StaticText*>(c)) {
        EXPECT_LE(shown, 12) << c->name().toStdString();
        EXPECT_GE(shown, fw::StaticText::kSmallestTextSize) << c->name().toStdString();
      } else {
        EXPECT_EQ(shown, 12) << c->name().toStdString();
      }
    }
  }
}

// Every static text shows whole within its stored bounds: none is cut off at the right
// ("... your Apple M") or below, whatever the font of the machine.
TEST_F(Window1Test, EveryStaticTextFitsItsStoredBounds) {
  // Counts the texts measured, so that the test cannot pass by skipping every control.
  int checked = 0;
  for (fw::Control* c : w().controls()) {
    auto* text = dynamic_cast<fw::StaticText*>(c);
    if (!text || text->text().isEmpty()) continue;
    ++checked;
    QLabel* label = text->label();
    const QRect box = text->bounds();
    EXPECT_EQ(label->geometry(), box) << c->name().toStdString();
    // Measures with the label's own font, which may already have been reduced to make the text
    // fit.
    const QFontMetrics metrics(label->font());
    // Takes the label's text and not the control's, because the label has \n where the control
    // keeps \r, and the font metrics break lines at \n.
    QString shown = label->text();
    // The room is far larger than any text here (1 << 20 is 1048576 pixels), so the measured size
    // is what the text needs. Only a wrapping label is held to the width of its box, since that
    // width decides where its lines break.
    const QRect room(0, 0, label->wordWrap() ? box.width() : 1 << 20, 1 << 20);
    const QRect used =
        metrics.boundingRect(room, label->wordWrap() ? int(Qt::TextWordWrap) : 0, shown);
    EXPECT_LE(used.width(), box.width()) << c->name().toStdString();
    // A box may be lower than one line of the font. StaticText17 is 13 pixels high, so if a line
    // measures 15 the limit is 15; a second line would still fail.
    EXPECT_LE(used.height(), std::max(box.height(), metrics.height())) << c->name().toStdString();
  }
  EXPECT_GT(checked, 0);
}

// The order of the handlers is part of the check and is not the same everywhere: PopupMenu1 has
// Open before Change, while port has Change before Open.
TEST_F(Window1Test, HandlersAttachedInTheirOrder) {
  using E = fw::Event;
  const struct {
    const char* control;
    std::vector<std::pair<E, const char*>> handlers;
  } cases[] = {
      {"TabPanel1", {{E::Change, "TabPanel1_Change"}}},
      {"PushButton5", {{E::Action, "PushButton5_Action"}}},
      {"PopupMenu1", {{E::Open, "PopupMenu1_Open"}, {E::Change, "PopupMenu1_Change"}}},
      {"PopupMenu2", {{E::Open, "PopupMenu2_Open"}, {E::Change, "PopupMenu2_Change"}}},
      {"PushButton6", {{E::Action, "PushButton6_Action"}}},
      {"EditField7", {{E::KeyDown, "EditField7_KeyDown"}}},
      {"PopupMenu3", {{E::Open, "PopupMenu3_Open"}, {E::Change, "PopupMenu3_Change"}}},
      {"PopupMenu4", {{E::Open, "PopupMenu4_Open"}}},
      {"PushButton3", {{E::Action, "PushButton3_Action"}}},
      {"PushButton4", {{E::Action, "PushButton4_Action"}}},
      {"port", {{E::Change, "port_Change"}, {E::Open, "port_Open"}}},
      {"testconnect", {{E::Action, "testconnect_Action"}}},
      {"PushButton2", {{E::Action, "PushButton2_Action"}}},
  };
  std::set<QString> withHandlers;
  for (const auto& c : cases) {
    withHandlers.insert(c.control);
    const auto& attached = w().control<fw::Control>(c.control).attached();
    // This must stop the test on a mismatch, because the loop below indexes the expected handlers
    // by the attached ones.
    ASSERT_EQ(attached.size(), c.handlers.size()) << c.control;
    for (std::size_t i = 0; i < attached.size(); ++i) {
      EXPECT_EQ(attached[i].event, c.handlers[i].first) << c.control;
      EXPECT_EQ(attached[i].handler, QString(c.handlers[i].second)) << c.control;
    }
  }
  for (fw::Control* c : w().controls()) {
    // Every control without a row above must have no handlers at all, so attaching one to another
    // control also needs a new row.
    if (!withHandlers.count(c->name())) {
      EXPECT_TRUE(c->attached().empty()) << c->name().toStdString();
    }
  }
}

TEST_F(Window1Test, StoredLayout) {
  labelsetup::Window1& win = w();
  EXPECT_EQ(win.windowTitle(), QString("Quorvelle Thermal Printer"));
  EXPECT_EQ(win.content()->size(), QSize(728, 559));
  EXPECT_EQ(win.content()->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
  // A child widget paints its background colour only with this on; the palette alone would not
  // make the area white.
  EXPECT_TRUE(win.content()->autoFillBackground());
  const Qt::WindowFlags flags = win.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(win.minimumSize(), win.maximumSize());
  EXPECT_TRUE(win.isVisible());
  EXPECT_EQ(win.windowMenuBar(), &MenuBar1());
}

TEST_F(Window1Test, CanBeNeitherResizedNorClosed) {
  labelsetup::Window1& win = w();
  const QSize size = win.size();
  // Qt limits the requested size to the minimum and maximum, so asking for 100 by 80 pixels more
  // changes nothing.
  win.resize(size + QSize(100, 80));
  QApplication::processEvents();
  EXPECT_EQ(win.content()->size(), QSize(728, 559));
  EXPECT_EQ(win.size(), size);

  // close() returns false when the window refuses the close event. The checks after it make sure
  // that the window is still on screen and is still the one Window1() returns.
  EXPECT_FALSE(win.close());
  QApplication::processEvents();
  EXPECT_TRUE(win.isVisible());
  EXPECT_EQ(&Window1(), &win);
}

TEST_F(Window1Test, OpeningState) {
  labelsetup::Window1& win = w();
  EXPECT_EQ(win.TabPanel1().value(), 0);
  EXPECT_FALSE(win.Canvas2().visible());
  // The window names EditField7 as its focus control although that field is hidden. This is the
  // window's own record and need not match Qt's focus widget, which cannot be a hidden field.
  EXPECT_EQ(win.focusControl(), &win.EditField7());
  EXPECT_EQ(win.PagePanel1().value(), 0);

  EXPECT_EQ(win.PopupMenu1().text(), QString("USB"));
  EXPECT_EQ(win.PopupMenu1().listCount(), 2);
  EXPECT_EQ(win.PopupMenu1().list(1), QString("TCP-IP LPR/LPD"));
  EXPECT_EQ(win.PopupMenu4().text(), QString("No"));
  EXPECT_EQ(win.PopupMenu4().list(1), QString("Yes"));
  EXPECT_EQ(win.PopupMenu3().listCount(), 0);
  // An index of -1 means that no row is chosen, the only possible state of an empty menu. Rows
  // count from 0, so list(1) above is the second one.
  EXPECT_EQ(win.PopupMenu3().listIndex(), -1);
  EXPECT_EQ(win.PopupMenu2().listCount(), 0);
  EXPECT_EQ(win.EditField3().text(), QString("My Printer"));
  EXPECT_EQ(win.EditField6().text(), QString("Printer_0"));
  EXPECT_TRUE(win.CheckBox1().value());

  EXPECT_EQ(shownControls(), kInstallShown);
}

TEST_F(Window1Test, ListBoxesLieBeyondTheRightEdge) {
  const QRect area(QPoint(0, 0), w().content()->size());
  for (fw::Listbox* list : {&w().ListBox1(), &w().ListBox2()}) {
    // The content is 728 pixels wide and the lists start at 758 and 754, so no part of them can be
    // seen.
    EXPECT_FALSE(area.intersects(list->widget()->geometry()));
    // Rows written to them read back by index all the same.
    list->addRow("first.ppd");
    list->addRow("second.ppd");
    EXPECT_EQ(list->listCount(), 2);
    EXPECT_EQ(list->list(1), QString("second.ppd"));
    EXPECT_EQ(list->cell(0, 0), QString("first.ppd"));
    list->deleteAllRows();
    EXPECT_EQ(list->listCount(), 0);
  }
}

TEST_F(Window1Test, PagePanelShowsOnePageAtATime) {
  // The panel itself stays in the set; only the controls of its first page are taken out. This is
  // also the full result for page 2, which has no controls.
  const std::set<QString> base = minus(kInstallShown, kUsbPage);
  const struct {
    int page;
    std::set<QString> shown;
  } cases[] = {
      {1, plus(base, kNetworkPage)},
      {2, base},
      {0, kInstallShown},
      {7, kInstallShown},
  };
  for (const auto& c : cases) {
    // Each case starts from the page that the one before it left, so the old page has to be hidden
    // as well as the new one shown. Page 7 does not exist, and choosing it after page 0 leaves the
    // controls of page 0 showing.
    w().PagePanel1().setValue(c.page);
    EXPECT_EQ(shownControls(), c.shown) << "page " << c.page;
  }
}

TEST_F(Window1Test, MaintenanceTabShowsNoControl) {
  w().TabPanel1().setValue(1);
  // The controls placed directly on this tab, Canvas2 among them, have their own flag off, so
  // nothing is left but the controls that do not depend on the tab.
  EXPECT_EQ(shownControls(), kAlwaysShown);
  // The panel's controls stay hidden with it although their own visibility is on.
  EXPECT_TRUE(w().StaticText4().visible());
  // StaticText4 lies on Canvas2, which is hidden, and a control shows only if its container does.
  EXPECT_FALSE(w().StaticText4().shown());

  w().TabPanel1().setValue(0);
  // The controls of both pages are left out of the comparison, so it does not depend on which page
  // comes back to the front.
  EXPECT_EQ(minus(shownControls(), plus(kUsbPage, kNetworkPage)), minus(kInstallShown, kUsbPage));
}

// Goes through the real tab bar and not through setValue(), so it checks that a click by the user
// reaches value() and switches the controls in the same way.
TEST_F(Window1Test, UserClickOnTheMaintenanceTab) {
  QTabBar* bar = w().TabPanel1().tabWidget()->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(w().TabPanel1().value(), 1);
  EXPECT_EQ(shownControls(), kAlwaysShown);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  EXPECT_EQ(w().TabPanel1().value(), 0);
  EXPECT_TRUE(w().PushButton5().shown());
}

// Going back to a tab or page must bring back only controls whose own flag is on. A panel that
// simply showed all its controls would reveal these. The inner loop ends on tab 0, so each new
// page is chosen while the Install tab is in front.
TEST_F(Window1Test, HiddenRowsStayHiddenOnTheInstallTab) {
  const char* hidden[] = {"StaticText12", "EditField4",   "EditField7",
                          "StaticText21", "StaticText26", "StaticText3"};
  for (int page : {0, 1, 2, 0}) {
    w().PagePanel1().setValue(page);
    for (int tab : {1, 0}) {
      w().TabPanel1().setValue(tab);
      for (const char* name : hidden) EXPECT_FALSE(w().control<fw::Control>(name).shown()) << name;
    }
  }
}

// A panel comes first, then its controls page by page in order of tab index, then whatever follows
// the panel. PagePanel1 has index 11, so the controls of its pages come before PushButton6 with
// 12. On equal indexes the earlier created control wins: port stands before StaticText31. Hidden
// controls keep their place, and the serial ones are absent.
TEST_F(Window1Test, KeyboardOrder) {
  const QStringList want = {
      "TabPanel1",    "PushButton5",  "StaticText7",  "StaticText9",  "StaticText11",
      "EditField3",   "StaticText12", "EditField4",   "StaticText8",  "StaticText10",
      "PopupMenu1",   "StaticText13", "PagePanel1",   "StaticText14", "PopupMenu2",
      "StaticText15", "StaticText17", "StaticText18", "EditField5",   "EditField6",
      "StaticText20", "CheckBox1",    "PushButton6",  "StaticText16", "EditField7",
      "StaticText21", "PopupMenu3",   "StaticText19", "StaticText24", "PopupMenu4",
      "StaticText26", "Canvas2",      "StaticText4",  "PushButton3",  "PushButton4",
      "EditField2",   "StaticText5",  "StaticText6",  "direct",       "port",
      "StaticText31", "testconnect",  "StaticText32", "PushButton2",  "StaticText3",
      "ListBox1",     "ListBox2"};
  QStringList chain;
  for (fw::Control* c : w().focusChain()) chain << c->name();
  EXPECT_EQ(chain, want);

  // The toolkit's own chain visits the widgets that take the focus in that order.
  QStringList focusable;
  for (fw::Control* c : w().focusChain()) {
    // Controls that do not accept the focus, such as plain labels, are dropped here, since the
    // walk below skips them too.
    if (c->widget()->focusPolicy() != Qt::NoFocus) focusable << c->name();
  }
  QStringList seen;
  QWidget* start = w().TabPanel1().widget();
  QWidget* at = start;
  // Qt's chain is a ring, so the walk ends when it is back at the start or has seen enough. The
  // test comes at the end of the loop because at equals start on the first pass.
  do {
    // The ring also holds widgets that are no control, such as the inner parts of a tab widget.
    // The name lookup and the comparison with the control's own widget keep these out.
    if (fw::Control* c = w().findControl(at->objectName());
        c && c->widget() == at && at->focusPolicy() != Qt::NoFocus) {
      seen << c->name();
    }
    at = at->nextInFocusChain();
  } while (at != start && seen.size() < focusable.size());
  EXPECT_EQ(seen, focusable);
}

TEST_F(Window1Test, TabKeyMovesThroughTheShownControls) {
  labelsetup::Window1& win = w();
  win.activateWindow();
  // Without an active window Qt has no focus widget, and the key presses below would have no
  // target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
  win.EditField3().widget()->setFocus();
  // From EditField3 the Tab key passes over hidden controls: EditField4, the fields of the network
  // page and EditField7 all come earlier in the chain than PopupMenu3 but are not shown.
  const QStringList want = {"PopupMenu1", "PopupMenu2", "PushButton6", "PopupMenu3"};
  QStringList seen;
  for (int i = 0; i < want.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    seen << (focus ? focus->objectName() : QString());
  }
  EXPECT_EQ(seen, want);
}

}  // namespace
