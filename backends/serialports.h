// The system's serial ports as the serial backends see them, and the names of the maker's
// USB-serial adapter cables.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace backend {

struct SerialPort {
  std::string name;    // as the system lists it: ttyS0, ttyUSB0, ttyACM0 ...
  std::string driver;  // kernel driver of the port's device (ftdi_sio, pl2303, cdc_acm ...)
};

// What a name in the device folder is, as far as the serial backends are concerned.
struct PortLook {
  enum class State {
    kPort,      // a serial port the listing offers
    kAbsent,    // nothing of that name: a cable that is not plugged in, a printer turned off
    kNotAPort,  // something else: a virtual terminal, a pseudo-terminal, a file, a disk ...
  };
  State state = State::kAbsent;
  SerialPort port;   // kPort: the port
  dev_t device = 0;  // kPort: its device number, when the kernel's list gives it
  std::string why;   // kNotAPort: what it is instead, for messages
};

// The two folders the serial backends read: the device folder (/dev) and the kernel's
// list of terminals (/sys/class/tty). Tests point both at a folder of their own through
// the environment variable LABEL_SERIAL_ROOT, which is read only when it is set and the
// program is not running set-user-ID; the scheduler never passes it to a backend.
class PortFolders {
 public:
  PortFolders() = default;  // the system's own folders
  explicit PortFolders(std::string root) : root_(std::move(root)) {}
  static PortFolders FromEnvironment();

  // root/dev/<name>
  std::string DevicePath(std::string_view name) const;

  // Whether `name` (a valid port name) is a serial port: a terminal of /sys/class/tty
  // that belongs to a device (virtual consoles and pseudo-terminals do not), is not a UART
  // slot without a UART ("type" 0), and has a character device in the device folder
  // whose device number is the terminal's ("dev"). Nothing is opened: a name is looked at
  // before a job opens it.
  PortLook Look(std::string_view name) const;

  // Every serial port that Look() finds among the terminals of /sys/class/tty, in natural
  // order (ttyS2 before ttyS10).
  std::vector<SerialPort> List() const;

 private:
  std::string root_;
};

// Port names are single names inside the device folder: letters, digits, ".", "_" and
// "-", not starting with ".", at most kMaxPortName characters.
constexpr size_t kMaxPortName = 64;
bool ValidPortName(std::string_view name, std::string* error);

// ttyS2 before ttyS10: runs of digits compare by value.
bool NaturalLess(std::string_view a, std::string_view b);

// USB-serial adapter cables of the kinds the maker ships (FTDI and Prolific). On Linux
// their ports are ttyUSB ports of the drivers ftdi_sio and pl2303. The backend
// QuorvelleUSBSerial names the adapter ports "usbserial-1", "usbserial-2" ... in the order
// of List(), so one cable is always "usbserial-1", whatever its ttyUSB number.
bool IsAdapterDriver(std::string_view driver);
std::vector<SerialPort> AdapterPorts(const std::vector<SerialPort>& ports);
std::string AdapterName(size_t number);  // 1 -> "usbserial-1"
// The number of an adapter name "usbserial-N" (N from 1, no leading zero), 0 for any other
// name.
size_t AdapterNumber(std::string_view name);

}  // namespace backend
