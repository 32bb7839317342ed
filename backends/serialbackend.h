// The two serial backends: qserial (every serial port of the system) and
// QuorvelleUSBSerial (the maker's printer behind a USB-serial adapter cable). Both list
// their ports in the CUPS convention and print the same way; they differ in the ports
// they list and in how a URI names its port.
#pragma once

#include <string>
#include <string_view>

#include "serialports.h"

namespace backend {

struct SerialBackend {
  const char* scheme;  // also the program's file name
  const char* info;    // the scheme line's description
  bool adapters;       // true: list and name adapter ports as usbserial-N
};

extern const SerialBackend kQserial;
extern const SerialBackend kQuorvelleUsbSerial;

// The line settings every listed URI carries: 57600 baud, 8 data bits, no parity, no flow
// control (one stop bit).
inline constexpr std::string_view kDefaultLineOptions = "baud=57600+bits=8+parity=none+flow=none";

// scheme:/dev/cu.<port>?<default line settings>
std::string MakeSerialUri(std::string_view scheme, std::string_view port);

// The whole listing: the scheme line, then one line per port.
std::string SerialListing(const SerialBackend& backend, const PortFolders& folders);

// main() of both programs: the listing without arguments, a job with 5 or 6.
int SerialBackendMain(const SerialBackend& backend, int argc, char** argv);

}  // namespace backend
