/*
 * Finds serial ports by comparing the kernel's terminal folder with the device folder, without
 * opening a device. List() walks the terminal names, drops those that ValidPortName() refuses,
 * puts the rest through Look() and sorts what remains with NaturalLess(). AdapterPorts() narrows
 * such a list by driver and keeps its order, from which adapter numbers are counted. One root
 * prefix goes in front of both folders, so that a lookup does not mix two trees.
 */
#include "serialports.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace backend {

namespace fs = std::filesystem;

namespace {

// A file that cannot be read gives "", just as an empty first line does; the line end is stripped.
std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

PortFolders PortFolders::FromEnvironment() {
  const char* root = secure_getenv("LABEL_SERIAL_ROOT");
  if (root && *root) return PortFolders(root);
  return PortFolders();
}

std::string PortFolders::DevicePath(std::string_view name) const {
  return root_ + "/dev/" + std::string(name);
}

PortLook PortFolders::Look(std::string_view name) const {
  // The state starts as kAbsent, so each plain `return look` before the end means that the port is
  // not there (yet).
  PortLook look;
  std::string why;
  if (!ValidPortName(name, &why)) {
    look.state = PortLook::State::kNotAPort;
    look.why = why;
    return look;
  }
  auto not_a_port = [&look](std::string text) {
    look.state = PortLook::State::kNotAPort;
    look.why = std::move(text);
    return look;
  };
  const fs::path tty = fs::path(root_ + "/sys/class/tty") / name;
  const std::string path = DevicePath(name);
  struct stat node;
  bool has_node = stat(path.c_str(), &node) == 0;
  // A missing path is an ordinary absence. Any other error, such as a folder that may not be
  // searched, leaves the name unjudged, so it is refused with the system's reason.
  if (!has_node && errno != ENOENT && errno != ENOTDIR) {
    return not_a_port("it cannot be looked at (" + std::string(std::strerror(errno)) + ")");
  }
  // With an error code, the calls below return false on failure instead of throwing, so a folder
  // that cannot be read counts as missing.
  std::error_code e;
  if (!fs::exists(tty, e)) {
    // Neither a terminal nor a device: a cable that is not plugged in.
    if (!has_node) return look;
    return not_a_port("it is not a terminal");
  }
  if (!fs::exists(tty / "device", e)) {
    return not_a_port(
        "it is a terminal without a device of its own (a console or a "
        "pseudo-terminal)");
  }
  // A missing "type" file passes: only a slot that states 0 is refused.
  if (fs::exists(tty / "type", e) && FirstLine(tty / "type") == "0") {
    return not_a_port("it is a serial port slot without a UART");
  }
  if (!has_node) return look;  // the kernel has the port, its device file is not there yet
  if (!S_ISCHR(node.st_mode)) return not_a_port("it is not a character device");
  if (fs::exists(tty / "dev", e)) {
    const std::string numbers = FirstLine(tty / "dev");
    unsigned major_number = 0, minor_number = 0;
    char end = 0;
    // The extra %c catches trailing text: "4:64" converts two values and passes on to the
    // comparison, "4:64x" converts three and is refused.
    if (std::sscanf(numbers.c_str(), "%u:%u%c", &major_number, &minor_number, &end) != 2 ||
        makedev(major_number, minor_number) != node.st_rdev) {
      return not_a_port("its device file is not the kernel's terminal " + std::string(name) + " (" +
                        numbers + ")");
    }
    look.device = node.st_rdev;
  }
  look.state = PortLook::State::kPort;
  look.port.name = std::string(name);
  // The link's last part is the driver's name: a target ending in "drivers/ftdi_sio" gives
  // "ftdi_sio". Without the link the port still counts, with an empty driver.
  const fs::path driver = fs::read_symlink(tty / "device" / "driver", e);
  if (!e) look.port.driver = driver.filename().string();
  return look;
}

std::vector<SerialPort> PortFolders::List() const {
  std::vector<SerialPort> ports;
  std::error_code ec;
  const fs::path ttys = fs::path(root_ + "/sys/class/tty");
  // An error on opening the folder or moving on ends the loop without throwing; the ports found
  // until then are returned.
  for (fs::directory_iterator it(ttys, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string why;
    if (!ValidPortName(name, &why)) continue;
    PortLook look = Look(name);
    if (look.state == PortLook::State::kPort) ports.push_back(std::move(look.port));
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPort& a, const SerialPort& b) { return NaturalLess(a.name, b.name); });
  return ports;
}

// Since "/" and a leading "." are refused, a name that passes stays a single entry of the folder
// it is joined to. *error is written only on failure and must not be null.
bool ValidPortName(std::string_view name, std::string* error) {
  if (name.empty()) {
    *error = "no serial port is named";
    return false;
  }
  if (name.size() > kMaxPortName) {
    *error = "the serial port name is longer than " + std::to_string(kMaxPortName) + " characters";
    return false;
  }
  if (name[0] == '.') {
    *error = "\"" + std::string(name) + "\" is not a serial port name";
    return false;
  }
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) {
      *error = "the serial port name \"" + std::string(name) +
               "\" holds a character other than letters, digits, \".\", \"_\" and \"-\"";
      return false;
    }
  }
  return true;
}

bool NaturalLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      // Compare by value: strip leading zeros, then by length, then digit by digit.
      std::string_view da = a.substr(i, ie - i), db = b.substr(j, je - j);
      while (da.size() > 1 && da[0] == '0') da.remove_prefix(1);
      while (db.size() > 1 && db[0] == '0') db.remove_prefix(1);
      // With leading zeros gone, the shorter run is the smaller number: "2" comes before "10".
      // Nothing is converted to an integer, so long runs cannot overflow.
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One name has ended here; the one with less left goes first, "ttyS" before "ttyS1".
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Names that differ only in leading zeros get here: "tty07" goes before "tty7". Thus only
  // identical names compare as equal, and the sorted order is fixed.
  return a < b;
}

bool IsAdapterDriver(std::string_view driver) {
  return driver == "ftdi_sio" || driver == "pl2303";
}

std::vector<SerialPort> AdapterPorts(const std::vector<SerialPort>& ports) {
  std::vector<SerialPort> adapters;
  for (const auto& port : ports) {
    if (IsAdapterDriver(port.driver)) adapters.push_back(port);
  }
  return adapters;
}

std::string AdapterName(size_t number) {
  return "usbserial-" + std::to_string(number);
}

size_t AdapterNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "usbserial-";
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  const std::string_view digits = name.substr(kPrefix.size());
  // Four digits at most bound the result to 9999, and refusing a leading zero leaves one spelling
  // for each number: "usbserial-0" and "usbserial-01" both give 0.
  if (digits.empty() || digits.size() > 4 || digits[0] == '0') return 0;
  size_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<size_t>(c - '0');
  }
  return number;
}

}  // namespace backend
