#include "serialjob.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "labelsettings.h"
#include "seriallock.h"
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
    *error = "the baud rate \"" + ForMessage(v, 20) + "\" is not supported";
  } else if (option.name == "bits") {
    if (v == "7" || v == "8") {
      line->data_bits = v[0] - '0';
      return true;
    }
    *error = "the data bits \"" + ForMessage(v, 20) + "\" are not 7 or 8";
  } else if (option.name == "parity") {
    if (v == "none" || v == "even" || v == "odd") {
      line->parity = v == "none"   ? LineSettings::Parity::kNone
                     : v == "even" ? LineSettings::Parity::kEven
                                   : LineSettings::Parity::kOdd;
      return true;
    }
    *error = "the parity \"" + ForMessage(v, 20) + "\" is not none, even or odd";
  } else if (option.name == "flow") {
    if (v == "none") {
      line->flow = LineSettings::Flow::kNone;
    } else if (v == "soft" || v == "xonxoff") {
      line->flow = LineSettings::Flow::kSoft;
    } else if (v == "hard" || v == "rtscts") {
      line->flow = LineSettings::Flow::kHard;
    } else {
      *error = "the flow control \"" + ForMessage(v, 20) + "\" is not none, soft or hard";
      return false;
    }
    return true;
  } else {
    *error = "the device URI has the unknown option \"" + ForMessage(option.name, 20) + "\"";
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
    *error = "the device URI \"" + ForMessage(uri) + "\" does not begin with \"" + prefix + "\"";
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
    *error = "the device URI \"" + ForMessage(uri) + "\": " + why;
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

namespace {

std::string Capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

std::string GroupName(gid_t gid) {
  const group* gr = getgrgid(gid);
  return gr ? std::string(gr->gr_name) : std::to_string(gid);
}

// "owner root, group dialout, mode 0660", or "" when the file cannot be looked at.
std::string Ownership(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + UserName(st.st_uid) + ", group " + GroupName(st.st_gid) + ", mode " + mode;
}

// One look at the port: opened for the job, or why the job waits or stops.
struct PortAttempt {
  enum class Outcome { kOpen, kWait, kStop };
  Outcome outcome = Outcome::kStop;
  int fd = -1;
  std::string what;             // "the serial port ttyUSB0 (/dev/ttyUSB0)", for messages
  std::string wait_for;         // kWait: what the job waits for
  std::function<bool()> ready;  // kWait: true once it is worth looking again at once
  bool refused = false;         // kWait: the port refused us (see Refusals)
  bool busy = false;            // kWait: the port is busy with jobs of ours that came before
  bool relayed = false;         // kWait: what the job ahead in line said it waits for
  std::string back;             // kWait: what is said once the wait is over, "" for the
                                // printer that is there again
};

PortAttempt Stop(PortAttempt attempt, const Status& status, const std::string& message) {
  status.Error(message + " " + QueueStoppedNote());
  attempt.outcome = PortAttempt::Outcome::kStop;
  return attempt;
}

PortAttempt Wait(PortAttempt attempt, std::string what, std::function<bool()> ready = {},
                 std::string back = {}) {
  attempt.outcome = PortAttempt::Outcome::kWait;
  attempt.wait_for = std::move(what);
  attempt.ready = std::move(ready);
  attempt.back = std::move(back);
  return attempt;
}

// What is said once a full lock folder no longer keeps the job waiting.
std::string RoomAgain(int err) {
  return err == ENOSPC || err == EDQUOT ? "There is room in the lock folder again."
                                        : "The lock folder can be used again.";
}

PortAttempt OpenForJob(const PortFolders& folders, const SerialUri& uri, bool adapters,
                       SerialPortLock& lock, PortTurns& turns, Refusals& refusals,
                       const Status& status) {
  PortAttempt attempt;
  std::string name = uri.port;
  if (const size_t number = adapters ? AdapterNumber(name) : 0; number > 0) {
    // usbserial-N is the N-th adapter port in the order of the listing.
    const auto cables = AdapterPorts(folders.List());
    if (number > cables.size()) {
      attempt.what = "the USB-serial cable " + name;
      return Wait(attempt, "The USB-serial cable " + name + " is not connected (" +
                               std::to_string(cables.size()) + " cable(s) found).");
    }
    name = cables[number - 1].name;
  }
  const std::string path = folders.DevicePath(name);
  attempt.what = name == uri.port ? "the serial port " + name + " (" + path + ")"
                                  : "the USB-serial cable " + uri.port + " (" + path + ")";
  const std::string absent =
      "Cannot find " + attempt.what + ": is the printer's cable plugged in and the printer on?";

  // Looked at before anything is opened: opening some device files does something of its
  // own (/dev/ptmx makes a new pseudo-terminal).
  const PortLook look = folders.Look(name);
  if (look.state == PortLook::State::kAbsent) return Wait(attempt, absent);
  if (look.state == PortLook::State::kNotAPort) {
    return Stop(attempt, status,
                "The device URI names " + path + ", which is not a serial port: " + look.why +
                    ". Set the queue's device to a serial port that \"lpinfo -v\" lists.");
  }

  const std::string lock_path = SerialLockPath(path);
  if (!lock_path.empty() && !turns.In(lock_path)) {
    // Without a place the job could overtake the jobs in line: it waits until one can be
    // made, at the usual interval.
    if (const int err = turns.Join(lock_path); err != 0) {
      return Wait(attempt,
                  "No place in line for " + attempt.what + " can be made beside " + lock_path +
                      ": " + LockFolderProblem(err) + ".",
                  {},
                  err == EOVERFLOW ? "The line of jobs has moved on; the job has its place in it."
                                   : RoomAgain(err));
    }
  }
  const std::string free_again = Capitalized(attempt.what) + " is free again.";
  PortTurns::Ahead ahead;
  if (!turns.MyTurn(&ahead)) {
    auto moved = [&turns] { return turns.AheadMoved() && turns.MyTurn(); };
    if (!ahead.waits.empty()) {
      // The job ahead waits as well, for what it said: no job of ours prints, and every
      // queue on the port shows what keeps it, with the offline report.
      attempt = Wait(attempt,
                     ahead.waits + " " +
                         (ahead.count > 1
                              ? "The " + std::to_string(ahead.count) +
                                    " jobs that came before this one wait for it as well, the "
                                    "first " +
                                    ahead.first.Describe() + "."
                              : "The job that came before this one, " + ahead.first.Describe() +
                                    ", waits for it as well."),
                     moved, free_again);
      attempt.relayed = true;
      return attempt;
    }
    // A job of ours holds the port or takes it next: the printer is there and busy, not
    // away, so no offline report.
    attempt = Wait(attempt,
                   Capitalized(attempt.what) +
                       (ahead.count > 1 ? " is busy with " + std::to_string(ahead.count) +
                                              " jobs that came before this one, the first " +
                                              ahead.first.Describe() + "."
                                        : " is busy with a job that came before this one: " +
                                              ahead.first.Describe() + "."),
                   moved);
    attempt.busy = true;
    return attempt;
  }

  LockHolder holder;
  std::string detail;
  const auto taken = lock_path.empty() ? SerialPortLock::Result::kNoFolder
                                       : lock.TakeFile(lock_path, &holder, &detail);
  switch (taken) {
    case SerialPortLock::Result::kTaken:
      break;
    case SerialPortLock::Result::kTakenLeftover:
      status.Warning(detail);
      break;
    case SerialPortLock::Result::kHeld:
      // Qt removes its file when it closes the port.
      return Wait(attempt, Capitalized(attempt.what) + " " + detail,
                  [lock_path] {
                    struct stat st;
                    return lstat(lock_path.c_str(), &st) != 0 && errno == ENOENT;
                  },
                  free_again);
    case SerialPortLock::Result::kCannotLock:
      return Wait(attempt, Capitalized(attempt.what) + " cannot be locked for the job. " + detail,
                  {}, RoomAgain(lock.error()));
    case SerialPortLock::Result::kNoFolder:
      status.Debug("No lock folder can be used; " + attempt.what + " is taken for itself alone.");
      break;
  }

  // Open without waiting for a carrier; the writes wait in poll() instead.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    lock.Release();
    if (err == ENOENT || err == ENXIO || err == ENODEV || err == EIO) return Wait(attempt, absent);
    if (err == EBUSY) {
      return Wait(attempt,
                  Capitalized(attempt.what) + " is held open for itself by another program.", {},
                  free_again);
    }
    if (err == EACCES || err == EPERM) {
      // The scheduler runs the backend with its own group alone: that group needs access.
      const std::string owner = Ownership(path);
      const std::string group = GroupName(getegid());
      if (!refusals.Lasting()) {
        attempt = Wait(attempt, "The user " + UserName(geteuid()) + " (group " + group +
                                    ") may not open " + attempt.what +
                                    " yet; a port that was just plugged in gets its access "
                                    "entry from udev a moment later.");
        attempt.refused = true;
        return attempt;
      }
      return Stop(attempt, status,
                  "The user " + UserName(geteuid()) + " (group " + group + ") may not open " +
                      attempt.what + (owner.empty() ? "" : ", " + owner) +
                      ". Install the package's udev rules (" LABEL_UDEV_RULES_PATH
                      ", which need the acl package) and run \"udevadm trigger\", or give the "
                      "group " +
                      group + " access yourself (setfacl -m g:" + group + ":rw " + path + ").");
    }
    return Stop(attempt, status, "Cannot open " + attempt.what + ": " + Errno(err) + ".");
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) ||
      (look.device != 0 && st.st_rdev != look.device)) {
    close(fd);
    lock.Release();
    return Stop(attempt, status,
                Capitalized(attempt.what) +
                    " changed while it was opened: it is not the serial "
                    "port it was a moment before.");
  }
  // Other programs that open the port now get EBUSY (unless they run as root).
  ioctl(fd, TIOCEXCL);
  attempt.outcome = PortAttempt::Outcome::kOpen;
  attempt.fd = fd;
  return attempt;
}

}  // namespace

int PrintOnSerialPort(const PortFolders& folders, const SerialUri& uri, bool adapters,
                      JobInput& input, const Status& status, const SerialTimings& timings,
                      JobFilters* filters) {
  DeviceWait wait(status, timings.wait_ms, filters);
  // Released in the reverse order: the port, its lock, then the place in line, so the
  // next job in line finds the port free.
  PortTurns turns;
  SerialPortLock lock;
  // A serial port that udev has just made gets its access entry a moment later.
  Refusals refusals(3, std::chrono::seconds(10));
  PortAttempt port;
  for (;;) {
    port = OpenForJob(folders, uri, adapters, lock, turns, refusals, status);
    // The jobs behind this one in line show what it waits for: nothing once it holds the
    // port or waits its turn, and not what it only passes on from the job ahead.
    turns.Say(port.outcome == PortAttempt::Outcome::kWait && !port.busy && !port.relayed
                  ? port.wait_for
                  : "");
    if (port.outcome == PortAttempt::Outcome::kOpen) break;
    if (port.outcome == PortAttempt::Outcome::kStop) return kBackendStop;
    if (!port.refused) refusals.Reset();
    if (!wait.Wait(port.wait_for, port.ready,
                   port.busy ? DeviceWait::Reason::kBusy : DeviceWait::Reason::kAway,
                   port.back)) {
      return kBackendOk;
    }
  }
  wait.Found();
  const int fd = port.fd;
  // Closed before the lock is released, as Qt does.
  struct PortCloser {
    int fd;
    ~PortCloser() {
      ioctl(fd, TIOCNXCL);
      close(fd);
    }
  } closer{fd};
  const std::string& what = port.what;

  std::string why;
  if (!ApplyLineSettings(fd, uri.line, &why)) {
    status.Error("Cannot print on " + what + ": " + why +
                 ". Set the queue's device to a serial port that \"lpinfo -v\" lists, with "
                 "line settings that the port supports. " +
                 QueueStoppedNote());
    return kBackendStop;
  }
  status.Info("Printing on " + what + " at " + std::to_string(uri.line.baud) + " baud");

  uint64_t sent = 0;
  auto went_away = [&](int err) {
    status.State("+offline-report");
    status.Error("Lost " + what + " after " + std::to_string(sent) + " bytes (" + Errno(err) +
                 "); the job is printed again from its beginning once the port is back.");
    return kBackendRetryCurrent;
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
  status.Info("Sent " + std::to_string(sent) + " bytes to " + uri.port + ".");
  return kBackendOk;
}

}  // namespace backend
