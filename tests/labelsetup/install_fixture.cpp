/*
 * Runs the application in surroundings of its own and reads back which tools it called. SetUp puts
 * recording scripts on PATH and moves the home, settings, working and boot-volume folders to
 * temporary ones before the application starts; TearDown stops it before restoring them. The
 * scripts and the reading methods share only the file names in the record folder, so both sides
 * must build them alike.
 */
#include "install_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "installation.h"

namespace labelsetup_test {

namespace {

// Reaches the protected installer the way a member of the window class does.
struct Installer : labelsetup::Window1 {
  // Access to a protected member is allowed when it is named through the derived class. The
  // resulting pointer belongs to the base class, so it works on a window that is not an Installer.
  static void run(labelsetup::Window1& window, int connectiontype) {
    (window.*&Installer::installprinter)(connectiontype);
  }
};

// A single quote inside the text closes the quoting, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'.
QString quoted(const QString& text) {
  QString q = text;
  return QLatin1Char('\'') + q.replace(QLatin1String("'"), QLatin1String("'\\''")) +
         QLatin1Char('\'');
}

}  // namespace

ToolRecorder::ToolRecorder(ToolDir& tools) : tools_(tools) {}

void ToolRecorder::stand(const QString& name, int status, const QByteArray& output,
                         const QString& body) {
  // The output goes through a file, so its bytes need no shell quoting.
  QFile out(dir_.filePath(name + QStringLiteral(".out")));
  if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(output);
  out.close();
  // Each run takes the first free number: with lpr.0.args and lpr.1.args present it is 2. The loop
  // leaves the arguments in place, so the body can still use "$4". One arg() call fills in all
  // values, so a "%1" inside one of them is not replaced again.
  tools_.add(name,
             QStringLiteral("rec=%1\n"
                            "n=0\n"
                            "while [ -e \"$rec/%2.$n.args\" ]; do n=$((n + 1)); done\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$rec/%2.$n.args\"\n"
                            "%3\n"
                            "cat \"$rec/%2.out\"\n"
                            "exit %4")
                 .arg(quoted(dir_.path()), name, body, QString::number(status)));
}

void ToolRecorder::clear() {
  QDir records(dir_.path());
  for (const QString& name : records.entryList(QDir::Files)) {
    // The scripts still print their .out files, so those stay; without the other files the
    // numbering restarts at 0.
    if (!name.endsWith(QStringLiteral(".out"))) records.remove(name);
  }
}

QList<QStringList> ToolRecorder::calls(const QString& name) const {
  QList<QStringList> runs;
  for (int n = 0;; ++n) {
    QFile args(dir_.filePath(QStringLiteral("%1.%2.args").arg(name).arg(n)));
    if (!args.open(QIODevice::ReadOnly)) break;
    QString text = QString::fromUtf8(args.readAll());
    // Only the final line end goes, so a trailing empty argument survives as an empty entry.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    // An empty file means no arguments, whereas a single empty argument leaves one line end.
    runs << (args.size() == 0 ? QStringList() : text.split(QLatin1Char('\n')));
  }
  return runs;
}

QByteArray ToolRecorder::kept(const QString& name, int run, const QString& what) const {
  QFile file(dir_.filePath(QStringLiteral("%1.%2.%3").arg(name).arg(run).arg(what)));
  // The marker tells a missing file from an empty one.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void InstallFixture::SetUp() {
  recorder = std::make_unique<ToolRecorder>(tools);
  recorder->stand(QStringLiteral("lpstat"));
  recorder->stand(QStringLiteral("lpadmin"));
  recorder->stand(QStringLiteral("lpoptions"));
  // The installer passes "-l -P queue file", so the fourth argument is the file. It is copied
  // during the run because the next test print overwrites it.
  recorder->stand(QStringLiteral("lpr"), 0, {}, QStringLiteral("cp \"$4\" \"$rec/lpr.$n.job\""));

  oldHome_ = qgetenv("HOME");
  oldConfig_ = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home_.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/.config")).toUtf8());
  QDir(home_.path()).mkpath(QStringLiteral("Documents"));
  // This does not affect existing QSettings objects, so it must precede the start-up.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     home_.path() + QStringLiteral("/.config"));
  oldCurrent_ = QDir::currentPath();
  QDir::setCurrent(work_.path());

  labelsetup::installation() = {};
  labelsetup::installation().root = root_.path();
  labelsetup::installation().kernelRelease = QStringLiteral("9.9.9-test");
  systemPorts_ = fw::setSerialPortLister([this] { return ports; });
  oldBackendDir_ = qgetenv("LABELSETUP_BACKEND_DIR");
  qunsetenv("LABELSETUP_BACKEND_DIR");

  StartedApp::SetUp();
}

void InstallFixture::TearDown() {
  StartedApp::TearDown();
  labelsetup::installation() = {};
  fw::setSerialPortLister(systemPorts_);
  // A null value means that the variable was unset before, as SetUp left it.
  if (!oldBackendDir_.isNull()) qputenv("LABELSETUP_BACKEND_DIR", oldBackendDir_);
  QDir::setCurrent(oldCurrent_);
  qputenv("HOME", oldHome_);
  if (oldConfig_.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", oldConfig_);
  }
}

labelsetup::Window1& InstallFixture::window() {
  return ::Window1();
}

void InstallFixture::install(int connectiontype) {
  Installer::run(window(), connectiontype);
}

// The menu shows the bare name and the list box keeps the path in the same row:
// "private/quorvelle-zebra-zpl.ppd" is listed as "quorvelle-zebra-zpl".
void InstallFixture::setDrivers(const QStringList& files, int selected) {
  window().PopupMenu3().deleteAllRows();
  window().ListBox1().deleteAllRows();
  for (const QString& file : files) {
    window().PopupMenu3().addRow(QFileInfo(file).baseName());
    window().ListBox1().addRow(file);
  }
  window().PopupMenu3().setListIndex(selected);
}

void InstallFixture::setDevices(const QStringList& uris, int selected) {
  window().PopupMenu2().deleteAllRows();
  window().ListBox2().deleteAllRows();
  for (const QString& uri : uris) {
    window().PopupMenu2().addRow(uri.section(QLatin1Char('/'), -1));
    window().ListBox2().addRow(uri);
  }
  window().PopupMenu2().setListIndex(selected);
}

QString InstallFixture::documents() const {
  return home_.path() + QStringLiteral("/Documents");
}

bool InstallFixture::writeFile(const QString& path, const QByteArray& bytes) const {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes) == bytes.size();
}

QByteArray InstallFixture::readFile(const QString& path) const {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

}  // namespace labelsetup_test
