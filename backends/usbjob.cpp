#include "usbjob.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace backend::usb {

namespace {

const char* ResultText(UsbResult result) {
  switch (result) {
    case UsbResult::kOk:
      return "success";
    case UsbResult::kTimeout:
      return "time-out";
    case UsbResult::kStall:
      return "endpoint halted";
    case UsbResult::kNoDevice:
      return "device gone";
    case UsbResult::kBusy:
      return "in use";
    case UsbResult::kAccess:
      return "no permission";
    case UsbResult::kError:
      break;
  }
  return "I/O error";
}

// The printer as messages name it, from the URI (outside text, so cut and shown plain).
std::string Describe(const UsbUri& uri) {
  std::string text = ForMessage(uri.make + " " + uri.model, 120);
  if (uri.serial && !uri.serial->empty())
    text += " (serial number " + ForMessage(*uri.serial) + ")";
  return text;
}

// Reads the back channel on a thread of its own while the job is written, and stops
// (joining the thread) when it goes out of scope.
class BackChannelReader {
 public:
  BackChannelReader(Connection& connection, const BackChannel& sink, int timeout_ms)
      : thread_([this, &connection, &sink, timeout_ms] {
          uint8_t buf[512];
          while (!stop_) {
            size_t got = 0;
            const UsbResult r = connection.Read(buf, sizeof buf, timeout_ms, &got);
            if (got > 0 && sink) sink(buf, got);
            if (r != UsbResult::kOk && r != UsbResult::kTimeout) break;
          }
        }) {}
  ~BackChannelReader() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A printer that is there but cannot be used: no permission, or an error the printer
// will not get over by waiting.
int Unusable(const Status& status, const std::string& printer, const PrinterInterface& target,
             UsbResult result, const std::string& detail) {
  if (result == UsbResult::kAccess) {
    const std::string look = target.device_node.empty()
                                 ? std::string("see its device under /dev/bus/usb")
                                 : "see \"ls -l " + target.device_node + "\"";
    status.Error("No permission to use the USB printer " + printer + " (" + detail +
                 "). The print system runs qusb as user lp with group lp alone, and Debian's "
                 "udev rules give USB printers to group lp with mode 0664: " +
                 look +
                 " and mend a local udev rule that gives the printer another group or mode. " +
                 QueueStoppedNote());
  } else {
    status.Error("Cannot use the USB printer " + printer + ": " + detail +
                 ". Check the printer and its cable. " + QueueStoppedNote());
  }
  return kBackendStop;
}

// Finds the printer that `uri` names and takes its interface, waiting while it is not
// connected or is held by another program. nullptr with *exit_code when the job ends
// here: cancelled while waiting, or a printer that cannot be used.
std::unique_ptr<Connection> Connect(Bus& bus, const UsbUri& uri, const std::string& printer,
                                    const Status& status, DeviceWait& wait,
                                    PrinterInterface* target, int* exit_code) {
  // A printer just switched on is on the bus a moment before udev gives its device file to
  // group lp: it cannot be used only once it has refused three looks in a row.
  Refusals refusals(3, std::chrono::milliseconds(0));
  for (;;) {
    std::string reason;
    bool refused = false;
    const auto found = FindPrinter(uri, ChoosePrinters(bus.Printers()));
    if (!found) {
      reason = "The USB printer " + printer + " is not connected or not switched on.";
    } else {
      UsbResult result = UsbResult::kOk;
      std::string detail;
      std::unique_ptr<Connection> connection = bus.Open(*found, &result, &detail);
      if (connection) {
        result = connection->Claim(&detail);
        if (result == UsbResult::kOk) {
          *target = *found;
          return connection;
        }
        connection->Release();
      }
      if (result == UsbResult::kNoDevice) {
        reason = "The USB printer " + printer + " went away (" + detail + ").";
      } else if (result == UsbResult::kBusy) {
        reason = "The USB printer " + printer + " is in use by another program (" + detail + ").";
      } else if (!refusals.Lasting()) {
        refused = true;
        reason = "The USB printer " + printer + " cannot be used yet (" + detail + ").";
      } else {
        *exit_code = Unusable(status, printer, *found, result, detail);
        return nullptr;
      }
    }
    if (!refused) refusals.Reset();
    if (!wait.Wait(reason)) {
      *exit_code = kBackendOk;
      return nullptr;
    }
  }
}

// The printer went away in the middle of the job. It lost what it had taken, so the job
// cannot go on where it stopped: the scheduler runs it again at once, and the new run
// waits for the printer.
int Disconnected(const Status& status, const std::string& printer, uint64_t sent) {
  status.State("+offline-report");
  status.Error("The USB printer " + printer + " was disconnected after " + std::to_string(sent) +
               " bytes. The job starts again and prints from the beginning once the printer "
               "is back; labels printed before may print twice.");
  return kBackendRetryCurrent;
}

}  // namespace

int PrintOnUsb(Bus& bus, const UsbUri& uri, JobInput& input, const Status& status,
               const BackChannel& back_channel, const UsbTimings& timings, JobFilters* filters) {
  const std::string printer = Describe(uri);
  DeviceWait wait(status, timings.wait_interval_ms, filters);
  PrinterInterface target;
  int exit_code = kBackendOk;
  std::unique_ptr<Connection> connection =
      Connect(bus, uri, printer, status, wait, &target, &exit_code);
  if (!connection) return exit_code;
  struct Releaser {
    Connection& c;
    ~Releaser() { c.Release(); }
  } releaser{*connection};
  if (wait.waited()) {
    wait.Found();
  } else {
    status.State("-offline-report");
  }
  status.Info("Printing on the USB printer " + printer + " at " + target.location);

  std::optional<BackChannelReader> reader;
  if (target.bulk_in) reader.emplace(*connection, back_channel, timings.read_timeout_ms);

  uint64_t sent = 0;
  StallWatch stall(status, timings.stall_report_ms);
  int halts = 0;
  std::vector<char> buffer(timings.chunk * 4);
  std::string why;
  for (;;) {
    if (Cancelled()) {
      status.Info("Job canceled after " + std::to_string(sent) + " bytes.");
      return kBackendOk;
    }
    const ssize_t got = input.Read(buffer.data(), buffer.size(), &why);
    if (got < 0) {
      status.Error(why);
      return kBackendFailed;
    }
    if (got == 0) break;
    const auto* data = reinterpret_cast<const uint8_t*>(buffer.data());
    size_t done = 0;
    stall.Restart();
    while (done < static_cast<size_t>(got)) {
      if (Cancelled()) {
        status.Info("Job canceled after " + std::to_string(sent) + " bytes.");
        return kBackendOk;
      }
      const size_t size = std::min(timings.chunk, static_cast<size_t>(got) - done);
      size_t written = 0;
      const UsbResult result =
          connection->Write(data + done, size, timings.write_timeout_ms, &written);
      written = std::min(written, size);
      done += written;
      sent += written;
      if (written > 0) {
        stall.Progress();
      }
      switch (result) {
        case UsbResult::kOk:
          halts = 0;
          break;
        case UsbResult::kTimeout:
          stall.Waiting();
          break;
        case UsbResult::kStall:
          if (++halts > timings.max_halts) {
            status.Error("The USB printer " + printer + " keeps refusing data after " +
                         std::to_string(sent) +
                         " bytes (endpoint halted). Check the printer: labels, ribbon, "
                         "print head and its error lights. " +
                         QueueStoppedNote());
            return kBackendStop;
          }
          status.Debug("Bulk-out endpoint halted; clearing it.");
          connection->ClearStall();
          break;
        case UsbResult::kNoDevice:
          return Disconnected(status, printer, sent);
        default: {
          // An unplugged printer may end its last transfer with an I/O error before it
          // leaves the bus.
          const timespec settle{timings.settle_ms / 1000, (timings.settle_ms % 1000) * 1000000L};
          nanosleep(&settle, nullptr);
          const auto still = FindPrinter(uri, ChoosePrinters(bus.Printers()));
          if (!still || still->location != target.location) {
            return Disconnected(status, printer, sent);
          }
          status.Error("Sending to the USB printer " + printer + " failed after " +
                       std::to_string(sent) + " bytes: " + ResultText(result) +
                       ". Check the printer and its cable. " + QueueStoppedNote());
          return kBackendStop;
        }
      }
    }
  }
  reader.reset();
  status.Info("Sent " + std::to_string(sent) + " bytes to " + printer + ".");
  return kBackendOk;
}

namespace {

// The scheduler's back channel to the filters (file descriptor 3), when it is open. A
// reader that does not keep up loses back-channel data, never the job.
void WriteBackChannel(const uint8_t* data, size_t size) {
  constexpr int kBackChannelFd = 3;
  while (size > 0) {
    pollfd p{kBackChannelFd, POLLOUT, 0};
    if (poll(&p, 1, 1000) <= 0 || !(p.revents & POLLOUT)) return;
    const ssize_t n = write(kBackChannelFd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

int QusbJob(int argc, char** argv, Bus* bus, const std::string& bus_error) {
  InstallCancelHandler();
  const Status status;
  std::string why;
  const auto args = ParseJobArgs(argc, argv, &why);
  if (!args) {
    status.Error("Usage: qusb job-id user title copies options [file] (" + why + ")");
    return kBackendFailed;
  }
  JobFilters filters = JobFilters::ForJob(!args->file);
  const auto uri = ParseUri(args->device_uri, &why);
  if (!uri) {
    status.Error(why +
                 " Choose the printer again for the queue (lpinfo -v lists the URIs of the "
                 "connected printers). " +
                 QueueStoppedNote());
    return StopAfterFilters(status, filters);
  }
  const auto input = JobInput::Open(*args, &why);
  if (!input) {
    status.Error(why);
    return kBackendFailed;
  }
  if (!bus) {
    status.Error("Cannot use the USB bus: " + bus_error + ". " + QueueStoppedNote());
    return StopAfterFilters(status, filters);
  }
  const bool back_channel_open = fcntl(3, F_GETFD) != -1;
  const int code =
      PrintOnUsb(*bus, *uri, *input, status,
                 back_channel_open ? BackChannel(WriteBackChannel) : BackChannel(), {}, &filters);
  return code == kBackendStop ? StopAfterFilters(status, filters) : code;
}

}  // namespace backend::usb
