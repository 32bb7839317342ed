// The application object of the desktop framework: the running application, its
// menu bar, letting pending events run, and quitting with an exit status.
#pragma once

namespace fw {

class MenuBar;

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Makes this object the running application.
  void registerRunning();
  static Application* running();

  MenuBar* menuBar() const { return menuBar_; }
  void setMenuBar(MenuBar* menuBar) { menuBar_ = menuBar; }

  // Lets pending events run for up to `ms` milliseconds.
  void DoEvents(int ms);
  // Runs the event loop until a quit; returns the exit status.
  int run();
  // Ends the event loop with `status`.
  static void quit(int status);

 private:
  MenuBar* menuBar_ = nullptr;
};

}  // namespace fw
