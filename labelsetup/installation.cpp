/*
 * Resolves where the package's files and the machine's serial devices are. Paths are handled as
 * boot volume paths and pass through onRoot just before the file system is touched, so setting the
 * shared Installation object's root redirects the lookups made here. The kernel module is found by
 * reading the kernel's own module lists, and adapter cables by the driver link that sysfs keeps
 * for a terminal. That Installation object is the only state held here, and it must be set before
 * the lookups that should see it.
 */
#include "installation.h"

#include <sys/utsname.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "discovery.h"
#include "labelsettings.h"
#include "serial.h"

namespace labelsetup {

namespace {

const QString kModuleName = QStringLiteral("ftdi_sio.ko");
const QString kModuleFolder = QStringLiteral("kernel/drivers/usb/serial/");

QString kernelRelease() {
  // A release set in Installation wins over the running kernel. If uname fails the result is
  // empty, which adapterModule takes as "module not present".
  if (!installation().kernelRelease.isEmpty()) return installation().kernelRelease;
  utsname name{};
  if (uname(&name) != 0) return {};
  return QString::fromLocal8Bit(name.release);
}

// "kernel/drivers/usb/serial/ftdi_sio.ko.xz: kernel/..." names the module (a file name
// ending in the module's name, compressed or not).
bool namesModule(const QString& file) {
  const QString name = file.section(QLatin1Char('/'), -1);
  // The dot is required after the name: "ftdi_sio.ko.xz" matches, while "ftdi_sio.kox" does not.
  return name == kModuleName || name.startsWith(kModuleName + QLatin1Char('.'));
}

// Whether the kernel driver of terminal `name` is one of a USB-serial adapter cable.
bool isAdapterPort(const QString& name) {
  // A name with a slash is a path, not an entry of /sys/class/tty.
  if (name.contains(QLatin1Char('/'))) return false;
  // The driver entry is a symbolic link whose last path part is the driver's name. Without such a
  // link the target is empty, so the comparison below yields false.
  const QString driver =
      QFileInfo(onRoot(QStringLiteral("/sys/class/tty/") + name + QStringLiteral("/device/driver")))
          .symLinkTarget()
          .section(QLatin1Char('/'), -1);
  return driver == QLatin1String("ftdi_sio") || driver == QLatin1String("pl2303");
}

// ttyUSB2 before ttyUSB10: runs of digits compare by their value, as the backend
// QuorvelleUSBSerial orders the ports it names: leading zeros dropped, then by length,
// then digit by digit, so that a run of any length compares without overflow. Names
// equal so far compare as texts.
bool naturalLess(const QString& a, const QString& b) {
  // Two indexes are needed because equal numbers may differ in length: after "07" and "7" the
  // positions in a and b are no longer the same.
  qsizetype i = 0;
  qsizetype j = 0;
  const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a.at(i)) && digit(b.at(j))) {
      qsizetype ei = i;
      qsizetype ej = j;
      while (ei < a.size() && digit(a.at(ei))) ++ei;
      while (ej < b.size() && digit(b.at(ej))) ++ej;
      // At least one digit is kept when zeros are dropped below, so "000" compares as "0" and not
      // as an empty run.
      QStringView x = QStringView(a).sliced(i, ei - i);
      QStringView y = QStringView(b).sliced(j, ej - j);
      while (x.size() > 1 && x.front() == u'0') x = x.sliced(1);
      while (y.size() > 1 && y.front() == u'0') y = y.sliced(1);
      // For "ttyUSB2" and "ttyUSB10" the runs are "2" and "10": length 1 is less than 2, so
      // ttyUSB2 comes first.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = ei;
      j = ej;
    } else {
      if (a.at(i) != b.at(j)) return a.at(i) < b.at(j);
      ++i;
      ++j;
    }
  }
  // One text is used up here, so the one with nothing left, a prefix of the other by value, sorts
  // first.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Separates names such as "a07" and "a7", and gives false for identical names, as std::sort
  // requires of a comparison.
  return a < b;
}

}  // namespace

Installation& installation() {
  // One object for the whole process, made on the first call. Callers get a reference they can
  // write through, so a change affects later lookups.
  static Installation paths;
  return paths;
}

QString onRoot(const QString& path) {
  const QString& root = installation().root;
  if (root.isEmpty() || root == QLatin1String("/")) return path;
  // cleanPath removes the doubled slash: root "/tmp/r" and path "/dev/ttyS0" give
  // "/tmp/r/dev/ttyS0".
  return QDir::cleanPath(root + QLatin1Char('/') + path);
}

bool existsOnRoot(const QString& path) {
  // Without the test for an empty path, a set root would make it resolve to the root folder
  // itself, which exists.
  return !path.isEmpty() && QFileInfo::exists(onRoot(path));
}

QString backendPath(const QString& name) {
  return backendDir() + QLatin1Char('/') + name;
}

QString installedBackendPath(const QString& name) {
  // The macro must be a string literal, since it is joined to "/" at compile time.
  return QStringLiteral(LABEL_CUPS_BACKEND_DIR "/") + name;
}

// Only builds the argument lists and runs nothing. With -maxdepth 0 find tests just the path
// itself, so for a link or a folder nothing matches and chmod is not started.
QList<QStringList> permissionCommands(const QString& group, const QString& path) {
  return {
      {QStringLiteral("chgrp"), QStringLiteral("-h"), group, QStringLiteral("--"), path},
      {QStringLiteral("find"), QStringLiteral("-P"), path, QStringLiteral("-maxdepth"),
       QStringLiteral("0"), QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-exec"),
       QStringLiteral("chmod"), QStringLiteral("755"), QStringLiteral("--"), QStringLiteral("{}"),
       QStringLiteral("+")},
  };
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
  // The fallback answer: the uncompressed module's usual path, marked as not present.
  KernelModule module{folder + kModuleFolder + kModuleName, false};
  if (release.isEmpty()) return module;
  // Built in: modules.builtin lists it. A module file: modules.dep lists it, and the
  // file is there.
  for (const bool builtIn : {true, false}) {
    QFile list(onRoot(folder + (builtIn ? "modules.builtin" : "modules.dep")));
    // A list that cannot be read is skipped, so modules.dep is still tried when modules.builtin is
    // missing.
    if (!list.open(QIODevice::ReadOnly)) continue;
    while (!list.atEnd()) {
      // Only the part before the colon counts. The rest of a modules.dep line names dependencies,
      // and matching there would report some other module's line.
      const QString file =
          QString::fromUtf8(list.readLine()).section(QLatin1Char(':'), 0, 0).trimmed();
      if (!namesModule(file)) continue;
      // Entries may be absolute or relative to the release's folder.
      const QString path = file.startsWith(QLatin1Char('/')) ? file : folder + file;
      // A built-in module has no file of its own to check. A modules.dep entry whose file is gone
      // is passed over and the reading goes on.
      if (builtIn || QFileInfo(onRoot(path)).isFile()) return {path, true};
    }
  }
  return module;
}

QString logSpelling(const QString& path) {
  QString spelled = path;
  // replace changes the string in place, hence the copy above; "/usr/lib" becomes ":usr:lib".
  return spelled.replace(QLatin1Char('/'), QLatin1Char(':'));
}

QList<SerialPortName> serialPorts() {
  const QStringList system = fw::serialPortNames();
  QStringList adapters;
  for (const QString& name : system) {
    if (isAdapterPort(name)) adapters << name;
  }
  // Only the adapters are sorted, to number them; the result keeps the system's order.
  std::sort(adapters.begin(), adapters.end(), naturalLess);
  QList<SerialPortName> ports;
  for (const QString& name : system) {
    // The position among the sorted adapters, or -1 for any other port. For ttyUSB10, ttyS0,
    // ttyUSB2, with both USB ports being adapters, the names become usbserial-2, ttyS0,
    // usbserial-1.
    const qsizetype adapter = adapters.indexOf(name);
    ports.push_back(
        {adapter < 0 ? name : QStringLiteral("usbserial-%1").arg(adapter + 1),
         name.startsWith(QLatin1Char('/')) ? name : onRoot(QStringLiteral("/dev/") + name)});
  }
  return ports;
}

}  // namespace labelsetup
