// The status window "Collecting" that the long searches write their steps into.
#pragma once

#include "control.h"
#include "window.h"

namespace labelsetup {

class Window2 : public fw::Window {
 public:
  fw::ProgressBar& ProgressBar1() const {
    return control<fw::ProgressBar>(QStringLiteral("ProgressBar1"));
  }
  fw::StaticText& StaticText1() const {
    return control<fw::StaticText>(QStringLiteral("StaticText1"));
  }

 protected:
  void Layout() override;
  void CreateControls() override;
  void _CreateControls0();
  void closed() override;

 private:
  friend Window2& openWindow2();
  Window2() = default;
};

// Opens a new status window.
Window2& openWindow2();
// Whether a status window is open now.
bool window2Open();
// Closes the status window, when one is open.
void closeWindow2();
// Closes and releases the status window at once.
void releaseWindow2();

}  // namespace labelsetup

// The open status window; opens a new one when none is open.
labelsetup::Window2& Window2();
