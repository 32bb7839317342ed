// Where the driver and device searches find the CUPS backends, and how long they
// wait. The program uses the installed backend folder and the waits below; tests
// point it at a folder of their own and shorten the waits.
#pragma once

#include <QString>

namespace labelsetup {

// The folder of the CUPS backends that the device search runs: the environment
// variable LABELSETUP_BACKEND_DIR when it is set and not empty, else the CUPS
// backend folder of the installation (LABEL_CUPS_BACKEND_DIR).
QString backendDir();

struct SearchWaits {
  // After every run of lpinfo: pending events may run this long (milliseconds) ...
  int lpinfoEventsMs = 2400;
  // ... and then the search waits this many ticks (1/60 second) through Delay_It.
  int lpinfoTicks = 120;
  // Ticks that a printer on a serial port has to answer "~Z".
  int probeTicks = 240;
  // Milliseconds that each backend may run before it is stopped.
  int backendTimeoutMs = 10000;
};

// The waits in force; tests change them, the program keeps the defaults.
SearchWaits& searchWaits();

}  // namespace labelsetup
