#include "serialbackend.h"

#include "status.h"

namespace backend {

const SerialBackend kQserial = {"qserial", "Quorvelle serial printer", false};
const SerialBackend kQuorvelleUsbSerial = {"QuorvelleUSBSerial",
                                           "Quorvelle printer on a USB-serial cable", true};

std::string MakeSerialUri(std::string_view scheme, std::string_view port) {
  return std::string(scheme) + ":/dev/cu." + std::string(port) + "?" +
         std::string(kDefaultLineOptions);
}

std::string SerialListing(const SerialBackend& backend, const PortFolders& folders) {
  std::string text = SchemeLine("serial", backend.scheme, backend.info);
  const auto ports = folders.List();
  if (backend.adapters) {
    const auto adapters = AdapterPorts(ports);
    for (size_t i = 0; i < adapters.size(); ++i) {
      const std::string name = AdapterName(i + 1);
      text += ListingLine("serial", MakeSerialUri(backend.scheme, name), "Unknown",
                          "USB-serial cable " + name + " (" + adapters[i].name + ")", "", "");
    }
  } else {
    for (const auto& port : ports) {
      text += ListingLine("serial", MakeSerialUri(backend.scheme, port.name), "Unknown",
                          "Serial port " + port.name, "", "");
    }
  }
  return text;
}

int SerialBackendMain(const SerialBackend& backend, int argc, char** argv) {
  if (argc == 1) {
    return WriteStdout(SerialListing(backend, PortFolders::FromEnvironment())) ? kBackendOk
                                                                               : kBackendFailed;
  }
  (void)argv;
  Status status;
  status.Error(std::string("Usage: ") + backend.scheme +
               " job-id user title copies options [file]");
  return kBackendFailed;
}

}  // namespace backend
