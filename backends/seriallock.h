// The lock that Qt's serial port (QSerialPort) takes on a port, so that our jobs, the
// setup utility's printer search and any other Qt program never use one port at once.
//
// Qt takes a QLockFile "LCK..<name>" in the first of its lock folders that the process
// may read and write (or that already holds the file): /var/lock, /etc/locks,
// /var/spool/locks, /var/spool/uucp, /tmp, /var/tmp, /var/lock/lockdev, /run/lock. <name>
// is the device path without "/dev/", "/" written "_" (/dev/ttyUSB0: LCK..ttyUSB0). The
// file is created exclusively, holds five lines (process ID, program name, host name,
// machine ID, boot ID) and stays open with an flock() and an fcntl() write lock on it for
// as long as the port is open. Qt takes such a file as stale when its process has ended,
// the machine has been restarted or the process ID now belongs to another program, or
// when it is older than 30 seconds; but it removes a stale file only when it can take
// both locks on it itself, so a file whose holder is alive and keeps the locks is never
// removed.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace backend {

// The lock file of a port as Qt names it for `device_path` (the real device file, links
// resolved, as Qt opens the port by the name the system lists); "" when none of Qt's
// folders can be used.
std::string SerialLockPath(std::string_view device_path);

// Who holds a lock, as its file says.
struct LockHolder {
  pid_t pid = 0;                 // 0 when the file does not say
  std::string program;           // "" when the file does not say
  std::string Describe() const;  // "labelsetup (process 1234)"
};

class SerialPortLock {
 public:
  enum class Result {
    kTaken,     // the lock is ours until Release() or the destructor
    kHeld,      // another process holds it (*holder, *detail say who and why we think so)
    kNoFolder,  // none of Qt's lock folders can be used: no Qt program can lock the port
  };

  SerialPortLock() = default;
  ~SerialPortLock() { Release(); }
  SerialPortLock(const SerialPortLock&) = delete;
  SerialPortLock& operator=(const SerialPortLock&) = delete;

  // Takes the lock of the port at `device_path`, removing a stale lock file first. Never
  // waits. With kHeld, *detail is a sentence for the administrator (the lock file, and
  // what to do when it is left over).
  Result Take(std::string_view device_path, LockHolder* holder, std::string* detail);
  // Removes our lock file and drops its locks.
  void Release();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace backend
