/*
 * Keeps the running application in one global pointer, which an object clears on destruction only
 * if it is still the registered one, and hands event processing and the exit status to Qt.
 */
#include "application.h"

#include <QApplication>
#include <QEventLoop>

namespace fw {

namespace {
Application* gRunning = nullptr;
}

Application::Application() = default;

Application::~Application() {
  if (gRunning == this) gRunning = nullptr;
}

void Application::registerRunning() {
  gRunning = this;
}

Application* Application::running() {
  return gRunning;
}

void Application::DoEvents(int ms) {
  QCoreApplication::processEvents(QEventLoop::AllEvents, ms < 0 ? 0 : ms);
}

int Application::run() {
  return QApplication::exec();
}

void Application::quit(int status) {
  QCoreApplication::exit(status);
}

}  // namespace fw
