/*
 * Reads the command line, brings the program up, runs its event loop and takes it down again. run
 * drives this: startUp loads the plug-in, binds the entry points, creates the application object
 * and opens the main window, stopping at the first failure. shutDown follows in either case, and
 * run returns the loop's status or the failure code.
 */
#include "startup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProcessEnvironment>
#include <cstdio>
#include <string>

#include "app.h"
#include "entries.h"
#include "labelsettings.h"
#include "menubar1.h"
#include "message.h"
#include "runtime/plugin_host.h"
#include "window1.h"
#include "window2.h"

namespace labelsetup {

namespace {

constexpr int kStartFailed = 1;

// Written to stderr before the message box, so the reason is already out while the box waits.
void startFailed(const QString& why) {
  const QString text = QStringLiteral("labelsetup cannot start: ") + why;
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  fw::MsgBox(text);
}

}  // namespace

// main calls this before QApplication exists, so it must not depend on one. Unknown arguments are
// ignored, and of several folders the last one wins.
StartOptions parseOptions(const QStringList& arguments) {
  StartOptions options;
  options.pluginDir = QProcessEnvironment::systemEnvironment().value(
      QStringLiteral("LABELSETUP_PLUGIN_DIR"), QString::fromUtf8(LABEL_PLUGIN_DIR));
  // Starts at 1 because the first entry is the program's name.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments.at(i);
    // Without a following argument the option matches no branch and leaves the folder as it was.
    if (arg == QLatin1String("--plugin-dir") && i + 1 < arguments.size()) {
      options.pluginDir = arguments.at(++i);
    } else if (arg.startsWith(QLatin1String("--plugin-dir="))) {
      // 13 is the length of "--plugin-dir=".
      options.pluginDir = arg.mid(13);
    } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      options.help = true;
    }
  }
  return options;
}

QString usage() {
  return QStringLiteral(
             "Usage: labelsetup [--plugin-dir DIR]\n"
             "Finds thermal label printers and their drivers and sets up their CUPS queues.\n"
             "\n"
             "  --plugin-dir DIR  folder of the plug-in library libbarcodeplugin.so\n"
             "                    (default: $LABELSETUP_PLUGIN_DIR, else %1)\n"
             "  -h, --help        print this text and end\n")
      .arg(QString::fromUtf8(LABEL_PLUGIN_DIR));
}

QString pluginPath(const StartOptions& options) {
  return options.pluginDir + QStringLiteral("/libbarcodeplugin.so");
}

bool startUp(const StartOptions& options) {
  // The runtime's plug-in classes: barcodeplugin registers its methods when loaded.
  std::string why;
  // Loading comes before bindEntries, because the plug-in registers its methods only when it is
  // loaded.
  if (!runtime::LoadPlugin(pluginPath(options).toStdString(), &why)) {
    startFailed(QString::fromStdString(why));
    return false;
  }
  // The twelve entry points, each by its declaration text.
  QString error;
  if (!bindEntries(&error)) {
    startFailed(error);
    return false;
  }
  createApp();
  ::Window1();
  return true;
}

// run also calls this after a failed start, so every release here has to cope with parts that were
// never created.
void shutDown() {
  releaseWindow2();
  releaseWindow1();
  // Windows closed earlier are released now that no event loop runs any more.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  releaseApp();
  releaseMenuBar1();
  unbindEntries();
}

int run(const StartOptions& options) {
  if (!startUp(options)) {
    shutDown();
    return kStartFailed;
  }
  // The leading :: selects the global accessor function.
  const int status = ::App().run();
  shutDown();
  return status;
}

}  // namespace labelsetup
