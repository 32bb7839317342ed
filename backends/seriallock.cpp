#include "seriallock.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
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

// True when another process holds a lock on the open file.
bool LockedByOther(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  flock(fd, LOCK_UN);
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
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

// A lock file as judged: the very file (device and inode), and how its holder is known to
// be gone when it is stale.
struct Judgement {
  Verdict verdict = Verdict::kGone;
  dev_t device = 0;
  ino_t inode = 0;
  std::string stale;  // kStale: follows "The lock file X " in a message
};

bool SameFile(const struct stat& st, const Judgement& judged) {
  return st.st_dev == judged.device && st.st_ino == judged.inode;
}

// Judges a lock file that no process holds locks on by what it says, as Qt judges it,
// except that a process that is still running and can be the file's program keeps its
// lock however old the file is (UUCP-style programs hold no locks on their files).
Verdict JudgeContents(const LockInfo& info, const struct stat& st, std::string* stale) {
  const std::string left_by = "was left by " + info.holder.Describe();
  if (!info.parsed) {
    // Qt writes its lines just after it has created and locked the file.
    if (time(nullptr) - st.st_mtime <= kQtStaleSeconds) return Verdict::kLive;
    *stale = "names no process and is older than " + std::to_string(kQtStaleSeconds) + " seconds";
    return Verdict::kStale;
  }
  bool same_host = info.host.empty() || info.host == HostName();
  if (!info.machine.empty()) {
    const std::string ours = MachineId();
    if (!ours.empty()) same_host = ours == info.machine;
  }
  if (!same_host) return Verdict::kLive;
  const pid_t pid = info.holder.pid;
  if (!info.boot.empty() && info.boot != BootId()) {
    *stale = left_by + " before the machine was last started";
    return Verdict::kStale;
  }
  if (kill(pid, 0) != 0 && errno == ESRCH) {
    *stale = left_by + ", which has ended";
    return Verdict::kStale;
  }
  const std::string no_longer = "names " + info.holder.Describe() + ", which no longer holds the port: ";
  if (st.st_uid != 0 && !RunsAs(pid, st.st_uid)) {
    *stale = no_longer + "that process runs as another user than the file's owner";
    return Verdict::kStale;
  }
  // A process whose program cannot be read (another user's) or is another one is not the
  // file's holder: its process ID was given anew after the holder ended. A file that names
  // no program (UUCP style) keeps a running process as its holder.
  if (!info.holder.program.empty()) {
    const std::string program = ProgramOf(pid);
    if (program.empty()) {
      *stale = no_longer + "this user cannot see that process run " +
               ForMessage(BaseName(info.holder.program), 64, info.holder.program_partial);
      return Verdict::kStale;
    }
    if (program != BaseName(info.holder.program)) {
      *stale = no_longer + "that process is another program now";
      return Verdict::kStale;
    }
  }
  return Verdict::kLive;
}

// Whether the lock file at `path` belongs to a live process. A holder that keeps its
// locks on the file is alive; otherwise the file is judged by its contents.
Verdict Examine(const std::string& path, LockHolder* holder, std::string* detail,
                Judgement* judged) {
  *judged = {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Verdict::kGone;
    *detail = "The lock file " + path + " cannot be read (" + std::strerror(errno) +
              "); if no program uses the port, remove that file.";
    return judged->verdict = Verdict::kLive;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *detail = path + " is not a lock file; remove it.";
    return judged->verdict = Verdict::kLive;
  }
  judged->device = st.st_dev;
  judged->inode = st.st_ino;
  const LockInfo info = ReadLockFile(fd);
  const bool locked = LockedByOther(fd);
  close(fd);
  *holder = info.holder;
  if (locked) {
    *detail = "The lock file is " + path + ".";
    return judged->verdict = Verdict::kLive;
  }
  *detail = "The lock file is " + path + "; if no program uses the port, remove that file.";
  return judged->verdict = JudgeContents(info, st, &judged->stale);
}

// True when the open file `fd`, whose locks this process holds, is still the file that
// was judged stale, under its name, and says the same.
bool StillStale(int fd, const std::string& path, const Judgement& judged) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !SameFile(st, judged) || !StillNamed(fd, path)) return false;
  std::string why;
  return JudgeContents(ReadLockFile(fd), st, &why) == Verdict::kStale;
}

enum class Removal { kRemoved, kHeld, kNotPermitted, kChanged };

// Removes a stale lock file as Qt does: only while holding both locks on it, so that a
// file that a live process has just taken over is left alone. The file removed is the
// one that was judged, not a new one that took its name meanwhile (kChanged).
Removal RemoveStale(const std::string& path, const Judgement& judged) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Removal::kChanged;
    return errno == EACCES || errno == EPERM ? Removal::kNotPermitted : Removal::kHeld;
  }
  Removal result = Removal::kHeld;
  if (SetNativeLocks(fd)) {
    if (!StillStale(fd, path, judged)) {
      result = Removal::kChanged;
    } else if (unlink(path.c_str()) == 0) {
      result = Removal::kRemoved;
    } else if (errno == EACCES || errno == EPERM) {
      result = Removal::kNotPermitted;
    }
  }
  close(fd);
  return result;
}

// Holds the locks of a stale file that this user may not remove, as Qt would hold them on
// a file of its own (an flock(), and an fcntl() lock: a read lock, all that a file opened
// for reading takes; it keeps Qt's write lock away all the same). -1 when someone else
// holds it meanwhile, or with *changed when it is no longer the file that was judged.
int HoldLeftover(const std::string& path, const Judgement& judged, bool* changed) {
  *changed = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *changed = errno == ENOENT;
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
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fcntl(fd, F_SETLK, &whole) != 0) {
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

Creation CreateLockFile(const std::string& path, int* fd_out, std::string* detail) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return Creation::kExists;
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
  void Release(const std::string& path) {
    if (fd < 0) return;
    if (!leftover) unlink(path.c_str());
    close(fd);
    fd = -1;
  }
};

using Result = SerialPortLock::Result;

// Takes the lock file `path`: made anew, or, when a stale one is there, removed and made
// anew, or held by its locks when this user may not remove it. With `guarded`, a stale
// file is removed or held only under "<path>.rmlock", taken the same way, as Qt removes a
// stale file only while it holds that one, so that two programs never remove one file
// (and the second one the first one's new file). A few rounds: a stale file removed here
// may be taken by another process at once, and a file that changed between its judgement
// and its removal is judged again.
Result Acquire(const std::string& path, bool guarded, Taken* taken, LockHolder* holder,
               std::string* detail, const std::function<void(const std::string&)>& on_stale) {
  for (int round = 0; round < 3; ++round) {
    switch (CreateLockFile(path, &taken->fd, detail)) {
      case Creation::kCreated:
        return Result::kTaken;
      case Creation::kFailed:
        *holder = {};
        return Result::kCannotLock;
      case Creation::kExists:
        break;
    }
    Judgement judged;
    Verdict verdict = Examine(path, holder, detail, &judged);
    if (verdict == Verdict::kGone) continue;
    if (verdict == Verdict::kLive) return Result::kHeld;
    Taken guard;
    const std::string guard_path = path + ".rmlock";
    if (guarded) {
      LockHolder guard_holder;
      std::string guard_detail;
      const Result got =
          Acquire(guard_path, false, &guard, &guard_holder, &guard_detail, on_stale);
      if (got == Result::kCannotLock) {
        *detail = guard_detail;
        return got;
      }
      if (got != Result::kTaken) {
        *detail = "Another program is removing the stale lock file " + path + ".";
        return Result::kHeld;
      }
      // Judged again now that no other program removes it.
      verdict = Examine(path, holder, detail, &judged);
    }
    Removal removal = Removal::kChanged;
    bool changed = false;
    if (verdict == Verdict::kStale) {
      if (on_stale) on_stale(path);
      removal = RemoveStale(path, judged);
      if (removal == Removal::kNotPermitted) {
        taken->fd = HoldLeftover(path, judged, &changed);
        taken->leftover = taken->fd >= 0;
        taken->stale = judged.stale;
      }
    }
    guard.Release(guard_path);
    if (taken->fd >= 0) return Result::kTaken;
    if (verdict == Verdict::kLive) return Result::kHeld;
    if (verdict == Verdict::kGone || removal == Removal::kRemoved ||
        removal == Removal::kChanged || changed) {
      continue;
    }
    *detail = "Another program is removing the stale lock file " + path + ".";
    return Result::kHeld;
  }
  *detail = "The lock file " + path + " keeps changing hands.";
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
  const Result result = Acquire(path, true, &taken, holder, detail, on_judged_stale);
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

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// The names in the folder that can be places in line for the port of `lock_path`: their
// numbers and paths, in order. Whose they are is judged when each is opened.
std::vector<std::pair<unsigned long long, std::string>> Places(const std::string& lock_path) {
  std::vector<std::pair<unsigned long long, std::string>> places;
  const auto [folder, base] = SplitPath(lock_path);
  const std::string prefix = base + std::string(kTurnMark);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return places;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kTurnDigits) continue;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    places.emplace_back(std::stoull(std::string(digits)), folder + "/" + std::string(name));
  }
  closedir(dir);
  std::sort(places.begin(), places.end());
  return places;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A place that counts, open for reading: a regular file of this job's user or of root,
// and not the file `own` (this job's own place). -1 for anything else.
int OpenPlace(const std::string& path, const struct stat* own) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0) ||
      (own && st.st_dev == own->st_dev && st.st_ino == own->st_ino)) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the place's job still lives (it keeps its flock on the place). A place whose
// job was killed is removed, when it is still the file under that name.
bool PlaceLives(int fd, const std::string& path) {
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) return true;
  flock(fd, LOCK_UN);
  if (StillNamed(fd, path)) unlink(path.c_str());
  return false;
}

}  // namespace

int PortTurns::Join(const std::string& lock_path) {
  Leave();
  const auto [folder, base] = SplitPath(lock_path);
  const std::string contents = LockContents();
  for (int attempt = 0; attempt < 50; ++attempt) {
    // After the last live place; places left by killed jobs go. The first number after it
    // whose name no file bears (another user's files do not count, but keep their names).
    const auto places = Places(lock_path);
    unsigned long long last = 0;
    for (const auto& [number, path] : places) {
      const int fd = OpenPlace(path, nullptr);
      if (fd < 0) continue;
      if (PlaceLives(fd, path)) last = number;
      close(fd);
    }
    unsigned long long number = last + 1;
    for (const auto& [taken, path] : places) {
      if (taken == number && Exists(path)) ++number;
    }
    if (number > kLastNumber) return EOVERFLOW;
    char digits[kTurnDigits + 1];
    std::snprintf(digits, sizeof digits, "%010llu", number);
    const std::string place = lock_path + std::string(kTurnMark) + digits;
    // Made complete and locked under a name of its own, then linked into line in one
    // step: a place in line is never seen without its lock.
    const std::string draft = folder + "/." + base + ".turn-draft." + std::to_string(getpid()) +
                              "." + std::to_string(attempt);
    unlink(draft.c_str());
    const int fd = open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno;
    fchmod(fd, 0644);
    int err = flock(fd, LOCK_EX) == 0 ? WriteWhole(fd, contents) : errno;
    const bool linked = err == 0 && link(draft.c_str(), place.c_str()) == 0;
    if (err == 0 && !linked) err = errno;
    unlink(draft.c_str());
    if (linked) {
      lock_path_ = lock_path;
      place_ = place;
      number_ = number;
      fd_ = fd;
      return 0;
    }
    close(fd);
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

void PortTurns::Unwatch() {
  if (watch_ >= 0) close(watch_);
  watch_ = -1;
}

void PortTurns::Leave() {
  Unwatch();
  if (fd_ < 0) return;
  if (StillNamed(fd_, place_)) unlink(place_.c_str());
  close(fd_);
  fd_ = -1;
  lock_path_.clear();
  place_.clear();
}

bool PortTurns::MyTurn(LockHolder* first, int* ahead) {
  Unwatch();
  if (fd_ < 0) return true;
  struct stat own;
  if (fstat(fd_, &own) != 0) return true;
  int count = 0;
  for (const auto& [number, path] : Places(lock_path_)) {
    if (number >= number_) break;
    const int fd = OpenPlace(path, &own);
    if (fd < 0) continue;
    if (!PlaceLives(fd, path)) {
      close(fd);
      continue;
    }
    if (count++ == 0 && first) *first = ReadLockFile(fd).holder;
    // The last one is the place just ahead.
    Unwatch();
    watch_ = fd;
  }
  if (ahead) *ahead = count;
  return count == 0;
}

bool PortTurns::AheadMoved() {
  if (watch_ < 0) return true;
  if (flock(watch_, LOCK_SH | LOCK_NB) != 0) return false;
  flock(watch_, LOCK_UN);
  return true;
}

}  // namespace backend
