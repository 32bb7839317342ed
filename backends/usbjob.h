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
  // Between two looks for a printer that is not connected or is held by another program.
  int wait_interval_ms = DeviceWait::kDefaultIntervalMs;
  // After a failed transfer, before looking whether the printer has left the bus: an
  // unplugged printer may fail its last transfer a moment before the bus reports it gone.
  int settle_ms = 1000;
};

// Receives the printer's back-channel bytes.
using BackChannel = std::function<void(const uint8_t* data, size_t size)>;

// Prints the job on the printer that `uri` names. A printer that is not connected (switched
// off, unplugged) or is held by another program is waited for, as long as it takes: the
// scheduler would count every "retry later" against its retry limit and then abort the
// job. Returns the backend exit code:
//   kBackendOk            everything sent, or the job was cancelled (SIGTERM)
//   kBackendRetryCurrent  the printer went away during the job: the scheduler runs the job
//                         again at once on this queue, without counting a retry, and that
//                         run waits for the printer and sends the whole job
//   kBackendStop          no permission to use the printer, the printer refuses the data or
//                         cannot be used: the scheduler stops the queue and keeps its jobs
//   kBackendFailed        the job cannot be read
int PrintOnUsb(Bus& bus, const UsbUri& uri, JobInput& input, const Status& status,
               const BackChannel& back_channel, const UsbTimings& timings = {},
               JobFilters* filters = nullptr);

// Job mode of qusb over `bus` (argc 6 or 7), nullptr `bus` when the USB bus cannot be
// used (`bus_error` says why). A device URI that is not valid stops the queue; a job
// that stops the queue ends with StopAfterFilters.
int QusbJob(int argc, char** argv, Bus* bus, const std::string& bus_error);

}  // namespace backend::usb
