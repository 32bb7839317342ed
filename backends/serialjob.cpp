#include "serialjob.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "serialports.h"
#include "uri.h"

namespace backend {

namespace {

struct Baud {
  int rate;
  speed_t code;
};

constexpr Baud kBauds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> BaudCode(int rate) {
  for (const Baud& b : kBauds) {
    if (b.rate == rate) return b.code;
  }
  return std::nullopt;
}

bool ParseInt(std::string_view text, int* value) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

bool ApplyOption(const UriOption& option, LineSettings* line, std::string* error) {
  const std::string& v = option.value;
  if (option.name == "baud") {
    int rate = 0;
    if (ParseInt(v, &rate) && BaudCode(rate)) {
      line->baud = rate;
      return true;
    }
    *error = "the baud rate \"" + v + "\" is not supported";
  } else if (option.name == "bits") {
    if (v == "7" || v == "8") {
      line->data_bits = v[0] - '0';
      return true;
    }
    *error = "the data bits \"" + v + "\" are not 7 or 8";
  } else if (option.name == "parity") {
    if (v == "none" || v == "even" || v == "odd") {
      line->parity = v == "none"   ? LineSettings::Parity::kNone
                     : v == "even" ? LineSettings::Parity::kEven
                                   : LineSettings::Parity::kOdd;
      return true;
    }
    *error = "the parity \"" + v + "\" is not none, even or odd";
  } else if (option.name == "flow") {
    if (v == "none") {
      line->flow = LineSettings::Flow::kNone;
    } else if (v == "soft" || v == "xonxoff") {
      line->flow = LineSettings::Flow::kSoft;
    } else if (v == "hard" || v == "rtscts") {
      line->flow = LineSettings::Flow::kHard;
    } else {
      *error = "the flow control \"" + v + "\" is not none, soft or hard";
      return false;
    }
    return true;
  } else {
    *error = "the device URI has the unknown option \"" + option.name + "\"";
  }
  return false;
}

std::string Errno(int err) {
  return std::strerror(err);
}


}  // namespace

std::optional<SerialUri> ParseSerialUri(std::string_view uri, std::string_view scheme,
                                        std::string* error) {
  const std::string prefix = std::string(scheme) + ":/dev/cu.";
  if (uri.substr(0, prefix.size()) != prefix) {
    *error = "the device URI \"" + std::string(uri) + "\" does not begin with \"" + prefix + "\"";
    return std::nullopt;
  }
  std::string_view rest = uri.substr(prefix.size());
  std::string_view query;
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  SerialUri parsed;
  std::string why;
  const auto port = PercentDecode(rest, &why);
  if (!port) {
    *error = "the port name in the device URI: " + why;
    return std::nullopt;
  }
  if (!ValidPortName(*port, &why)) {
    *error = "the device URI \"" + std::string(uri) + "\": " + why;
    return std::nullopt;
  }
  parsed.port = *port;
  const auto options = ParseUriOptions(query, &why);
  if (!options) {
    *error = "the device URI's options: " + why;
    return std::nullopt;
  }
  for (const auto& option : *options) {
    if (!ApplyOption(option, &parsed.line, error)) return std::nullopt;
  }
  return parsed;
}

termios LineTermios(termios tio, const LineSettings& line) {
  cfmakeraw(&tio);
  const speed_t speed = BaudCode(line.baud).value_or(B57600);
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= line.data_bits == 7 ? CS7 : CS8;
  if (line.parity != LineSettings::Parity::kNone) tio.c_cflag |= PARENB;
  if (line.parity == LineSettings::Parity::kOdd) tio.c_cflag |= PARODD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (line.flow == LineSettings::Flow::kSoft) tio.c_iflag |= IXON | IXOFF;
  if (line.flow == LineSettings::Flow::kHard) tio.c_cflag |= CRTSCTS;
  return tio;
}

bool ApplyLineSettings(int fd, const LineSettings& line, std::string* error) {
  termios tio;
  if (tcgetattr(fd, &tio) != 0) {
    *error = "it is not a serial port (" + Errno(errno) + ")";
    return false;
  }
  tio = LineTermios(tio, line);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    *error = "the line settings were refused (" + Errno(errno) + ")";
    return false;
  }
  return true;
}

int SendToSerialPort(const std::string& device_path, const std::string& port,
                     const LineSettings& line, JobInput& input, const Status& status,
                     const SerialTimings& timings) {
  const std::string what = "the serial port " + port + " (" + device_path + ")";
  // Open without waiting for a carrier; the writes below wait in poll() instead.
  const int fd = open(device_path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENXIO || err == ENODEV) {
      status.State("+offline-report");
      status.Error("Cannot find " + what + ": is the printer's cable plugged in? " +
                   "The job will be retried.");
      return kBackendRetry;
    }
    if (err == EBUSY) {
      status.Info(what + " is in use by another program; the job will be retried.");
      return kBackendRetry;
    }
    if (err == EACCES || err == EPERM) {
      status.Error("No permission to open " + what +
                   ": the print system's user needs write access to it (on Debian, "
                   "membership of the port's group, usually dialout).");
      return kBackendFailed;
    }
    status.Error("Cannot open " + what + ": " + Errno(err));
    return kBackendFailed;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } closer{fd};

  struct stat st;
  std::string why;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    status.Error("Cannot print on " + what + ": it is not a serial port.");
    return kBackendFailed;
  }
  if (!ApplyLineSettings(fd, line, &why)) {
    status.Error("Cannot print on " + what + ": " + why);
    return kBackendFailed;
  }
  status.State("-offline-report");
  status.Info("Printing on " + what + " at " + std::to_string(line.baud) + " baud");

  uint64_t sent = 0;
  auto went_away = [&](int err) {
    status.State("+offline-report");
    status.Error("Lost " + what + " after " + std::to_string(sent) + " bytes (" + Errno(err) +
                 "); the job will be retried.");
    return kBackendRetry;
  };
  auto cancelled = [&] {
    tcflush(fd, TCOFLUSH);
    status.Info("Job canceled after " + std::to_string(sent) + " bytes.");
    return kBackendOk;
  };

  char buffer[8192];
  StallWatch stall(status, timings.stall_report_ms);
  for (;;) {
    if (Cancelled()) return cancelled();
    const ssize_t got = input.Read(buffer, sizeof buffer, &why);
    if (got < 0) {
      status.Error(why);
      return kBackendFailed;
    }
    if (got == 0) break;
    size_t done = 0;
    stall.Restart();
    while (done < static_cast<size_t>(got)) {
      if (Cancelled()) return cancelled();
      const ssize_t n = write(fd, buffer + done, static_cast<size_t>(got) - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        sent += static_cast<uint64_t>(n);
        stall.Progress();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return went_away(errno);
      // The port's buffer is full: the printer holds the line (flow control) or is slow.
      stall.Waiting();
      pollfd p{fd, POLLOUT, 0};
      const int r = poll(&p, 1, timings.poll_ms);
      if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT)) {
        return went_away(EIO);
      }
    }
  }
  // Wait until the port has sent everything; SIGTERM interrupts the wait.
  while (tcdrain(fd) != 0) {
    if (errno != EINTR) return went_away(errno);
    if (Cancelled()) return cancelled();
  }
  status.Info("Sent " + std::to_string(sent) + " bytes to " + port + ".");
  return kBackendOk;
}

}  // namespace backend
