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
// the machine has been restarted or the process ID now belongs to another program, or,
// when it cannot tell so (the file names no process, or another machine's), once its last
// change is more than 30 seconds from now, before or after; but it removes a stale file only when
// it can take both locks on it itself, so a file whose holder is alive and keeps the locks is never
// removed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace backend {

// The lock file of a port as Qt names it for `device_path` (the real device file, links
// resolved, as Qt opens the port by the name the system lists); "" when none of Qt's
// folders can be used.
std::string SerialLockPath(std::string_view device_path);

// Why a lock file or a place in line cannot be made in the lock folder, for messages:
// "the lock folder is full (No space left on device)".
std::string LockFolderProblem(int err);

// Who holds a lock, as its file says.
struct LockHolder {
  pid_t pid = 0;                 // 0 when the file does not say
  std::string program;           // "" when the file does not say; outside text (any user can write
                                 // a lock file), so shown cut and without control characters
  bool program_partial = false;  // the line goes on past what is read of a lock file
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
    // The port is held, by its lock file or by the removal guard of a stale one: *detail
    // says why, *holder who the file that holds names, or who holds its locks.
    kHeld,
    kCannotLock,  // the lock file cannot be made (a full lock folder): *detail says why
    kNoFolder,    // (the caller's) none of Qt's lock folders can be used: no Qt program can
                  // lock the port
  };

  SerialPortLock() = default;
  ~SerialPortLock() { Release(); }
  SerialPortLock(const SerialPortLock&) = delete;
  SerialPortLock& operator=(const SerialPortLock&) = delete;

  // Takes the port's lock file `lock_path` (SerialLockPath()), removing a stale lock file
  // first. Never waits. With kHeld, *detail is what follows the port's name in a message
  // for the administrator: who or what holds it, and which file to remove when no program
  // does ("is in use by minicom (process 42). The lock file is /var/lock/LCK..ttyS0.").
  // A file that says nothing that can be looked at from here (it names no process, or a
  // process of another machine) is in use while its last change is within 30 seconds of
  // now, either way, as Qt takes it. A stale file is removed or held only when it is still
  // the very file (device and inode) that was judged stale, with the same contents;
  // otherwise it is judged again.
  Result TakeFile(const std::string& lock_path, LockHolder* holder, std::string* detail);
  // Removes our lock file and drops its locks.
  void Release();

  const std::string& path() const { return path_; }
  // After kCannotLock: the error that kept the lock file from being made or written.
  int error() const { return error_; }

  // Called with the file's path after a lock file has been judged stale and before it is
  // removed or held (tests replace the file there, as its owner may at that moment).
  std::function<void(const std::string& path)> on_judged_stale;

 private:
  std::string path_;
  int fd_ = -1;
  bool leftover_ = false;  // path_ is another's file, which stays
  int error_ = 0;
};

// Jobs that want one port take it in the order in which they came: a job joins the line
// when it finds the port, and stays in it until it has released the port. A job may try
// the port only when no job that joined before it is still in line, so the next job of a
// busy queue never overtakes a job of another queue that has been waiting. Each job's
// place is a file beside the port's lock file, "<lock file>.turn.<10-digit number>",
// holding its process ID and program as a lock file does (and, while the job waits for
// the printer, what it waits for), with an flock() on it for as long as the job lives: a
// file without that lock was left by a job that was killed, and does not count.
//
// The lock folder is open to every local user. A place is made complete and locked
// without a name (or, where the file system cannot, under an unpredictable one) and then
// linked into line, and a number whose name another user has taken is passed over, so no
// name that another user makes first keeps a job out of the line. A place can be opened
// by its owner alone, so no other user can keep a killed job's place alive by its lock. A
// place counts only when it is a regular file of the job's own user or of root: another
// user's file neither holds up a job nor sets the next number, and is told apart by its
// owner without being opened (and known by its inode after that, so a crowded folder costs
// a waiting job one read of its names per look). A job never counts its own place (the
// file, not its number), and a number never wraps: when the line's numbers have run out,
// no place is made until the line has moved on.
class PortTurns {
 public:
  static constexpr unsigned long long kLastNumber = 9999999999ULL;

  PortTurns() = default;
  ~PortTurns() { Leave(); }
  PortTurns(const PortTurns&) = delete;
  PortTurns& operator=(const PortTurns&) = delete;

  // Joins the line of the port whose lock file is `lock_path`, leaving any other line
  // first. 0, or the error that kept the place from being made (ENOSPC: the lock folder is
  // full; EOVERFLOW: the line's numbers have run out).
  int Join(const std::string& lock_path);
  void Leave();
  bool In(const std::string& lock_path) const { return fd_ >= 0 && lock_path_ == lock_path; }

  // What MyTurn() found ahead of this job.
  struct Ahead {
    int count = 0;      // live places of earlier jobs
    LockHolder first;   // the earliest of them: the job that holds the port or takes it next
    std::string waits;  // what that job waits for, as it said it (Say()); "" when it holds
                        // the port or waits for nothing that it said
  };
  // True when no job that joined before this one is still in line; otherwise *ahead says
  // who is. Places left by killed jobs are removed on the way. Reads the folder's names.
  bool MyTurn(Ahead* ahead = nullptr);
  // True once the job just ahead of this one, as the last MyTurn() found it, has left the
  // line (or there was none): only then can it be this job's turn. Reads no folder: a
  // waiting job asks this often, and MyTurn() only when it is true.
  bool AheadMoved();
  // Puts what this job waits for ("" once it waits for nothing, or holds the port) into
  // its place, for the jobs behind it to show.
  void Say(std::string_view waits);

 private:
  struct Place {
    unsigned long long number;
    std::string path;
    dev_t device;
    ino_t inode;
  };
  // The places of this job's user or root numbered below `below`, in order. With `names`,
  // the numbers of every name in the folder that can be a place, whoever's file it is.
  std::vector<Place> Places(unsigned long long below,
                            std::vector<unsigned long long>* names = nullptr);
  void Unwatch();
  std::string lock_path_;
  std::string place_;
  std::string contents_;  // the place's lines without what the job waits for
  std::string said_;      // what the job waits for, as last put into the place
  unsigned long long number_ = 0;
  int fd_ = -1;
  // The place just ahead: open, or, when this user may not open it (root's, to a job run
  // as lp), watched by its name and inode.
  int watch_ = -1;
  std::string watch_path_;
  ino_t watch_inode_ = 0;
  // Files under names of places that are not places of ours, by inode, with their number:
  // told apart once, and passed over after that while they stay.
  std::unordered_map<ino_t, unsigned long long> others_;
};

}  // namespace backend
