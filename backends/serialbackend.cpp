#include "serialbackend.h"

#include "jobinput.h"
#include "serialjob.h"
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
  InstallCancelHandler();
  const Status status;
  std::string why;
  const auto args = ParseJobArgs(argc, argv, &why);
  if (!args) {
    status.Error(std::string("Usage: ") + backend.scheme +
                 " job-id user title copies options [file] (" + why + ")");
    return kBackendFailed;
  }
  const auto uri = ParseSerialUri(args->device_uri, backend.scheme, &why);
  if (!uri) {
    status.Error("Bad device URI: " + why);
    return kBackendFailed;
  }
  const auto input = JobInput::Open(*args, &why);
  if (!input) {
    status.Error(why);
    return kBackendFailed;
  }
  const PortFolders folders = PortFolders::FromEnvironment();
  std::string port = uri->port;
  if (const size_t number = backend.adapters ? AdapterNumber(port) : 0; number > 0) {
    // usbserial-N is the N-th adapter port in the order of the listing.
    const auto adapters = AdapterPorts(folders.List());
    if (number > adapters.size()) {
      status.State("+offline-report");
      status.Error("The USB-serial cable " + port + " is not connected (" +
                   std::to_string(adapters.size()) + " cable(s) found); the job will be retried.");
      return kBackendRetry;
    }
    status.Debug(port + " is " + adapters[number - 1].name);
    port = adapters[number - 1].name;
  }
  return SendToSerialPort(folders.DevicePath(port), uri->port, uri->line, *input, status);
}

}  // namespace backend
