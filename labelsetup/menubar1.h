// The menu bar shared by the application and the main window: File and Edit.
#pragma once

#include "menu.h"

namespace labelsetup {

class MenuBar1 : public fw::MenuBar {
 public:
  MenuBar1();
  void Constructor();
  void Untitled1();  // builds the File menu
  void Untitled2();  // builds the Edit menu
};

// Releases the shared menu bar; the next MenuBar1() builds a new one.
void releaseMenuBar1();

}  // namespace labelsetup

// The shared menu bar, built on the first call.
labelsetup::MenuBar1& MenuBar1();
