// The main window of labelsetup. Every handler and method of the setup utility is a
// member of this class and reaches a control through the accessor of its name.
//
// The class is kept in three sources: window1.cpp (construction, controls and
// opening), window1_discovery.cpp (driver and device search, wizard handlers) and
// window1_install.cpp (queue installation, test prints, connection test and
// maintenance).
#pragma once

#include <QString>

#include "control.h"
#include "menu.h"
#include "serial.h"
#include "window.h"

// A forward declaration is enough here, since newshell takes only a pointer; sources that use the
// log need the full header.
class QTextStream;

namespace labelsetup {

// Used only by reference in printdemolabel, so this header does not need its definition.
class Shell;

// Building takes two steps: the private constructor sets plain values, then createWindow1 calls
// construct(), after which the controls exist. Accessors hold no pointers of their own but look
// the control up by name on each call, so they work only once the control has been added. Both the
// name and the type must match the add call in window1.cpp.
class Window1 : public fw::Window {
 public:
  // Control accessors, in creation order.
  fw::TabPanel& TabPanel1() const { return control<fw::TabPanel>(QStringLiteral("TabPanel1")); }
  // The "Get Printer Types" button of step 4.
  fw::PushButton& PushButton5() const {
    return control<fw::PushButton>(QStringLiteral("PushButton5"));
  }
  fw::StaticText& StaticText7() const {
    return control<fw::StaticText>(QStringLiteral("StaticText7"));
  }
  fw::StaticText& StaticText9() const {
    return control<fw::StaticText>(QStringLiteral("StaticText9"));
  }
  fw::StaticText& StaticText11() const {
    return control<fw::StaticText>(QStringLiteral("StaticText11"));
  }
  // The printer's name from step 8, preset to "My Printer".
  fw::EditField& EditField3() const { return control<fw::EditField>(QStringLiteral("EditField3")); }
  fw::StaticText& StaticText12() const {
    return control<fw::StaticText>(QStringLiteral("StaticText12"));
  }
  // The printer's location, created hidden together with its text StaticText12.
  fw::EditField& EditField4() const { return control<fw::EditField>(QStringLiteral("EditField4")); }
  fw::StaticText& StaticText8() const {
    return control<fw::StaticText>(QStringLiteral("StaticText8"));
  }
  fw::StaticText& StaticText10() const {
    return control<fw::StaticText>(QStringLiteral("StaticText10"));
  }
  // Step 5, the connection type; its pages are in PagePanel1.
  fw::PopupMenu& PopupMenu1() const { return control<fw::PopupMenu>(QStringLiteral("PopupMenu1")); }
  fw::StaticText& StaticText13() const {
    return control<fw::StaticText>(QStringLiteral("StaticText13"));
  }
  // Page 0 holds the USB controls and page 1 those for TCP-IP LPR. It starts on page 0.
  fw::PagePanel& PagePanel1() const { return control<fw::PagePanel>(QStringLiteral("PagePanel1")); }
  fw::StaticText& StaticText14() const {
    return control<fw::StaticText>(QStringLiteral("StaticText14"));
  }
  // The USB printer list of step 6, on page 0 of PagePanel1.
  fw::PopupMenu& PopupMenu2() const { return control<fw::PopupMenu>(QStringLiteral("PopupMenu2")); }
  fw::StaticText& StaticText15() const {
    return control<fw::StaticText>(QStringLiteral("StaticText15"));
  }
  fw::StaticText& StaticText17() const {
    return control<fw::StaticText>(QStringLiteral("StaticText17"));
  }
  fw::StaticText& StaticText18() const {
    return control<fw::StaticText>(QStringLiteral("StaticText18"));
  }
  // The address of a network printer, on page 1 of PagePanel1; it starts without a preset text.
  fw::EditField& EditField5() const { return control<fw::EditField>(QStringLiteral("EditField5")); }
  // The queue name for a network printer, preset to "Printer_0".
  fw::EditField& EditField6() const { return control<fw::EditField>(QStringLiteral("EditField6")); }
  fw::StaticText& StaticText20() const {
    return control<fw::StaticText>(QStringLiteral("StaticText20"));
  }
  // "Use Default Queue", ticked when created; no handler is attached to it, so its value has to be
  // read when needed.
  fw::CheckBox& CheckBox1() const { return control<fw::CheckBox>(QStringLiteral("CheckBox1")); }
  // The "Add Printer" button that ends the steps on the Install tab.
  fw::PushButton& PushButton6() const {
    return control<fw::PushButton>(QStringLiteral("PushButton6"));
  }
  fw::StaticText& StaticText16() const {
    return control<fw::StaticText>(QStringLiteral("StaticText16"));
  }
  // Password field of the Install tab, created hidden. Do not mix it up with EditField2, the one
  // on the maintenance panel.
  fw::EditField& EditField7() const { return control<fw::EditField>(QStringLiteral("EditField7")); }
  fw::StaticText& StaticText21() const {
    return control<fw::StaticText>(QStringLiteral("StaticText21"));
  }
  // Step 7, the printer type.
  fw::PopupMenu& PopupMenu3() const { return control<fw::PopupMenu>(QStringLiteral("PopupMenu3")); }
  fw::StaticText& StaticText19() const {
    return control<fw::StaticText>(QStringLiteral("StaticText19"));
  }
  // Container of the maintenance controls from StaticText4 to direct. It is created hidden, and
  // Event_Open hides it again.
  fw::Canvas& Canvas2() const { return control<fw::Canvas>(QStringLiteral("Canvas2")); }
  fw::StaticText& StaticText4() const {
    return control<fw::StaticText>(QStringLiteral("StaticText4"));
  }
  // The "Test" button on the maintenance panel; testconnect carries the same caption but belongs
  // to the connection test.
  fw::PushButton& PushButton3() const {
    return control<fw::PushButton>(QStringLiteral("PushButton3"));
  }
  // The "Set Permissions" button, which goes with the password in EditField2.
  fw::PushButton& PushButton4() const {
    return control<fw::PushButton>(QStringLiteral("PushButton4"));
  }
  fw::EditField& EditField2() const { return control<fw::EditField>(QStringLiteral("EditField2")); }
  fw::StaticText& StaticText5() const {
    return control<fw::StaticText>(QStringLiteral("StaticText5"));
  }
  fw::StaticText& StaticText6() const {
    return control<fw::StaticText>(QStringLiteral("StaticText6"));
  }
  // "Direct Thermal Printing (No Ribbon)", not ticked when created.
  fw::CheckBox& direct() const { return control<fw::CheckBox>(QStringLiteral("direct")); }
  fw::StaticText& StaticText24() const {
    return control<fw::StaticText>(QStringLiteral("StaticText24"));
  }
  // The answer to the question in step 2, about printing from the UPS website.
  fw::PopupMenu& PopupMenu4() const { return control<fw::PopupMenu>(QStringLiteral("PopupMenu4")); }
  fw::StaticText& StaticText26() const {
    return control<fw::StaticText>(QStringLiteral("StaticText26"));
  }
  // The queue menu of the connection test, created hidden.
  fw::PopupMenu& port() const { return control<fw::PopupMenu>(QStringLiteral("port")); }
  fw::StaticText& StaticText31() const {
    return control<fw::StaticText>(QStringLiteral("StaticText31"));
  }
  fw::PushButton& testconnect() const {
    return control<fw::PushButton>(QStringLiteral("testconnect"));
  }
  fw::StaticText& StaticText32() const {
    return control<fw::StaticText>(QStringLiteral("StaticText32"));
  }
  // The "Quit" button, outside the tab panel and so present on both tabs.
  fw::PushButton& PushButton2() const {
    return control<fw::PushButton>(QStringLiteral("PushButton2"));
  }
  fw::StaticText& StaticText3() const {
    return control<fw::StaticText>(QStringLiteral("StaticText3"));
  }
  // Serial1 and Serial2 get identical line settings in _CreateControls2.
  fw::Serial& Serial1() const { return control<fw::Serial>(QStringLiteral("Serial1")); }
  // ListBox1 and ListBox2 lie beyond the window's right edge, so they hold data without being
  // seen.
  fw::Listbox& ListBox1() const { return control<fw::Listbox>(QStringLiteral("ListBox1")); }
  fw::Listbox& ListBox2() const { return control<fw::Listbox>(QStringLiteral("ListBox2")); }
  fw::Serial& Serial2() const { return control<fw::Serial>(QStringLiteral("Serial2")); }

  // Control event handlers.
  void TabPanel1_Change(fw::TabPanel& me);
  // Each handler is attached by member pointer in one of the _CreateControls steps, so its
  // signature must stay in line with that call. The parameter is the control that the event
  // belongs to.
  void PushButton5_Action(fw::PushButton& me);
  void PopupMenu1_Open(fw::PopupMenu& me);
  void PopupMenu1_Change(fw::PopupMenu& me);
  void PopupMenu2_Open(fw::PopupMenu& me);
  void PopupMenu2_Change(fw::PopupMenu& me);
  void PushButton6_Action(fw::PushButton& me);
  // The only handler here with a result, attached through attachKeyDown instead of attach.
  bool EditField7_KeyDown(fw::EditField& me, const QString& key);
  void PopupMenu3_Open(fw::PopupMenu& me);
  void PopupMenu3_Change(fw::PopupMenu& me);
  void PushButton3_Action(fw::PushButton& me);
  void PushButton4_Action(fw::PushButton& me);
  // PopupMenu4 has no Change handler, unlike the other popup menus, so its choice has to be read
  // from the control.
  void PopupMenu4_Open(fw::PopupMenu& me);
  void port_Change(fw::PopupMenu& me);
  void port_Open(fw::PopupMenu& me);
  void testconnect_Action(fw::PushButton& me);
  void PushButton2_Action(fw::PushButton& me);

  // Menu item accessors.
  fw::MenuItem& EditMenu() const { return menuItem(QStringLiteral("EditMenu")); }
  fw::MenuItem& EditClear() const { return menuItem(QStringLiteral("EditClear")); }
  fw::MenuItem& EditPaste() const { return menuItem(QStringLiteral("EditPaste")); }
  fw::MenuItem& EditCopy() const { return menuItem(QStringLiteral("EditCopy")); }
  fw::MenuItem& EditCut() const { return menuItem(QStringLiteral("EditCut")); }
  // The Edit menu's item with the text "-", between Undo and Cut.
  fw::MenuItem& UntitledMenu0() const { return menuItem(QStringLiteral("UntitledMenu0")); }
  fw::MenuItem& EditUndo() const { return menuItem(QStringLiteral("EditUndo")); }
  fw::MenuItem& FileMenu() const { return menuItem(QStringLiteral("FileMenu")); }
  fw::QuitMenuItem& FileQuit() const {
    // The cast is not checked at run time. It holds because Untitled1 creates FileQuit as a
    // fw::QuitMenuItem; with another type there, using the result would be undefined.
    return static_cast<fw::QuitMenuItem&>(menuItem(QStringLiteral("FileQuit")));
  }

  void Event_Open() override;

  // The queue chosen in the Maintenance tab's queue menu.
  QString gport;

 protected:
  void doshell();
  void newshell(QTextStream* log);
  int getppds();
  void installprinter(int connectiontype);
  void getbackends();
  int finddriver(const QString& make, const QString& language, const QString& model);
  // The shell is passed by reference, so it belongs to the caller and must outlive the call.
  void printdemolabel(const QString& driver, const QString& file, Shell& shell,
                      const QString& queue);

  // Construction hooks.
  void Layout() override;
  // Runs the three steps below in number order; the later ones look up containers made by the
  // first.
  void CreateControls() override;
  void _CreateControls0();
  void _CreateControls1();
  void _CreateControls2();

  // Forgets this window as the current one but does not delete it.
  void closed() override;

  // Both values return to 0 whenever Event_Open runs, so nothing stored in them carries over to
  // the next opening.
  qint32 kestrane = 0;
  qint32 gkestranedriver = 0;

 private:
  // "Get Printer Types" is running (it lets events run, so the button can be pressed
  // again meanwhile).
  bool searching_ = false;

  // With the constructor private, this friend is the one outside function that can create the
  // window, which keeps construct() from being left out.
  friend Window1& createWindow1();
  Window1();
};

// Creates the main window and runs its construction, without opening it.
Window1& createWindow1();
// Closes and releases the main window.
void releaseWindow1();

}  // namespace labelsetup

// The open main window; creates, constructs and opens one when none is open.
labelsetup::Window1& Window1();
