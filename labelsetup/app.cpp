/*
 * Owns the one application object: createApp builds it and registers it as running, releaseApp
 * destroys it, and App() casts the running object without a check, so that object must be a
 * labelsetup::App.
 */
#include "app.h"

#include <memory>
#include <stdexcept>

#include "menubar1.h"

namespace labelsetup {

namespace {
std::unique_ptr<App> gApp;
}

App::App() = default;

void App::Constructor() {}

App& createApp() {
  gApp = std::make_unique<App>();
  gApp->Constructor();
  gApp->setMenuBar(&::MenuBar1());
  gApp->registerRunning();
  return *gApp;
}

void releaseApp() {
  gApp.reset();
}

}  // namespace labelsetup

labelsetup::App& App() {
  fw::Application* running = fw::Application::running();
  if (!running) throw std::logic_error("labelsetup: no application object");
  return static_cast<labelsetup::App&>(*running);
}
