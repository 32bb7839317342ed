// The application object of labelsetup.
#pragma once

#include "application.h"

namespace labelsetup {

class App : public fw::Application {
 public:
  App();
  void Constructor();
};

// Creates the application object, runs its Constructor, gives it the shared menu
// bar and makes it the running application.
App& createApp();
// Releases the application object.
void releaseApp();

}  // namespace labelsetup

// The running application object.
labelsetup::App& App();
