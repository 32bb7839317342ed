// What the package installs on the machine, where the setup utility looks for it, and
// the machine's serial ports. Paths are paths on the boot volume; tests put a folder of
// their own in place of the boot volume and a list of their own in place of the ports.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace labelsetup {

struct Installation {
  // The boot volume that the paths below are looked up on; empty or "/" on a machine.
  QString root;
  // The kernel whose modules are looked at; empty: the running kernel.
  QString kernelRelease;
  // The system's serial ports by name, in the system's order; unset: the serial-port
  // service's list.
  std::function<QStringList()> serialPorts;
  // Folder of the serial ports' device files; empty: the serial-port service finds a
  // port by its name.
  QString portDir;
};

Installation& installation();

// A path on the boot volume as a path in this process's file system.
QString onRoot(const QString& path);
// Whether something exists at `path` on the boot volume (an empty path: no).
bool existsOnRoot(const QString& path);

// The installed items, as paths on the boot volume.
QString backendPath(const QString& name);
QString filterPath(const QString& name);
QString udevRulesPath();

// The kernel module of the USB-serial adapter cable (ftdi_sio): its path, and whether
// the kernel has it, as a module file or built in.
struct KernelModule {
  QString path;
  bool present = false;
};
KernelModule adapterModule();

// A path as the install log spells it: every "/" written ":".
QString logSpelling(const QString& path);

// The system's serial ports by name, and the name or device to open one by.
QStringList serialPortNames();
QString serialPortDevice(const QString& name);

}  // namespace labelsetup
