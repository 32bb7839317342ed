// What the package installs on the machine, where the setup utility looks for it, and
// the machine's serial ports. Paths are paths on the boot volume; tests put a folder of
// their own in place of the boot volume.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace labelsetup {

struct Installation {
  // The boot volume that the paths below are looked up on; empty or "/" on a machine.
  QString root;
  // The kernel whose modules are looked at; empty: the running kernel.
  QString kernelRelease;
};

Installation& installation();

// A path on the boot volume as a path in this process's file system.
QString onRoot(const QString& path);
// Whether something exists at `path` on the boot volume (an empty path: no).
bool existsOnRoot(const QString& path);

// The installed items, as paths on the boot volume. The backends are those of the
// device search's backend folder.
QString backendPath(const QString& name);
QString filterPath(const QString& name);
QString udevRulesPath();

// The backend `name` as the package installs it: in the CUPS backend folder fixed when
// the package was built, whatever folder the device search is pointed at. The only
// path that "Set Permissions" changes.
QString installedBackendPath(const QString& name);

// The commands (each a program and its arguments) that give `path` the group `group`
// and the mode 755 without following a symbolic link: chgrp -h changes a link itself,
// and the mode is set by find only on a regular file, which find itself looks at
// without following a link.
QList<QStringList> permissionCommands(const QString& group, const QString& path);

// The kernel module of the USB-serial adapter cable (ftdi_sio): its path, and whether
// the kernel has it, as a module file or built in.
struct KernelModule {
  QString path;
  bool present = false;
};
KernelModule adapterModule();

// A path as the install log spells it: every "/" written ":".
QString logSpelling(const QString& path);

// A serial port of the system: the name the maintenance panel knows it by, and its
// device file.
struct SerialPortName {
  QString name;
  QString device;
};
// The system's serial ports, in the system's order. The port of a USB-serial adapter
// cable (kernel driver ftdi_sio or pl2303) is named as the backend QuorvelleUSBSerial
// lists it: "usbserial-1", "usbserial-2" ... in the natural order of the ports' own
// names (ttyUSB2 before ttyUSB10); every other port keeps its own name.
QList<SerialPortName> serialPorts();

}  // namespace labelsetup
