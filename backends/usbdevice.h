// The small device layer between qusb and the USB bus. The real one is libusb
// (usblibusb.h); tests put a printer double in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace backend::usb {

// One printer-class interface (class 7, subclass 1) with a bulk-out endpoint.
struct PrinterInterface {
  std::string location;     // where the device sits on the bus, e.g. "1-4.2" (for messages)
  std::string device_node;  // its device file, e.g. "/dev/bus/usb/001/004" ("" when unknown)
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  int configuration = 0;  // bConfigurationValue
  int config_index = 0;   // index of that configuration (for the device ID request)
  int interface_number = 0;
  int alt_setting = 0;
  int protocol = 0;  // 1 unidirectional, 2 bidirectional, 3 IEEE 1284.4, 4 IPP over USB
  uint8_t bulk_out = 0;
  std::optional<uint8_t> bulk_in;  // the back channel, where the printer has one
  std::string device_id;           // the IEEE 1284 device ID the printer reports ("" when unknown)
  // String descriptors ("" when none), as the kernel keeps them in sysfs where it does
  // (readable by every user, so the listing and the job see the same text).
  std::string manufacturer, product, serial;
};

enum class UsbResult {
  kOk,
  kTimeout,   // the transfer did not finish in time (some bytes may have gone)
  kStall,     // the endpoint is halted
  kNoDevice,  // the device is gone
  kBusy,      // another program holds the interface
  kAccess,    // no permission to open the device
  kError,     // anything else (see the text of the result)
};

// An open printer interface.
class Connection {
 public:
  virtual ~Connection() = default;
  // Selects the configuration when needed, detaches a kernel driver that holds the
  // interface, claims it and selects its alternate setting.
  virtual UsbResult Claim(std::string* detail) = 0;
  // One bulk-out transfer of `size` bytes; *written tells how many went, also on a time-out.
  virtual UsbResult Write(const uint8_t* data, size_t size, int timeout_ms, size_t* written) = 0;
  // One bulk-in transfer from the back channel; *got tells how many bytes arrived.
  virtual UsbResult Read(uint8_t* data, size_t size, int timeout_ms, size_t* got) = 0;
  // Clears a halted bulk-out endpoint.
  virtual UsbResult ClearStall() = 0;
  // Releases the interface and gives it back to the kernel driver that held it.
  virtual void Release() = 0;
};

class Bus {
 public:
  virtual ~Bus() = default;
  // Every printer-class interface with a bulk-out endpoint, in bus order.
  virtual std::vector<PrinterInterface> Printers() = 0;
  // Opens the device of `printer`; nullptr with *result and *detail set when it cannot.
  virtual std::unique_ptr<Connection> Open(const PrinterInterface& printer, UsbResult* result,
                                           std::string* detail) = 0;
};

}  // namespace backend::usb
