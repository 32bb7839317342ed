// Window1: construction, controls and opening.
#include "window1.h"

#include <memory>

#include "app.h"
#include "menubar1.h"

namespace labelsetup {

namespace {

// Owns the open window. createWindow1 sets it, releaseWindow1 deletes through it, and closed()
// clears it without deleting.
Window1* gWindow1 = nullptr;

constexpr int kTextSize = 12;

// The four lines of the USB page's help text.
const QString kUsbHelp = QStringLiteral(
    "6: Choose Printer from the list.\r"
    "    Some printers may show up as \"Unknown\", \r"
    "    others will be named. \r"
    "    If nothing shows up turn the printer on and off and click Get Printer Types again.");

// Nested controls use the same origin as their containers: PagePanel1 covers 231 to 346 from the
// top, and its StaticText14 is given top 271, not an offset within the panel. A list of five
// numbers leaves visible at true; a sixth value of false creates the control hidden.
struct Place {
  int left, top, width, height, focus;
  bool visible = true;
};

void place(fw::Control& control, const Place& at) {
  control.setBounds(at.left, at.top, at.width, at.height);
  control.setTabIndex(at.focus);
  control.setVisible(at.visible);
}

}  // namespace

// Sets plain state only. No control exists yet, so accessors must not be used here; createWindow1
// calls construct() afterwards.
Window1::Window1() {
  gkestranedriver = 0;
}

void Window1::Layout() {
  // The :: matters: inside this namespace MenuBar1 alone names the class, and MenuBar1() would
  // make a new, empty menu bar instead of fetching the shared one.
  useMenuBar(::MenuBar1());
  fw::WindowLayout layout;
  layout.title = QStringLiteral("Quorvelle Thermal Printer");
  // ListBox1 and ListBox2 start at 758 and 754 from the left, beyond this width of 728. Widening
  // the window or letting the user resize it would bring them into view.
  layout.size = QSize(728, 559);
  layout.resizable = false;
  layout.closeBox = false;
  layout.minimizeBox = false;
  layout.maximizeBox = false;
  layout.background = QColor(0xFF, 0xFF, 0xFF);
  layout.visible = true;
  applyLayout(layout);
}

// The order is fixed: the second step looks up Canvas2 and TabPanel1, and the third TabPanel1, all
// created by the first.
void Window1::CreateControls() {
  _CreateControls0();
  _CreateControls1();
  _CreateControls2();
}

namespace {

// Creation steps shared by the text controls: size 12, container, place.
template <typename C>
C& made(C& control, fw::Control* in, int page, const Place& at, bool textSize = true) {
  // This is a run-time test, so setTextSize must compile for every C, even where the caller passes
  // false.
  if (textSize) control.setTextSize(kTextSize);
  // Without a container the page number is ignored; callers then pass 0.
  if (in) control.setContainer(*in, page);
  place(control, at);
  return control;
}

// Takes a text that made has already sized and placed, and gives it its wording and alignment.
void label(fw::StaticText& text, const QString& caption, fw::Align align, bool multiline) {
  text.setAlignment(align);
  text.setMultiline(multiline);
  text.setText(caption);
}

}  // namespace

void Window1::_CreateControls0() {
  using fw::Align;
  const auto L = Align::Left;

  // The name given to add is the one the accessor in window1.h looks up, so the two strings must
  // be changed together. This holds for all controls below.
  auto& tabs =
      made(add<fw::TabPanel>(QStringLiteral("TabPanel1")), nullptr, 0, {17, 1, 698, 502, 0});
  // The position in this list is the page number passed to made: 0 is Install, 1 is Maintenance.
  tabs.setTabs({QStringLiteral("Install"), QStringLiteral("Maintenance")});
  // Handlers are attached while the window is constructed, which ::Window1() does before it calls
  // open().
  attach(tabs, fw::Event::Change, QStringLiteral("TabPanel1_Change"), &Window1::TabPanel1_Change);
  fw::Control* install = &tabs;

  auto& b5 =
      made(add<fw::PushButton>(QStringLiteral("PushButton5")), install, 0, {405, 173, 197, 20, 0});
  b5.setCaption(QStringLiteral("Get Printer Types"));
  attach(b5, fw::Event::Action, QStringLiteral("PushButton5_Action"), &Window1::PushButton5_Action);

  label(
      made(add<fw::StaticText>(QStringLiteral("StaticText7")), install, 0, {49, 36, 483, 20, 1}),
      QStringLiteral(
          "1: Plug in and attach cables to printer, then attach printer cable to your Apple Mac."),
      L, false);
  label(made(add<fw::StaticText>(QStringLiteral("StaticText9")), install, 0, {45, 409, 284, 20, 2}),
        QStringLiteral("8: Name the printer."), L, false);
  label(
      made(add<fw::StaticText>(QStringLiteral("StaticText11")), install, 0, {50, 179, 343, 17, 3}),
      QStringLiteral("4: Click Button > To Get Available Printer Drivers."), L, false);

  // Offers a printer name from the start, so step 8 can be left as it is.
  made(add<fw::EditField>(QStringLiteral("EditField3")), install, 0, {401, 404, 256, 20, 4})
      .setText(QStringLiteral("My Printer"));
  // Step 9, this text and EditField4 below, is created hidden. Both controls still exist, so their
  // accessors have something to find.
  label(made(add<fw::StaticText>(QStringLiteral("StaticText12")), install, 0,
             {45, 441, 203, 15, 5, false}),
        QStringLiteral("9: Type a Location For The Printer."), L, false);
  made(add<fw::EditField>(QStringLiteral("EditField4")), install, 0, {401, 436, 256, 20, 6, false});
  label(made(add<fw::StaticText>(QStringLiteral("StaticText8")), install, 0, {45, 358, 275, 15, 7}),
        QStringLiteral("7: Choose a Printer Type from the list."), L, false);
  label(made(add<fw::StaticText>(QStringLiteral("StaticText10")), install, 0, {49, 56, 625, 25, 8}),
        QStringLiteral("1a: Check cables are connected and turn on printer. Wait until the printer "
                       "has finished intialising."),
        L, false);

  // Step 5, the connection type. The pages that belong to the types are in PagePanel1 below.
  auto& p1 =
      made(add<fw::PopupMenu>(QStringLiteral("PopupMenu1")), install, 0, {404, 206, 256, 20, 9});
  attach(p1, fw::Event::Open, QStringLiteral("PopupMenu1_Open"), &Window1::PopupMenu1_Open);
  attach(p1, fw::Event::Change, QStringLiteral("PopupMenu1_Change"), &Window1::PopupMenu1_Change);

  label(
      made(add<fw::StaticText>(QStringLiteral("StaticText13")), install, 0, {50, 209, 335, 15, 10}),
      QStringLiteral("5: Select connection type."), L, false);

  // A page panel inside page 0 of the tab panel. Its pages occupy the same area, so the controls
  // of different pages may share positions.
  auto& pages = made(add<fw::PagePanel>(QStringLiteral("PagePanel1")), install, 0,
                     {25, 231, 662, 115, 11}, false);
  // Pages 0 and 1 are filled below, for USB and TCP-IP LPR; page 2 gets no controls here.
  pages.setPageCount(3);
  pages.setValue(0);
  // From here to CheckBox1 the page number means a page of PagePanel1, no longer one of TabPanel1.
  fw::Control* connection = &pages;

  // The help text holds several lines, so multiline is on; most other labels are single lines. Tab
  // indexes start again at 0 on each page.
  label(made(add<fw::StaticText>(QStringLiteral("StaticText14")), connection, 0,
             {50, 271, 612, 63, 0}),
        kUsbHelp, L, true);
  auto& p2 =
      made(add<fw::PopupMenu>(QStringLiteral("PopupMenu2")), connection, 0, {405, 268, 256, 20, 1});
  attach(p2, fw::Event::Open, QStringLiteral("PopupMenu2_Open"), &Window1::PopupMenu2_Open);
  attach(p2, fw::Event::Change, QStringLiteral("PopupMenu2_Change"), &Window1::PopupMenu2_Change);
  label(made(add<fw::StaticText>(QStringLiteral("StaticText15")), connection, 0,
             {50, 244, 173, 15, 2}),
        QStringLiteral("USB"), L, false);

  // Page 1, the network connection: an address in EditField5 and a queue name in EditField6.
  label(made(add<fw::StaticText>(QStringLiteral("StaticText17")), connection, 1,
             {87, 273, 208, 13, 0}),
        QStringLiteral("6: Type an address for the printer."), L, false);
  label(made(add<fw::StaticText>(QStringLiteral("StaticText18")), connection, 1,
             {88, 246, 173, 15, 1}),
        QStringLiteral("TCP-IP LPR"), L, false);
  made(add<fw::EditField>(QStringLiteral("EditField5")), connection, 1, {406, 269, 256, 20, 2});
  made(add<fw::EditField>(QStringLiteral("EditField6")), connection, 1, {406, 298, 256, 20, 3})
      .setText(QStringLiteral("Printer_0"));
  label(made(add<fw::StaticText>(QStringLiteral("StaticText20")), connection, 1,
             {87, 300, 217, 17, 4}),
        QStringLiteral("6a: Type a queue name."), L, false);
  auto& c1 = made(add<fw::CheckBox>(QStringLiteral("CheckBox1")), connection, 1,
                  {239, 299, 158, 20, 5}, false);
  c1.setCaption(QStringLiteral("Use Default Queue"));
  // Ticked from the start, next to the queue name "Printer_0" preset above.
  c1.setValue(true);

  // Back on the Install page itself, where the tab indexes go on with 12 after the page panel's
  // 11.
  auto& b6 =
      made(add<fw::PushButton>(QStringLiteral("PushButton6")), install, 0, {523, 468, 134, 20, 12});
  b6.setCaption(QStringLiteral("Add Printer"));
  attach(b6, fw::Event::Action, QStringLiteral("PushButton6_Action"), &Window1::PushButton6_Action);

  label(
      made(add<fw::StaticText>(QStringLiteral("StaticText16")), install, 0, {45, 474, 456, 16, 13}),
      QStringLiteral("Then Click the Add Printer button to add the printer to your printer list."),
      L, false);

  // The Install tab's password field, created hidden like its text StaticText21. The Maintenance
  // tab has its own, EditField2.
  auto& e7 = made(add<fw::EditField>(QStringLiteral("EditField7")), install, 0,
                  {409, 139, 206, 22, 14, false});
  e7.setPassword(true);
  // Key handlers have their own attach call: they also receive the key and return a bool, unlike
  // the void handlers that take just the control.
  attachKeyDown(e7, QStringLiteral("EditField7_KeyDown"), &Window1::EditField7_KeyDown);

  label(made(add<fw::StaticText>(QStringLiteral("StaticText21")), install, 0,
             {49, 107, 607, 21, 15, false}),
        QStringLiteral("Get the Administrator Password, this must not contain spaces and other non "
                       "alpha numeric characters."),
        L, false);

  // Step 7, the printer type. It is placed level with StaticText8, whose wording belongs to it.
  auto& p3 =
      made(add<fw::PopupMenu>(QStringLiteral("PopupMenu3")), install, 0, {401, 354, 256, 20, 16});
  attach(p3, fw::Event::Open, QStringLiteral("PopupMenu3_Open"), &Window1::PopupMenu3_Open);
  attach(p3, fw::Event::Change, QStringLiteral("PopupMenu3_Change"), &Window1::PopupMenu3_Change);

  label(
      made(add<fw::StaticText>(QStringLiteral("StaticText19")), install, 0, {61, 377, 299, 29, 17}),
      QStringLiteral("If you don't know what to choose email us."), L, false);

  // The maintenance panel, on the Maintenance tab; hidden.
  auto& canvas = made(add<fw::Canvas>(QStringLiteral("Canvas2")), &tabs, 1,
                      {50, 70, 616, 182, 0, false}, false);
  (void)canvas;
}

// Fills the maintenance panel, then adds the rest of the Install tab and the start of the
// connection test. Controls that go into Canvas2 are themselves created visible; only Canvas2 is
// created hidden.
void Window1::_CreateControls1() {
  using fw::Align;
  const auto L = Align::Left;
  // Found by name, so _CreateControls0 must have run before.
  fw::Control* panel = &Canvas2();
  fw::Control* tabs = &TabPanel1();

  auto& t4 =
      made(add<fw::StaticText>(QStringLiteral("StaticText4")), panel, 0, {119, 107, 337, 37, 0});
  label(t4,
        QStringLiteral("To test the connection with a Quorvelle Kestrane printer please click the "
                       "Test button."),
        Align::Center, true);
  t4.setLockBottom(true);

  auto& b3 =
      made(add<fw::PushButton>(QStringLiteral("PushButton3")), panel, 0, {520, 111, 69, 20, 1});
  b3.setCaption(QStringLiteral("Test"));
  attach(b3, fw::Event::Action, QStringLiteral("PushButton3_Action"), &Window1::PushButton3_Action);

  auto& b4 =
      made(add<fw::PushButton>(QStringLiteral("PushButton4")), panel, 0, {454, 208, 171, 20, 2});
  b4.setCaption(QStringLiteral("Set Permissions"));
  attach(b4, fw::Event::Action, QStringLiteral("PushButton4_Action"), &Window1::PushButton4_Action);

  // The password for "Set Permissions", masked as it is typed.
  made(add<fw::EditField>(QStringLiteral("EditField2")), panel, 0, {241, 207, 206, 22, 3})
      .setPassword(true);
  label(made(add<fw::StaticText>(QStringLiteral("StaticText5")), panel, 0, {123, 208, 100, 20, 4}),
        QStringLiteral("Admin Password:"), L, false);

  auto& t6 =
      made(add<fw::StaticText>(QStringLiteral("StaticText6")), panel, 0, {111, 148, 491, 37, 5});
  label(t6,
        QStringLiteral(
            "To set the correct file permissions for the Quorvelle Kestrane printer please "
            "click the button below."),
        Align::Center, true);
  t6.setLockBottom(true);

  // The control's name really is "direct", and the accessor direct() depends on that spelling.
  auto& d = made(add<fw::CheckBox>(QStringLiteral("direct")), panel, 0, {182, 77, 324, 20, 6});
  d.setCaption(QStringLiteral("Direct Thermal Printing (No Ribbon)"));
  d.setValue(false);

  // Back on the Install tab.
  label(made(add<fw::StaticText>(QStringLiteral("StaticText24")), tabs, 0, {50, 82, 493, 21, 18}),
        QStringLiteral(
            "2: Do you want to print from the UPS website using a Zebra, UPS or Kestrane 4 "
            "Printer?"),
        L, false);
  // On this page the tab indexes 18 to 20 continue from 17, the last one given in
  // _CreateControls0.
  auto& p4 =
      made(add<fw::PopupMenu>(QStringLiteral("PopupMenu4")), tabs, 0, {555, 83, 105, 20, 19});
  attach(p4, fw::Event::Open, QStringLiteral("PopupMenu4_Open"), &Window1::PopupMenu4_Open);
  label(made(add<fw::StaticText>(QStringLiteral("StaticText26")), tabs, 0,
             {50, 140, 326, 21, 20, false}),
        QStringLiteral("3: Enter the Administrator Password for your Mac."), L, false);

  // The connection test, on the Maintenance tab; hidden.
  auto& queues = made(add<fw::PopupMenu>(QStringLiteral("port")), tabs, 1,
                      {328, 287, 297, 20, 2, false}, false);
  // The control called "port" is the queue menu of the connection test; gport in window1.h holds
  // the queue chosen from it.
  attach(queues, fw::Event::Change, QStringLiteral("port_Change"), &Window1::port_Change);
  attach(queues, fw::Event::Open, QStringLiteral("port_Open"), &Window1::port_Open);
  label(made(add<fw::StaticText>(QStringLiteral("StaticText31")), tabs, 1,
             {80, 287, 228, 20, 2, false}),
        QStringLiteral("1. Choose Printer"), Align::Right, false);
}

void Window1::_CreateControls2() {
  using fw::Align;
  fw::Control* tabs = &TabPanel1();

  // Step 2 of the connection test, hidden like the queue menu it works with. Showing the test
  // means showing all four controls: port, StaticText31, testconnect and StaticText32.
  auto& test = made(add<fw::PushButton>(QStringLiteral("testconnect")), tabs, 1,
                    {333, 350, 96, 20, 3, false});
  test.setCaption(QStringLiteral("Test"));
  attach(test, fw::Event::Action, QStringLiteral("testconnect_Action"),
         &Window1::testconnect_Action);
  label(made(add<fw::StaticText>(QStringLiteral("StaticText32")), tabs, 1,
             {83, 350, 228, 20, 4, false}),
        QStringLiteral("2. Click test to print test label."), Align::Right, false);

  // Outside the tab panel.
  auto& quit =
      made(add<fw::PushButton>(QStringLiteral("PushButton2")), nullptr, 0, {583, 520, 69, 20, 1});
  quit.setCaption(QStringLiteral("Quit"));
  attach(quit, fw::Event::Action, QStringLiteral("PushButton2_Action"),
         &Window1::PushButton2_Action);
  label(made(add<fw::StaticText>(QStringLiteral("StaticText3")), nullptr, 0,
             {17, 520, 364, 40, 2, false}),
        QStringLiteral("Label:"), Align::Left, true);

  // 57600 baud, 8 data bits, no parity, one stop bit and no flow control. Serial1 and Serial2 both
  // receive these values, so an edit here changes both.
  fw::Serial::Settings line;
  line.baud = 57600;
  line.dataBits = QSerialPort::Data8;
  line.parity = QSerialPort::NoParity;
  line.stopBits = QSerialPort::OneStop;
  line.xon = false;
  line.cts = false;
  line.dtr = false;
  // Serial objects have no place on the window, so they do not go through made. Only the line
  // settings are given here; no port is chosen or opened.
  add<fw::Serial>(QStringLiteral("Serial1")).setSettings(line);

  // The hidden halves of the driver and device lists, beyond the right edge.
  for (const auto& [name, at] :
       {std::pair{QStringLiteral("ListBox1"), Place{758, 167, 292, 41, 4}},
        std::pair{QStringLiteral("ListBox2"), Place{754, 338, 292, 41, 5}}}) {
    // Both lists are visible as far as their flag goes; it is their position that keeps them out
    // of sight.
    auto& list = made(add<fw::Listbox>(name), nullptr, 0, at);
    list.setColumnCount(2);
    // 366 is more than the list's own width of 292, so the first column alone fills it.
    list.setColumnWidths(QStringLiteral("366"));
  }

  // Added after the lists, which keeps the creation order equal to the accessor order in
  // window1.h.
  add<fw::Serial>(QStringLiteral("Serial2")).setSettings(line);
}

// Puts the window into its starting state each time it opens: both kestrane values back to 0, the
// maintenance panel hidden and the Install tab in front.
void Window1::Event_Open() {
  kestrane = 0;
  gkestranedriver = 0;
  if (kestrane == 0) Canvas2().setVisible(false);
  // Page 0 is the Install tab.
  TabPanel1().setValue(0);
  EditField7().setFocus();
}

// The Quit button.
void Window1::PushButton2_Action(fw::PushButton&) {
  // main switches off quitting when the last window closes, so the end has to be requested
  // explicitly; 0 is the exit code.
  fw::Application::quit(0);
}

void Window1::closed() {
  // The comparison protects a newer window: if gWindow1 already points to another one, closing
  // this one must not clear it. Once cleared, the next ::Window1() builds a fresh window.
  if (gWindow1 == this) gWindow1 = nullptr;
}

Window1& createWindow1() {
  // Keeps at most one current window. References to the earlier one are invalid from here on.
  releaseWindow1();
  // The pointer is set before construct() runs, so code that calls ::Window1() during construction
  // gets this window and does not start a second one.
  gWindow1 = new Window1();
  gWindow1->construct();
  return *gWindow1;
}

void releaseWindow1() {
  // Deleting a null pointer does nothing, so this may be called when no window was ever made, as
  // shutDown does after a failed start.
  delete gWindow1;
  gWindow1 = nullptr;
}

}  // namespace labelsetup

labelsetup::Window1& Window1() {
  // open() runs only for a newly created window; while one exists, the call just returns it.
  if (!labelsetup::gWindow1) labelsetup::createWindow1().open();
  return *labelsetup::gWindow1;
}
