#include "seriallock.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "status.h"

namespace backend {

namespace {

// Qt's lock folders, in Qt's order. Qt adds the user's temporary folder last, which only
// matters when /tmp itself cannot be used.
constexpr const char* kLockFolders[] = {
    "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
};

// A lock file that cannot be read is taken as stale by Qt once it is this old.
constexpr time_t kQtStaleSeconds = 30;

// The first `max` bytes of an open file, whatever has been read of it before; *cut when the
// file goes on past them.
std::string ReadStart(int fd, size_t max, bool* cut = nullptr) {
  std::string text(max + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (cut) *cut = got > max;
  text.resize(std::min(got, max));
  return text;
}

std::string ReadFileStart(const char* path, size_t max, int* error = nullptr) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return {};
  }
  std::string text = ReadStart(fd, max);
  close(fd);
  return text;
}

std::string Trimmed(std::string text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// What Qt writes as the machine ID and the boot ID (QSysInfo::machineUniqueId and
// bootUniqueId on Linux).
std::string MachineId() {
  int error = 0;
  std::string id = ReadFileStart("/etc/machine-id", 32, &error);
  if (id.empty() && error == ENOENT) id = ReadFileStart("/var/lib/dbus/machine-id", 32);
  return Trimmed(id);
}

std::string BootId() {
  const std::string id = ReadFileStart("/proc/sys/kernel/random/boot_id", 36);
  return id.size() == 36 ? id : std::string();
}

std::string HostName() {
  utsname names;
  return uname(&names) == 0 ? std::string(names.nodename) : std::string();
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The file name of a process's program, "" when it cannot be read (another user's
// process, or the process has ended).
std::string ProgramOf(pid_t pid) {
  char link[PATH_MAX];
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = readlink(exe.c_str(), link, sizeof link - 1);
  if (n <= 0) return {};
  std::string path(link, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
    path.resize(path.size() - kDeleted.size());
  }
  return BaseName(path);
}

// The locks Qt holds on its lock file: flock() for local file systems and an fcntl()
// write lock for network ones (on Linux the two are independent, and Qt takes both).
bool SetNativeLocks(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &whole) == 0;
}

// A lock file of this job's user or of root is the print system's or root's own: its
// holder, a job of ours or a Qt program run as root, keeps an fcntl() write lock on it
// (Qt takes one with its flock()). Any user who may read the file can take an flock() or
// a read lock on it as well, so only the write lock tells that its holder lives; locks on
// another user's file are that user's own, and each of them holds it.
bool OursOrRoots(const struct stat& st) {
  return st.st_uid == geteuid() || st.st_uid == 0;
}

// The process that holds an flock() on the file (device, inode), as /proc/locks lists the
// locks of the machine; 0 when none does. Tells who holds a file that this user may not
// open, or whose flock() it cannot have.
pid_t FlockHolder(dev_t device, ino_t inode) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return 0;
  pid_t holder = 0;
  char line[512];
  // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"; a process that waits for the lock
  // is listed as "1: -> FLOCK ...".
  while (holder == 0 && std::fgets(line, sizeof line, locks)) {
    char kind[16], mode[16], type[16];
    long pid = 0;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long number = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, type, &pid,
                    &major_number, &minor_number, &number) != 7) {
      continue;
    }
    if (std::strcmp(kind, "FLOCK") == 0 && pid > 0 && number == inode &&
        major(device) == major_number && minor(device) == minor_number) {
      holder = static_cast<pid_t>(pid);
    }
  }
  std::fclose(locks);
  return holder;
}

// True when `path` still names the open file `fd`, not a file that took its name since.
bool StillNamed(int fd, const std::string& path) {
  struct stat open_file, named;
  return fstat(fd, &open_file) == 0 && lstat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Writes all of `text`: 0, or the error that stopped it.
int WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// What is read of a lock file: enough for Qt's five lines; a longer file is taken to be
// cut there.
constexpr size_t kLockFileRead = 4096;

struct LockInfo {
  bool parsed = false;
  LockHolder holder;
  std::string host, machine, boot;
};

// Qt's five lines, or the older forms: Qt before 5.10 wrote the first three, UUCP-style
// programs write only the process ID (as "%10d\n"). `cut`: the text is only the start of
// the file.
LockInfo ParseLockFile(const std::string& text, bool cut) {
  LockInfo info;
  std::vector<std::string> lines;
  bool last_ended = true;  // the last line read ended before the text did
  size_t start = 0;
  while (start < text.size() && lines.size() < 5) {
    size_t end = text.find('\n', start);
    last_ended = end != std::string::npos;
    if (!last_ended) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty()) return info;
  const std::string pid = Trimmed(lines[0]);
  if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) {
    return info;
  }
  info.holder.pid = static_cast<pid_t>(std::stol(pid));
  if (info.holder.pid <= 0) return info;
  info.parsed = true;
  if (lines.size() > 1) {
    info.holder.program = lines[1];
    info.holder.program_partial = cut && lines.size() == 2 && !last_ended;
  }
  if (lines.size() > 2) info.host = lines[2];
  if (lines.size() > 3) info.machine = lines[3];
  if (lines.size() > 4) info.boot = lines[4];
  return info;
}

LockInfo ReadLockFile(int fd) {
  bool cut = false;
  const std::string text = ReadStart(fd, kLockFileRead, &cut);
  return ParseLockFile(text, cut);
}

// True when the process runs as `uid` (real, effective, saved or file-system user). A
// program makes its lock file as itself, so a file of another user (root excepted) that
// names the process was not made by it. True when the kernel does not say.
bool RunsAs(pid_t pid, uid_t uid) {
  const std::string status =
      ReadFileStart(("/proc/" + std::to_string(pid) + "/status").c_str(), 4096);
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return true;
  std::istringstream ids(status.substr(at + 5, status.find('\n', at + 1) - at - 5));
  unsigned long id;
  while (ids >> id) {
    if (id == uid) return true;
  }
  return false;
}

enum class Verdict { kGone, kLive, kStale };

// Why a lock file counts as in use.
enum class LiveBy {
  kLocks,    // a process holds its locks on it
  kProcess,  // it names a process that runs and can be its holder
  kAge,      // what it names cannot be looked at from here, and it changed within Qt's time
  kProblem,  // it cannot be read, or is no file
};

// A lock file as judged: the very file (device and inode), who it names, and why it counts
// as in use, or how its holder is known to be gone.
struct Judgement {
  Verdict verdict = Verdict::kGone;
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  LockHolder holder;  // who the file names; locked and naming no one: who holds its locks
  LiveBy live_by = LiveBy::kProblem;
  // kStale: how its holder is known to be gone, after "The lock file X ". kLive by kAge:
  // what it says ("names no process"); by kProblem: what is wrong ("cannot be read (...)").
  std::string why;
};

bool SameFile(const struct stat& st, const Judgement& judged) {
  return st.st_dev == judged.device && st.st_ino == judged.inode;
}

// How long ago the file last changed, in milliseconds; negative when it is dated ahead of
// the clock. Kept within a little more than Qt's stale time either way.
long long AgeMs(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr time_t kFar = kQtStaleSeconds + 2;
  time_t seconds = 0;
  if (__builtin_sub_overflow(now.tv_sec, st.st_mtim.tv_sec, &seconds)) {
    seconds = now.tv_sec < 0 ? -kFar : kFar;
  }
  seconds = std::clamp(seconds, -kFar, kFar);
  return static_cast<long long>(seconds) * 1000 + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
}

// Qt takes a file that it cannot judge otherwise as in use while its last change is
// within its stale time of now, in either direction: a file dated ahead of the clock (a
// clock set back since, or a date set on purpose) is as stale as one as old.
bool Fresh(const struct stat& st) {
  const long long age = AgeMs(st);
  return age <= kQtStaleSeconds * 1000 && age >= -kQtStaleSeconds * 1000;
}

// Why a file that is not fresh is stale by its age, after "and ".
std::string NotFresh(const struct stat& st) {
  const std::string seconds = std::to_string(kQtStaleSeconds) + " seconds";
  return AgeMs(st) > 0 ? "is older than " + seconds
                       : "is dated more than " + seconds + " ahead of this machine's clock";
}

// Judges a lock file that no process holds locks on by what it says, as Qt judges it,
// except that a process that is still running and can be the file's program keeps its
// lock however old the file is (UUCP-style programs hold no locks on their files).
// kStale: *why says how its holder is known to be gone; kLive: *live_by says why it counts
// as in use, and by its age, *why what it says.
Verdict JudgeContents(const LockInfo& info, const struct stat& st, std::string* why,
                      LiveBy* live_by) {
  const std::string left_by = "was left by " + info.holder.Describe();
  *live_by = LiveBy::kAge;
  if (!info.parsed) {
    // Qt writes its lines just after it has created and locked the file.
    *why = "names no process";
    if (Fresh(st)) return Verdict::kLive;
    *why += " and " + NotFresh(st);
    return Verdict::kStale;
  }
  bool same_host = info.host.empty() || info.host == HostName();
  if (!info.machine.empty()) {
    const std::string ours = MachineId();
    if (!ours.empty()) same_host = ours == info.machine;
  }
  if (!same_host) {
    // Its process cannot be looked at from here, so it is judged by its age alone, as Qt
    // judges it (the lock folder is this machine's own all the same).
    *why = left_by + " on another machine (" + ForMessage(info.host, 64) + ")";
    if (Fresh(st)) return Verdict::kLive;
    *why += " and " + NotFresh(st);
    return Verdict::kStale;
  }
  *live_by = LiveBy::kProcess;
  const pid_t pid = info.holder.pid;
  if (!info.boot.empty() && info.boot != BootId()) {
    *why = left_by + " before the machine was last started";
    return Verdict::kStale;
  }
  const std::string no_longer =
      "names " + info.holder.Describe() + ", which no longer holds the port: ";
  // This job holds no lock file now: one that names its process was left by an earlier
  // job (killed while it printed) whose process ID has come round to this one.
  if (pid == getpid()) {
    *why = no_longer + "that process ID is this job's own now";
    return Verdict::kStale;
  }
  if (kill(pid, 0) != 0 && errno == ESRCH) {
    *why = left_by + ", which has ended";
    return Verdict::kStale;
  }
  if (st.st_uid != 0 && !RunsAs(pid, st.st_uid)) {
    *why = no_longer + "that process runs as another user than the file's owner";
    return Verdict::kStale;
  }
  // A process whose program cannot be read (another user's) or is another one is not the
  // file's holder: its process ID was given anew after the holder ended. A file that names
  // no program (UUCP style) keeps a running process as its holder.
  if (!info.holder.program.empty()) {
    const std::string program = ProgramOf(pid);
    if (program.empty()) {
      *why = no_longer + "this user cannot see that process run " +
             ForMessage(BaseName(info.holder.program), 64, info.holder.program_partial);
      return Verdict::kStale;
    }
    if (program != BaseName(info.holder.program)) {
      *why = no_longer + "that process is another program now";
      return Verdict::kStale;
    }
  }
  return Verdict::kLive;
}

// The process that holds a lock on the open file `fd` (`st`), with `writers_only` an fcntl()
// write lock alone (which only a process that may write the file can take): its ID, -1
// when the lock's holder cannot be told from here, 0 when there is none.
pid_t Locker(int fd, const struct stat& st, bool writers_only) {
  struct flock probe = {};
  probe.l_whence = SEEK_SET;
  if (writers_only) {
    probe.l_type = F_RDLCK;
    if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type != F_WRLCK) return 0;
    return probe.l_pid > 0 ? probe.l_pid : -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return 0;
    const pid_t pid = FlockHolder(st.st_dev, st.st_ino);
    return pid > 0 ? pid : -1;
  }
  flock(fd, LOCK_UN);
  probe.l_type = F_WRLCK;
  if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return probe.l_pid > 0 ? probe.l_pid : -1;
}

// Who holds a lock, as far as it can be told from here.
LockHolder LockerHolder(pid_t locker) {
  LockHolder holder;
  if (locker > 0) {
    holder.pid = locker;
    holder.program = ProgramOf(locker);
  }
  return holder;
}

// Whether the lock file at `path` belongs to a live process. A holder that keeps its
// locks on the file is alive; otherwise the file is judged by its contents.
Verdict Examine(const std::string& path, Judgement* judged) {
  *judged = {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Verdict::kGone;
    judged->why = "cannot be read (" + std::string(std::strerror(errno)) + ")";
    return judged->verdict = Verdict::kLive;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    judged->why = "is not a lock file";
    return judged->verdict = Verdict::kLive;
  }
  judged->device = st.st_dev;
  judged->inode = st.st_ino;
  judged->owner = st.st_uid;
  const LockInfo info = ReadLockFile(fd);
  // Only a holder's lock shows that it lives (see OursOrRoots()).
  const pid_t locker = Locker(fd, st, OursOrRoots(st));
  close(fd);
  judged->holder = info.holder;
  if (locker != 0) {
    if (!info.parsed) judged->holder = LockerHolder(locker);
    judged->live_by = LiveBy::kLocks;
    return judged->verdict = Verdict::kLive;
  }
  return judged->verdict = JudgeContents(info, st, &judged->why, &judged->live_by);
}

const std::string kInUseForAWhile =
    "counts as in use until " + std::to_string(kQtStaleSeconds) + " seconds after it last changed";

// Why the lock file `path`, judged live, keeps the port: what follows the port's name.
std::string HeldByLockFile(const std::string& path, const Judgement& judged) {
  const std::string in_use = "is in use by " + judged.holder.Describe() + ". ";
  const std::string remove = "If no program uses the port, remove that file.";
  switch (judged.live_by) {
    case LiveBy::kLocks:
      return in_use + "The lock file is " + path + ".";
    case LiveBy::kProcess:
      return in_use + "The lock file is " + path +
             "; if no program uses the port, remove that file.";
    case LiveBy::kAge:
      return "is locked by the lock file " + path + ", which no program holds: that file of user " +
             UserName(judged.owner) + " " + judged.why + " and " + kInUseForAWhile + ". " + remove;
    case LiveBy::kProblem:
      break;
  }
  // Something under the lock file's name that cannot be judged: no program is known.
  return "is locked by " + path + ", which " + judged.why +
         ". If no program uses the port, remove it.";
}

// Why the stale lock file `path` cannot be removed while its removal guard `guard` is
// there, judged live: what follows the port's name.
std::string HeldByGuard(const std::string& path, const std::string& guard,
                        const Judgement& judged) {
  const std::string stale = "has a stale lock file, " + path + ", ";
  if (judged.live_by == LiveBy::kLocks) {
    return stale + "which " + judged.holder.Describe() + " is removing: it holds " + guard + ".";
  }
  std::string why;
  const std::string unheld =
      guard + ", a file of user " + UserName(judged.owner) + " that no program holds, ";
  switch (judged.live_by) {
    case LiveBy::kProcess:
      why = unheld + "names " + judged.holder.Describe() +
            ", which is running, and counts as in use while that process runs";
      break;
    case LiveBy::kAge:
      why = unheld + kInUseForAWhile;
      break;
    default:
      why = guard + " " + judged.why;
      break;
  }
  return stale + "which cannot be removed yet: " + why +
         ". If no program is removing the stale lock file, remove " + guard + ".";
}

// True when the open file `fd`, whose locks this process holds, is still the file that
// was judged stale, under its name, and says the same.
bool StillStale(int fd, const std::string& path, const Judgement& judged) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !SameFile(st, judged) || !StillNamed(fd, path)) return false;
  std::string why;
  LiveBy live_by;
  return JudgeContents(ReadLockFile(fd), st, &why, &live_by) == Verdict::kStale;
}

enum class Removal { kRemoved, kHeld, kNotPermitted, kChanged };

// Why a stale file cannot be taken now: who holds a lock on it, or why it cannot be opened;
// what follows "cannot be removed yet: ".
std::string LockedNow(int fd, const struct stat& st) {
  return LockerHolder(Locker(fd, st, false)).Describe() + " holds a lock on it";
}

// Removes a stale lock file as Qt does: only while holding both locks on it, so that a
// file that a live process has just taken over is left alone. The file removed is the
// one that was judged, not a new one that took its name meanwhile (kChanged). A file of
// ours or root's whose locks only readers hold (no write lock) is removed all the same:
// no reader can take it over, and a reader's lock must not keep it for ever. kHeld: *held
// says why not.
Removal RemoveStale(const std::string& path, const Judgement& judged, std::string* held) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return Removal::kChanged;
    if (errno == EACCES || errno == EPERM) return Removal::kNotPermitted;
    *held = "it cannot be opened (" + std::string(std::strerror(errno)) + ")";
    return Removal::kHeld;
  }
  Removal result = Removal::kHeld;
  struct stat st;
  const bool stat_ok = fstat(fd, &st) == 0;
  if (SetNativeLocks(fd) || (stat_ok && OursOrRoots(st) && Locker(fd, st, true) == 0)) {
    if (!StillStale(fd, path, judged)) {
      result = Removal::kChanged;
    } else if (unlink(path.c_str()) == 0) {
      result = Removal::kRemoved;
    } else if (errno == EACCES || errno == EPERM) {
      result = Removal::kNotPermitted;
    } else {
      *held = "it cannot be removed (" + std::string(std::strerror(errno)) + ")";
    }
  } else if (stat_ok) {
    *held = LockedNow(fd, st);
  }
  close(fd);
  return result;
}

// Holds the locks of a stale file that this user may not remove, as Qt would hold them on
// a file of its own (an flock(), and an fcntl() lock: a read lock, all that a file opened
// for reading takes; it keeps Qt's write lock away all the same). -1 when someone else
// holds it meanwhile (*held says who), or with *changed when it is no longer the file that
// was judged.
int HoldLeftover(const std::string& path, const Judgement& judged, bool* changed,
                 std::string* held) {
  *changed = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *changed = errno == ENOENT || errno == ELOOP;
    *held = "it cannot be opened (" + std::string(std::strerror(errno)) + ")";
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !SameFile(st, judged)) {
    *changed = true;
    close(fd);
    return -1;
  }
  struct flock whole = {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  // Root's file may carry the flock() of a user who merely may read it: only a job of ours
  // (a process of this user) that holds it keeps this one away.
  const bool flocked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!flocked) {
    const pid_t holder = OursOrRoots(st) ? FlockHolder(st.st_dev, st.st_ino) : 0;
    if (holder == 0 || RunsAs(holder, geteuid())) {
      *held = LockedNow(fd, st);
      close(fd);
      return -1;
    }
  }
  if (fcntl(fd, F_SETLK, &whole) != 0) {
    *held = LockedNow(fd, st);
    close(fd);
    return -1;
  }
  if (!StillStale(fd, path, judged)) {
    *changed = true;
    close(fd);
    return -1;
  }
  return fd;
}

std::string LockContents() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string program = n > 0 ? BaseName(std::string_view(exe, static_cast<size_t>(n))) : "";
  return std::to_string(getpid()) + "\n" + program + "\n" + HostName() + "\n" + MachineId() + "\n" +
         BootId() + "\n";
}

enum class Creation { kCreated, kExists, kFailed };

Creation CreateLockFile(const std::string& path, int* fd_out, int* error, std::string* detail) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return Creation::kExists;
    *error = errno;
    *detail = "The lock file " + path + " cannot be made: " + LockFolderProblem(errno) + ".";
    return Creation::kFailed;
  }
  // Other users' programs read who holds the port, whatever our umask.
  fchmod(fd, 0644);
  // Another program that looks whether the file is held takes its lock for a moment.
  for (int tries = 0; tries < 100 && !SetNativeLocks(fd); ++tries) {
    const timespec pause{0, 1000000L};
    nanosleep(&pause, nullptr);
  }
  if (const int err = WriteWhole(fd, LockContents()); err != 0) {
    *error = err;
    *detail = "The lock file " + path + " cannot be written: " + LockFolderProblem(err) + ".";
    unlink(path.c_str());
    close(fd);
    return Creation::kFailed;
  }
  *fd_out = fd;
  return Creation::kCreated;
}

// A lock file taken: made by us, or a stale one that this user may not remove, held by
// its locks (`leftover`; it stays when released).
struct Taken {
  int fd = -1;
  bool leftover = false;
  std::string stale;  // leftover: how its holder is known to be gone
  int error = 0;      // why it could not be made (kCannotLock)
  void Release(const std::string& path) {
    if (fd < 0) return;
    if (!leftover) unlink(path.c_str());
    close(fd);
    fd = -1;
  }
};

using Result = SerialPortLock::Result;

// The file that a program holds while it removes the stale lock file `lock_path`, as Qt
// does.
std::string RemovalGuardPath(const std::string& lock_path) {
  return lock_path + ".rmlock";
}

// Takes the lock file `path`: made anew, or, when a stale one is there, removed and made
// anew, or held by its locks when this user may not remove it. With `guarded`, a stale
// file is removed or held only under "<path>.rmlock", taken the same way, as Qt removes a
// stale file only while it holds that one, so that two programs never remove one file
// (and the second one the first one's new file). A few rounds: a stale file removed here
// may be taken by another process at once, and a file that changed between its judgement
// and its removal is judged again. kHeld: *judged is the file that holds, and *detail
// says why, after the port's name.
Result Acquire(const std::string& path, bool guarded, Taken* taken, Judgement* judged,
               std::string* detail, const std::function<void(const std::string&)>& on_stale) {
  for (int round = 0; round < 3; ++round) {
    *judged = {};
    switch (CreateLockFile(path, &taken->fd, &taken->error, detail)) {
      case Creation::kCreated:
        return Result::kTaken;
      case Creation::kFailed:
        return Result::kCannotLock;
      case Creation::kExists:
        break;
    }
    Verdict verdict = Examine(path, judged);
    if (verdict == Verdict::kGone) continue;
    if (verdict == Verdict::kLive) {
      *detail = HeldByLockFile(path, *judged);
      return Result::kHeld;
    }
    Taken guard;
    const std::string guard_path = RemovalGuardPath(path);
    if (guarded) {
      Judgement guard_judged;
      std::string guard_detail;
      const Result got = Acquire(guard_path, false, &guard, &guard_judged, &guard_detail, on_stale);
      if (got == Result::kCannotLock) {
        *detail = guard_detail;
        taken->error = guard.error;
        return got;
      }
      if (got != Result::kTaken) {
        // Qt removes a stale lock file only while it holds this one, and so do we.
        *judged = guard_judged;
        *detail = HeldByGuard(path, guard_path, guard_judged);
        return Result::kHeld;
      }
      // Judged again now that no other program removes it.
      verdict = Examine(path, judged);
      if (verdict == Verdict::kLive) *detail = HeldByLockFile(path, *judged);
    }
    Removal removal = Removal::kChanged;
    bool changed = false;
    std::string held;
    if (verdict == Verdict::kStale) {
      if (on_stale) on_stale(path);
      removal = RemoveStale(path, *judged, &held);
      if (removal == Removal::kNotPermitted) {
        taken->fd = HoldLeftover(path, *judged, &changed, &held);
        taken->leftover = taken->fd >= 0;
        taken->stale = judged->why;
      }
    }
    guard.Release(guard_path);
    if (taken->fd >= 0) return Result::kTaken;
    if (verdict == Verdict::kLive) return Result::kHeld;
    if (verdict == Verdict::kGone || removal == Removal::kRemoved || removal == Removal::kChanged ||
        changed) {
      continue;
    }
    *detail = "has a stale lock file, " + path + ", which cannot be removed yet: " + held + ".";
    return Result::kHeld;
  }
  *judged = {};
  *detail = "is being taken by other programs: its lock file " + path + " keeps changing hands.";
  return Result::kHeld;
}

}  // namespace

std::string SerialLockPath(std::string_view device_path) {
  std::string path(device_path);
  if (char* real = realpath(path.c_str(), nullptr)) {
    path = real;
    free(real);
  }
  std::string name = path.starts_with("/dev/") ? path.substr(5) : path;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  for (const char* folder : kLockFolders) {
    const std::string file = std::string(folder) + "/LCK.." + name;
    if (access(folder, R_OK) == 0 &&
        (access(file.c_str(), F_OK) == 0 || access(folder, W_OK) == 0)) {
      return file;
    }
  }
  return {};
}

std::string LockHolder::Describe() const {
  if (pid <= 0) return "another program";
  if (program.empty()) return "process " + std::to_string(pid);
  return ForMessage(program, 64, program_partial) + " (process " + std::to_string(pid) + ")";
}

std::string LockFolderProblem(int err) {
  const std::string text = std::strerror(err);
  if (err == ENOSPC || err == EDQUOT) return "the lock folder is full (" + text + ")";
  if (err == EOVERFLOW) return "the line of jobs has run out of numbers";
  return text;
}

SerialPortLock::Result SerialPortLock::TakeFile(const std::string& path, LockHolder* holder,
                                                std::string* detail) {
  Release();
  Taken taken;
  Judgement judged;
  const Result result = Acquire(path, true, &taken, &judged, detail, on_judged_stale);
  *holder = judged.holder;
  error_ = taken.error;
  if (result != Result::kTaken) return result;
  path_ = path;
  fd_ = taken.fd;
  leftover_ = taken.leftover;
  if (!leftover_) return Result::kTaken;
  *detail = "The lock file " + path + " " + taken.stale +
            ". This user cannot remove it, so the job holds the port by that file's locks "
            "instead. Remove that file.";
  return Result::kTakenLeftover;
}

void SerialPortLock::Release() {
  if (fd_ < 0) return;
  if (!leftover_) unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
  leftover_ = false;
  path_.clear();
}

namespace {

constexpr std::string_view kTurnMark = ".turn.";
constexpr size_t kTurnDigits = 10;
// What a place says of what its job waits for is kept to this much.
constexpr size_t kMaxWaits = 1024;

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// The number of a name that can be a place in line ("<prefix><10 digits>").
bool PlaceNumber(std::string_view name, std::string_view prefix, unsigned long long* number) {
  if (name.size() != prefix.size() + kTurnDigits || !name.starts_with(prefix)) return false;
  unsigned long long value = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  *number = value;
  return true;
}

std::string PlaceName(const std::string& lock_path, unsigned long long number) {
  char digits[kTurnDigits + 1];
  std::snprintf(digits, sizeof digits, "%010llu", number);
  return lock_path + std::string(kTurnMark) + digits;
}

// What a place's job waits for: the line after the five that a lock file holds.
std::string PlaceWaits(int fd) {
  const std::string text = ReadStart(fd, kLockFileRead);
  size_t start = 0;
  for (int line = 0; line < 5; ++line) {
    start = text.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const size_t end = text.find('\n', start);
  if (end == std::string::npos) return {};
  return ForMessage(std::string_view(text).substr(start, end - start), kMaxWaits);
}

// A place made complete and locked before it is linked into line, so that a place in
// line is never seen without its lock: an unnamed file in the lock folder, or, where the
// system cannot make or link one, a file under a name that no other user can foresee (a
// name that is taken is tried anew), removed once the place is linked.
class Draft {
 public:
  ~Draft() { Drop(); }
  // 0, or the error that kept the draft from being made.
  int Make(const std::string& folder, const std::string& base, const std::string& contents,
           bool unnamed) {
    Drop();
    if (unnamed) {
      fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (fd_ < 0) return errno;
    } else {
      for (int tries = 0; fd_ < 0; ++tries) {
        unsigned char noise[12];
        if (tries == 100 || getrandom(noise, sizeof noise, 0) != sizeof noise) return EEXIST;
        std::string name = folder + "/." + base + ".turn-draft.";
        for (const unsigned char byte : noise) {
          name += "0123456789abcdef"[byte >> 4];
          name += "0123456789abcdef"[byte & 15];
        }
        fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) name_ = name;
        if (fd_ < 0 && errno != EEXIST) return errno;
      }
    }
    fchmod(fd_, 0600);
    return flock(fd_, LOCK_EX) == 0 ? WriteWhole(fd_, contents) : errno;
  }
  // Links the draft into line as `place`: 0, or the error (EEXIST: the name is taken).
  int Link(const std::string& place) const {
    if (!name_.empty()) return link(name_.c_str(), place.c_str()) == 0 ? 0 : errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, place.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                           : errno;
  }
  bool unnamed() const { return name_.empty(); }
  // The place's open file, kept by the caller; the draft's name goes.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    Drop();
    return fd;
  }

 private:
  void Drop() {
    if (!name_.empty()) unlink(name_.c_str());
    name_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  std::string name_;
};

// A place that Places() found, opened for a look at its job. -1 with *denied when this
// user may not open it (root's, to a job run as lp); -1 otherwise when it has gone or
// another file has taken its name since the folder was read (looked at next time).
int OpenPlace(const std::string& path, dev_t device, ino_t inode, bool* denied) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  *denied = fd < 0 && errno == EACCES;
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether a place of ours still lives (its job keeps its flock on it). `fd` is the place
// opened, -1 when this user may not open it (then /proc/locks tells). A place whose job
// was killed is removed, when it is still the file under that name.
bool PlaceLives(int fd, const std::string& path, dev_t device, ino_t inode) {
  if (fd < 0) {
    if (FlockHolder(device, inode) != 0) return true;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) {
      unlink(path.c_str());
    }
    return false;
  }
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) return true;
  flock(fd, LOCK_UN);
  if (StillNamed(fd, path)) unlink(path.c_str());
  return false;
}

}  // namespace

std::vector<PortTurns::Place> PortTurns::Places(unsigned long long below,
                                                std::vector<unsigned long long>* names) {
  std::vector<Place> places;
  const auto [folder, base] = SplitPath(lock_path_);
  const std::string prefix = base + std::string(kTurnMark);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return places;
  const uid_t me = geteuid();
  std::unordered_map<ino_t, unsigned long long> others;
  while (const dirent* entry = readdir(dir)) {
    unsigned long long number = 0;
    if (!PlaceNumber(entry->d_name, prefix, &number)) continue;
    if (names) names->push_back(number);
    if (number >= below) continue;
    // Another user's file, or no file, as told at an earlier look: passed over unopened.
    if (const auto known = others_.find(entry->d_ino);
        known != others_.end() && known->second == number) {
      others.emplace(entry->d_ino, number);
      continue;
    }
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || (st.st_uid != me && st.st_uid != 0)) {
      others.emplace(entry->d_ino, number);
      continue;
    }
    places.push_back({number, folder + "/" + entry->d_name, st.st_dev, st.st_ino});
  }
  closedir(dir);
  others_ = std::move(others);
  std::sort(places.begin(), places.end(),
            [](const Place& a, const Place& b) { return a.number < b.number; });
  return places;
}

int PortTurns::Join(const std::string& lock_path) {
  Leave();
  lock_path_ = lock_path;
  const auto [folder, base] = SplitPath(lock_path);
  // After the last live place; places left by killed jobs go. The first number after it
  // whose name no file bears (another user's files do not count, but keep their names).
  std::vector<unsigned long long> names;
  unsigned long long number = 1;
  for (const Place& place : Places(kLastNumber + 1, &names)) {
    bool denied = false;
    const int fd = OpenPlace(place.path, place.device, place.inode, &denied);
    if (fd < 0 && !denied) continue;
    if (PlaceLives(fd, place.path, place.device, place.inode)) number = place.number + 1;
    if (fd >= 0) close(fd);
  }
  std::sort(names.begin(), names.end());
  auto taken = std::lower_bound(names.begin(), names.end(), number);
  contents_ = LockContents();
  Draft draft;
  int err = draft.Make(folder, base, contents_, true);
  if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    err = draft.Make(folder, base, contents_, false);
  }
  // A name taken meanwhile is passed over like one taken before: the next number is tried
  // at once, never waited for.
  while (err == 0) {
    for (; taken != names.end() && *taken <= number; ++taken) {
      if (*taken == number) ++number;
    }
    if (number > kLastNumber) {
      err = EOVERFLOW;
      break;
    }
    const std::string place = PlaceName(lock_path, number);
    err = draft.Link(place);
    if (err == 0) {
      place_ = place;
      break;
    }
    if (err == EEXIST) {
      err = 0;
      ++number;
    } else if (draft.unnamed() && err != ENOSPC && err != EDQUOT) {
      // An unnamed file that cannot be linked (no /proc): a named draft instead.
      err = draft.Make(folder, base, contents_, false);
    }
  }
  if (err != 0) {
    lock_path_.clear();
    contents_.clear();
    return err;
  }
  const int fd = draft.Release();
  number_ = number;
  fd_ = fd;
  said_.clear();
  return 0;
}

void PortTurns::Unwatch() {
  if (watch_ >= 0) close(watch_);
  watch_ = -1;
  watch_path_.clear();
  watch_inode_ = 0;
}

void PortTurns::Leave() {
  Unwatch();
  if (fd_ < 0) return;
  if (StillNamed(fd_, place_)) unlink(place_.c_str());
  close(fd_);
  fd_ = -1;
  lock_path_.clear();
  place_.clear();
  contents_.clear();
  said_.clear();
}

bool PortTurns::MyTurn(Ahead* ahead) {
  Unwatch();
  if (ahead) *ahead = {};
  if (fd_ < 0) return true;
  struct stat own;
  if (fstat(fd_, &own) != 0) return true;
  int count = 0;
  for (const Place& place : Places(number_)) {
    if (place.device == own.st_dev && place.inode == own.st_ino) continue;
    bool denied = false;
    const int fd = OpenPlace(place.path, place.device, place.inode, &denied);
    if (fd < 0 && !denied) continue;
    if (!PlaceLives(fd, place.path, place.device, place.inode)) {
      if (fd >= 0) close(fd);
      continue;
    }
    if (count++ == 0 && ahead) {
      if (fd >= 0) {
        ahead->first = ReadLockFile(fd).holder;
        ahead->waits = PlaceWaits(fd);
      } else {
        ahead->first.pid = FlockHolder(place.device, place.inode);
      }
    }
    // The last one is the place just ahead.
    Unwatch();
    watch_ = fd;
    watch_path_ = place.path;
    watch_inode_ = place.inode;
  }
  if (ahead) ahead->count = count;
  return count == 0;
}

bool PortTurns::AheadMoved() {
  if (watch_path_.empty()) return true;
  if (watch_ < 0) {
    // A place that this user may not open: moved once its name has gone; one left by a
    // killed job is found at the next full look.
    struct stat st;
    return lstat(watch_path_.c_str(), &st) != 0 || st.st_ino != watch_inode_;
  }
  if (flock(watch_, LOCK_SH | LOCK_NB) != 0) return false;
  flock(watch_, LOCK_UN);
  return true;
}

void PortTurns::Say(std::string_view waits) {
  if (fd_ < 0) return;
  std::string text = ForMessage(waits, kMaxWaits);
  if (text == said_) return;
  const std::string contents = contents_ + text + "\n";
  // In one write from the start: a reader takes the line up to its end, so what is left
  // of a longer line before the file is cut is never read with it.
  if (pwrite(fd_, contents.data(), contents.size(), 0) != static_cast<ssize_t>(contents.size())) {
    return;
  }
  if (ftruncate(fd_, static_cast<off_t>(contents.size())) != 0) return;
  said_ = std::move(text);
}

}  // namespace backend
