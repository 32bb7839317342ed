// Test fixtures of the serial backends: a folder that stands in for /dev and
// /sys/class/tty (the backends read it through LABEL_SERIAL_ROOT), and pseudo-terminals
// that stand in for serial ports.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace backend_test {

// A temporary folder with dev/ and sys/class/tty/, removed by the destructor.
class PortTree {
 public:
  PortTree();
  ~PortTree();
  PortTree(const PortTree&) = delete;
  PortTree& operator=(const PortTree&) = delete;

  const std::string& root() const { return root_; }

  // A serial port `name` whose device is `device` (a character device such as a
  // pseudo-terminal, linked from the device folder; "" for none), bound to the kernel
  // driver `driver` ("" for none). The terminal's "dev" file holds the device's number
  // when it is a character device. `uart_type` is written to the terminal's "type" file
  // unless it is empty.
  void AddPort(std::string_view name, std::string_view device, std::string_view driver,
               std::string_view uart_type = "");
  // A serial port whose device file is a character device made here with mknod (root
  // only), owned by root and `group` with `mode`; returns its path.
  std::string AddPortNode(std::string_view name, dev_t device, std::string_view group,
                          unsigned mode);
  // A terminal without a device of its own, as virtual consoles are.
  void AddVirtualTerminal(std::string_view name, std::string_view device);
  // Removes the port's device (the cable is pulled).
  void RemoveDevice(std::string_view name);
  // Gives a port of the tree another device (the cable plugged in again, the adapter
  // back with a new terminal).
  void ReplaceDevice(std::string_view name, std::string_view device);

 private:
  std::string root_;
};

// A pseudo-terminal: the backend writes to the terminal side (path()), and a thread of the
// test reads what arrives on the controller side. The test keeps the terminal side open
// itself (terminal_fd()), so the line settings stay readable after the backend has ended.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  int terminal_fd() const { return terminal_; }

  // Starts reading the controller side; with `close_after` > 0 the controller is closed
  // once that many bytes have arrived (the port goes away).
  void StartReading(size_t close_after = 0);
  // Starts reading the controller side as a printer that takes only what the test lets
  // through with Allow(), nothing at first: a backend that holds the port stays blocked,
  // still holding it, once the line's buffer is full, until the test lets its bytes in.
  void StartGatedReading();
  // Lets `bytes` more bytes through the gate of StartGatedReading().
  void Allow(size_t bytes);
  // Waits until `size` bytes have arrived or `timeout_ms` has passed, and returns what
  // has arrived.
  std::string WaitFor(size_t size, int timeout_ms = 60000);
  // Stops reading and returns everything that arrived, with whatever the other side has
  // written by now (and, when gated, was let through).
  std::string Received();

 private:
  struct Reader;
  void Start(size_t close_after, bool gated);
  // Reads what is there now, at most `most` bytes; 0 when nothing is.
  size_t ReadNow(char* buf, size_t most);
  int master_ = -1;
  int terminal_ = -1;
  std::string path_;
  std::unique_ptr<Reader> reader_;
};

}  // namespace backend_test
