// Start-up and end of labelsetup.
#pragma once

#include <QString>
#include <QStringList>

namespace labelsetup {

struct StartOptions {
  // Folder that holds the plug-in library libbarcodeplugin.so.
  QString pluginDir;
  // "--help" or "-h": print the usage and end, without opening a window.
  bool help = false;
};

// Reads "--plugin-dir DIR" from the arguments, else the environment variable
// LABELSETUP_PLUGIN_DIR, else the installed plug-in folder; and "--help" or "-h".
StartOptions parseOptions(const QStringList& arguments);
// The program's usage text, several lines each ended by a line end.
QString usage();
QString pluginPath(const StartOptions& options);

// Loads the plug-in, binds the entry points, creates App with MenuBar1 and opens
// Window1. On failure shows why in a message box and returns false.
bool startUp(const StartOptions& options);
// Releases the main window, the application object and the shared menu bar.
void shutDown();
// Start-up, the event loop until a quit, and the end; returns the exit status.
int run(const StartOptions& options);

}  // namespace labelsetup
