#include "usbjob.h"

#include <fcntl.h>
#include <poll.h>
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

std::string Describe(const UsbUri& uri) {
  std::string text = uri.make + " " + uri.model;
  if (uri.serial) text += " (serial number " + *uri.serial + ")";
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

// Failure of opening or claiming: the printer is gone or busy (retry later), or it cannot
// be used at all.
int OpenFailure(const Status& status, const std::string& printer, UsbResult result,
                const std::string& detail) {
  switch (result) {
    case UsbResult::kNoDevice:
      status.State("+offline-report");
      status.Error("The USB printer " + printer + " went away (" + detail +
                   "); the job will be retried.");
      return kBackendRetry;
    case UsbResult::kBusy:
      status.Info("The USB printer " + printer + " is in use by another program (" + detail +
                  "); the job will be retried.");
      return kBackendRetry;
    case UsbResult::kAccess:
      status.Error("No permission to use the USB printer " + printer + " (" + detail +
                   "): the print system's user needs write access to the printer's USB "
                   "device.");
      return kBackendFailed;
    default:
      status.Error("Cannot use the USB printer " + printer + ": " + detail);
      return kBackendFailed;
  }
}

}  // namespace

int PrintOnUsb(Bus& bus, const UsbUri& uri, JobInput& input, const Status& status,
               const BackChannel& back_channel, const UsbTimings& timings) {
  const std::string printer = Describe(uri);
  std::optional<PrinterInterface> target;
  for (const auto& candidate : ChoosePrinters(bus.Printers())) {
    if (Matches(uri, IdentityOf(candidate))) {
      target = candidate;
      break;
    }
  }
  if (!target) {
    status.State("+offline-report");
    status.Error("The USB printer " + printer +
                 " is not connected or not switched on; the job will be retried.");
    return kBackendRetry;
  }

  UsbResult result = UsbResult::kOk;
  std::string detail;
  std::unique_ptr<Connection> connection = bus.Open(*target, &result, &detail);
  if (!connection) return OpenFailure(status, printer, result, detail);
  result = connection->Claim(&detail);
  if (result != UsbResult::kOk) {
    connection->Release();
    return OpenFailure(status, printer, result, detail);
  }
  struct Releaser {
    Connection& c;
    ~Releaser() { c.Release(); }
  } releaser{*connection};
  status.State("-offline-report");
  status.Info("Printing on the USB printer " + printer + " at " + target->location);

  std::optional<BackChannelReader> reader;
  if (target->bulk_in) reader.emplace(*connection, back_channel, timings.read_timeout_ms);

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
      result = connection->Write(data + done, size, timings.write_timeout_ms, &written);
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
                         std::to_string(sent) + " bytes (endpoint halted).");
            return kBackendFailed;
          }
          status.Debug("Bulk-out endpoint halted; clearing it.");
          connection->ClearStall();
          break;
        case UsbResult::kNoDevice:
          status.State("+offline-report");
          status.Error("The USB printer " + printer + " was disconnected after " +
                       std::to_string(sent) + " bytes; the job will be retried.");
          return kBackendRetry;
        default:
          status.Error("Sending to the USB printer " + printer + " failed after " +
                       std::to_string(sent) + " bytes: " + ResultText(result));
          return kBackendFailed;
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
  const auto uri = ParseUri(args->device_uri, &why);
  if (!uri) {
    status.Error("Bad device URI: " + why);
    return kBackendFailed;
  }
  const auto input = JobInput::Open(*args, &why);
  if (!input) {
    status.Error(why);
    return kBackendFailed;
  }
  if (!bus) {
    status.Error("Cannot use the USB bus: " + bus_error);
    return kBackendFailed;
  }
  const bool back_channel_open = fcntl(3, F_GETFD) != -1;
  return PrintOnUsb(*bus, *uri, *input, status,
                    back_channel_open ? BackChannel(WriteBackChannel) : BackChannel());
}

}  // namespace backend::usb
