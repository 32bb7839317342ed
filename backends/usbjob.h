// A job on a USB printer: find the printer the URI names, claim its interface, write the
// job in chunks with time-outs, and pass what the printer says on its back channel to the
// scheduler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "jobinput.h"
#include "status.h"
#include "usbdevice.h"
#include "usbprinter.h"

namespace backend::usb {

struct UsbTimings {
  size_t chunk = 16384;         // bytes per bulk transfer
  int write_timeout_ms = 1000;  // one transfer; also the longest wait before a cancel is seen
  int read_timeout_ms = 250;    // one back-channel read
  int stall_report_ms = 10000;  // a printer that takes no data this long is reported
  int max_halts = 3;            // halted endpoint cleared this often in a row, then failure
};

// Receives the printer's back-channel bytes.
using BackChannel = std::function<void(const uint8_t* data, size_t size)>;

// Prints the job on the printer that `uri` names. Returns the backend exit code:
//   kBackendOk      everything sent, or the job was cancelled (SIGTERM) between writes
//   kBackendRetry   the printer is not connected, is in use, or went away during the job
//   kBackendFailed  no permission, the printer refuses the data, the job cannot be read
int PrintOnUsb(Bus& bus, const UsbUri& uri, JobInput& input, const Status& status,
               const BackChannel& back_channel, const UsbTimings& timings = {});

// Job mode of qusb over `bus` (argc 6 or 7), nullptr `bus` when the USB bus cannot be
// used (`bus_error` says why).
int QusbJob(int argc, char** argv, Bus* bus, const std::string& bus_error);

}  // namespace backend::usb
