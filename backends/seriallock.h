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
  std::string program;           // "" when the file does not say; outside text (any user can write
                                 // a lock file), so shown cut and without control characters
  std::string Describe() const;  // "labelsetup (process 1234)"
};

class SerialPortLock {
 public:
  enum class Result {
    kTaken,  // the lock is ours until Release() or the destructor
    // The lock file was left by a process that has ended, and this user may not remove
    // it (another user's file in a folder with the sticky bit): the job holds that file's
    // locks instead, which keep Qt programs and our other jobs away as well, and leaves the
    // file when it ends. *detail names the file for the log.
    kTakenLeftover,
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
  // The same with the lock file's path (SerialLockPath()) at hand.
  Result TakeFile(const std::string& lock_path, LockHolder* holder, std::string* detail);
  // Removes our lock file and drops its locks.
  void Release();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool leftover_ = false;  // path_ is another's file, which stays
};

// Jobs that want one port take it in the order in which they came: a job joins the line
// when it finds the port, and stays in it until it has released the port. A job may try
// the port only when no job that joined before it is still in line, so the next job of a
// busy queue never overtakes a job of another queue that has been waiting. Each job's
// place is a file beside the port's lock file, "<lock file>.turn.<10-digit number>",
// holding its process ID and program as a lock file does, with an flock() on it for as
// long as the job lives: a file without that lock was left by a job that was killed, and
// does not count.
class PortTurns {
 public:
  PortTurns() = default;
  ~PortTurns() { Leave(); }
  PortTurns(const PortTurns&) = delete;
  PortTurns& operator=(const PortTurns&) = delete;

  // Joins the line of the port whose lock file is `lock_path`, leaving any other line
  // first. False when no place can be made in that folder (the job then goes without one).
  bool Join(const std::string& lock_path);
  void Leave();
  bool In(const std::string& lock_path) const { return fd_ >= 0 && lock_path_ == lock_path; }
  // True when no job that joined before this one is still in line. Otherwise *first is
  // the earliest of them (the one that holds the port, or will take it next) and *ahead
  // their number. Places left by killed jobs are removed on the way.
  bool MyTurn(LockHolder* first = nullptr, int* ahead = nullptr) const;

 private:
  std::string lock_path_;
  std::string place_;
  unsigned long long number_ = 0;
  int fd_ = -1;
};

}  // namespace backend
