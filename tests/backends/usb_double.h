// A printer double behind the USB device layer of qusb (backends/usbdevice.h): it plays a
// printer that takes data in transfers, times out, halts its endpoint, is unplugged, and
// answers on its back channel, as a script of the test says.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbdevice.h"

namespace backend_test {

// What one write transfer does: the result it reports and how many bytes it takes. A
// time-out takes as long as the transfer's time-out.
struct WriteStep {
  backend::usb::UsbResult result;
  size_t accept;
};

struct FakePrinter {
  backend::usb::PrinterInterface info;
  // Results of opening and claiming: the scripts' results in order, then these.
  std::deque<backend::usb::UsbResult> open_script, claim_script;
  backend::usb::UsbResult open_result = backend::usb::UsbResult::kOk;
  backend::usb::UsbResult claim_result = backend::usb::UsbResult::kOk;
  // Not on the bus for this many looks at it (calls of Printers()): switched off, or
  // unplugged and not yet back.
  int absent_looks = 0;
  // Write transfers take their steps in order; once the script is used up, each transfer
  // takes all it is given.
  std::deque<WriteStep> script;
  // Unplugged after this many bytes (never when 0): the connection fails from then on,
  // and the printer stays off the bus for `away_looks` looks, then is back and takes
  // everything.
  size_t unplug_after = 0;
  int away_looks = 0;
  // What the printer sends on its back channel, one piece per read.
  std::deque<std::string> back_channel;
  // Called after every write transfer, with the bytes received so far.
  std::function<void(size_t received)> after_write;

  // What happened.
  std::mutex mutex;
  std::string received;
  std::vector<size_t> transfer_sizes;
  int opens = 0, claims = 0, releases = 0, clear_stalls = 0;
};

class FakeBus : public backend::usb::Bus {
 public:
  std::shared_ptr<FakePrinter> Add(backend::usb::PrinterInterface info);
  std::vector<backend::usb::PrinterInterface> Printers() override;
  std::unique_ptr<backend::usb::Connection> Open(const backend::usb::PrinterInterface& printer,
                                                 backend::usb::UsbResult* result,
                                                 std::string* detail) override;

 private:
  std::vector<std::shared_ptr<FakePrinter>> printers_;
};

// A bidirectional printer interface at `location` with the given device ID.
backend::usb::PrinterInterface MakeInterface(std::string location, std::string device_id,
                                             int protocol = 2);

}  // namespace backend_test
