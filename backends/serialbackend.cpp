/*
 * Lists a serial backend's ports or prints one job, depending on the argument count. The
 * SerialBackend record sets the scheme and whether ports go by device name or adapter number, so
 * both programs share one path. A job passes from arguments to URI to input to PrintOnSerialPort,
 * and its result becomes the exit code.
 */
#include "serialbackend.h"

#include <stdlib.h>

#include <cstdlib>

#include "jobinput.h"
#include "serialjob.h"
#include "status.h"

namespace backend {

// The header's extern declarations give both constants external linkage; without them const would
// keep them local here and the main functions would not link.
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
      // Numbers start at 1 because OpenForJob takes cables[number - 1] and reads 0 as no adapter
      // name. It uses the same AdapterPorts order, so number 2 is adapters[1] here.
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

namespace {

// The interval between looks at an absent or busy port: LABEL_SERIAL_WAIT_MS (tests
// shorten it; read as LABEL_SERIAL_ROOT is, and never passed by the scheduler), else the
// default.
int WaitInterval() {
  const char* text = secure_getenv("LABEL_SERIAL_WAIT_MS");
  if (!text || !*text) return DeviceWait::kDefaultIntervalMs;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  // "250" is taken; "250ms" leaves end at the m and "5" is below the range, so both give the
  // default. A number too big for long comes back as LONG_MAX and fails the upper bound.
  if (*end != '\0' || ms < 10 || ms > 600000) return DeviceWait::kDefaultIntervalMs;
  return static_cast<int>(ms);
}

}  // namespace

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
  // Made before the URI is checked, since a bad URI already ends through StopAfterFilters.
  JobFilters filters = JobFilters::ForJob(!args->file);
  const auto uri = ParseSerialUri(args->device_uri, backend.scheme, &why);
  if (!uri) {
    status.Error("Bad device URI: " + ForMessage(why, 240) +
                 ". Set the queue's device to a URI that \"lpinfo -v\" lists. " +
                 QueueStoppedNote());
    return StopAfterFilters(status, filters);
  }
  const auto input = JobInput::Open(*args, &why);
  if (!input) {
    // An unreadable print file concerns this job alone, so it does not take the queue-stopping
    // path of a bad URI.
    status.Error(why);
    return kBackendFailed;
  }
  SerialTimings timings;
  timings.wait_ms = WaitInterval();
  const int code = PrintOnSerialPort(PortFolders::FromEnvironment(), *uri, backend.adapters, *input,
                                     status, timings, &filters);
  return code == kBackendStop ? StopAfterFilters(status, filters) : code;
}

}  // namespace backend
