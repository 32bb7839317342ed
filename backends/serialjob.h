// Serial device URIs and the job on a serial port: the port taken for the job, termios
// line settings, the writes and the wait until everything has been sent.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

#include "jobinput.h"
#include "serialports.h"
#include "status.h"

namespace backend {

struct LineSettings {
  enum class Parity { kNone, kEven, kOdd };
  enum class Flow { kNone, kSoft, kHard };  // none, XON/XOFF, RTS/CTS
  int baud = 57600;
  int data_bits = 8;
  Parity parity = Parity::kNone;
  Flow flow = Flow::kNone;
  // One stop bit always.
};

struct SerialUri {
  std::string port;  // the port's name, e.g. ttyUSB0 or usbserial-1
  LineSettings line;
};

// scheme:/dev/cu.<port>[?baud=N+bits=7|8+parity=none|even|odd+flow=none|soft|hard]
// Options may be separated by "+" or "&" and come in any order; any left out keep the
// default 57600 8N1 without flow control. Anything else gives nullopt and a message.
std::optional<SerialUri> ParseSerialUri(std::string_view uri, std::string_view scheme,
                                        std::string* error);

// The terminal settings for `line`, from the port's current ones: raw mode (no output
// processing, so every byte goes out as it is), the speed, data bits, parity, one stop
// bit, and the flow control.
termios LineTermios(termios current, const LineSettings& line);

// Puts an open terminal into raw mode (no output processing, so every byte goes out as it
// is) with the given line settings. False with a message when `fd` is no terminal or the
// settings are refused.
bool ApplyLineSettings(int fd, const LineSettings& line, std::string* error);

struct SerialTimings {
  int poll_ms = 1000;                            // longest wait between looks at the cancel flag
  int stall_report_ms = 10000;                   // a port that takes no data this long is reported
  int wait_ms = DeviceWait::kDefaultIntervalMs;  // between looks at an absent or busy port
};

// Prints the job on the port that the URI names, as CUPS runs a backend for a job:
//  - the name is looked at before anything is opened (PortFolders::Look); with
//    `adapters`, "usbserial-N" is the N-th adapter port of the listing;
//  - the port is taken for the job alone: the lock that Qt's serial port takes
//    (seriallock.h), then TIOCEXCL on our descriptor;
//  - while the port is absent (a cable unplugged, a printer off) or held by another
//    program or job, the job waits (DeviceWait) and looks again every wait_ms; jobs of
//    all queues on the port take it in the order in which they came (PortTurns), each as
//    soon as the one before it lets go;
//  - a port that refuses the print system's user stops the queue only once it has
//    refused for 10 seconds (udev gives a new port its access entry a moment after the
//    port appears); until then the job waits as for an absent port;
//  - the line settings are applied, every byte of `input` is written, and the job waits
//    until all has been sent.
// Returns the backend exit code:
//   kBackendOk            everything sent, or the job was cancelled (SIGTERM)
//   kBackendRetryCurrent  the port went away in the middle of the job: the scheduler
//                         runs the job again at once, which waits for the port and
//                         prints the whole job
//   kBackendStop          the name is no serial port, the print system's user may not
//                         open it, or it refuses the line settings: the queue stops and
//                         keeps its jobs until the administrator mends it (the caller
//                         ends the job with StopAfterFilters)
//   kBackendFailed        the job's own data cannot be read
int PrintOnSerialPort(const PortFolders& folders, const SerialUri& uri, bool adapters,
                      JobInput& input, const Status& status, const SerialTimings& timings = {},
                      JobFilters* filters = nullptr);

}  // namespace backend
