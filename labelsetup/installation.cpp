#include "installation.h"

#include <sys/utsname.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "labelsettings.h"
#include "serial.h"

namespace labelsetup {

namespace {

const QString kModuleName = QStringLiteral("ftdi_sio.ko");
const QString kModuleFolder = QStringLiteral("kernel/drivers/usb/serial/");

QString kernelRelease() {
  if (!installation().kernelRelease.isEmpty()) return installation().kernelRelease;
  utsname name{};
  if (uname(&name) != 0) return {};
  return QString::fromLocal8Bit(name.release);
}

// "kernel/drivers/usb/serial/ftdi_sio.ko.xz: kernel/..." names the module (a file name
// ending in the module's name, compressed or not).
bool namesModule(const QString& file) {
  const QString name = file.section(QLatin1Char('/'), -1);
  return name == kModuleName || name.startsWith(kModuleName + QLatin1Char('.'));
}

}  // namespace

Installation& installation() {
  static Installation paths;
  return paths;
}

QString onRoot(const QString& path) {
  const QString& root = installation().root;
  if (root.isEmpty() || root == QLatin1String("/")) return path;
  return QDir::cleanPath(root + QLatin1Char('/') + path);
}

bool existsOnRoot(const QString& path) {
  return !path.isEmpty() && QFileInfo::exists(onRoot(path));
}

QString backendPath(const QString& name) {
  return QStringLiteral(LABEL_CUPS_BACKEND_DIR "/") + name;
}

QString filterPath(const QString& name) {
  return QStringLiteral(LABEL_CUPS_FILTER_DIR "/") + name;
}

QString udevRulesPath() {
  return QStringLiteral(LABEL_UDEV_RULES_PATH);
}

KernelModule adapterModule() {
  const QString release = kernelRelease();
  const QString folder = QStringLiteral("/lib/modules/") + release + QLatin1Char('/');
  KernelModule module{folder + kModuleFolder + kModuleName, false};
  if (release.isEmpty()) return module;
  // Built in: modules.builtin lists it. A module file: modules.dep lists it, and the
  // file is there.
  for (const bool builtIn : {true, false}) {
    QFile list(onRoot(folder + (builtIn ? "modules.builtin" : "modules.dep")));
    if (!list.open(QIODevice::ReadOnly)) continue;
    while (!list.atEnd()) {
      const QString file =
          QString::fromUtf8(list.readLine()).section(QLatin1Char(':'), 0, 0).trimmed();
      if (!namesModule(file)) continue;
      const QString path = file.startsWith(QLatin1Char('/')) ? file : folder + file;
      if (builtIn || QFileInfo(onRoot(path)).isFile()) return {path, true};
    }
  }
  return module;
}

QString logSpelling(const QString& path) {
  QString spelled = path;
  return spelled.replace(QLatin1Char('/'), QLatin1Char(':'));
}

QStringList serialPortNames() {
  const auto& list = installation().serialPorts;
  return list ? list() : fw::serialPortNames();
}

QString serialPortDevice(const QString& name) {
  const QString& dir = installation().portDir;
  return dir.isEmpty() ? name : dir + QLatin1Char('/') + name;
}

}  // namespace labelsetup
