// Raw-command hand-off file of labelfilter: raw printer commands that another program
// leaves for the next job, sent ahead of everything else and then deleted.
//
// The file reaches every queue's next job, so it is taken with care:
//   - it is opened without following a symbolic link and without blocking (a FIFO or a
//     device in its place is never waited on), and used only when it is a regular file;
//   - it and its folder must belong to root or to the user the filter runs as, and be
//     writable by nobody else, or anyone able to write there could put commands into other
//     users' jobs;
//   - it is claimed by renaming it to a name of this process before it is sent, so that of
//     several jobs that find it at once exactly one sends it;
//   - nothing is cut or dropped: a file too long for the job, or one that changes while it
//     is taken, is left where it is with a line on standard error, and an empty file is
//     left alone. In every such case the job prints normally.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "labelsettings.h"
#include "output.h"
#include "pageloop.h"

namespace {

constexpr size_t kRawLimit = 65535;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

const char* HandOffPath() {
  const char* path = getenv("LABELFILTER_RAWOUT");
  return path != nullptr && *path != '\0' ? path : LABEL_RAWOUT_PATH;
}

void NotSent(const std::string& path, const std::string& why) {
  fprintf(stderr, "ERROR: Raw-command file %s is not sent: %s; the job prints normally.\n",
          path.c_str(), why.c_str());
}

// Why a file or folder cannot be trusted, or "" when it can: it must belong to root or to
// the user the filter runs as, and no other user may write to it.
std::string Untrusted(const struct stat& info, const std::string& what) {
  if (info.st_uid != 0 && info.st_uid != geteuid())
    return what + " belongs to user " + std::to_string(info.st_uid);
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return what + " is writable by other users";
  return "";
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads until the end of the file or until the buffer is full; -1 on an error.
ssize_t ReadAll(int fd, std::vector<char>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

int sendRawdata() {
  const std::string path = HandOffPath();
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return 0;

  const Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return 0;  // no folder, no file
  const Descriptor file(
      openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return 0;
    NotSent(path, errno == ELOOP ? "it is a symbolic link"
                                 : std::string("it cannot be opened - ") + strerror(errno));
    return 0;
  }

  struct stat dir_info, file_info;
  if (fstat(dir.get(), &dir_info) != 0 || fstat(file.get(), &file_info) != 0) {
    NotSent(path, std::string("it cannot be examined - ") + strerror(errno));
    return 0;
  }
  if (!S_ISREG(file_info.st_mode)) {
    NotSent(path, "it is not a regular file");
    return 0;
  }
  for (const std::string& why : {Untrusted(dir_info, "its folder"), Untrusted(file_info, "it")}) {
    if (!why.empty()) {
      NotSent(path, why);
      return 0;
    }
  }

  // One byte more than may be sent tells a file that is too long.
  std::vector<char> data(kRawLimit + 1);
  const ssize_t n = ReadAll(file.get(), data);
  if (n < 0) {
    NotSent(path, std::string("it cannot be read - ") + strerror(errno));
    return 0;
  }
  if (static_cast<size_t>(n) > kRawLimit) {
    NotSent(path, "it holds more than 65535 bytes");
    return 0;
  }
  if (n == 0) return 0;  // nothing to send; left for the program that writes it

  // Claim the file. A rename takes the name away in one step, so of the jobs that found the
  // file only one can take it; for the others it is gone.
  const std::string claimed = "." + name + "." + std::to_string(getpid());
  if (renameat(dir.get(), name.c_str(), dir.get(), claimed.c_str()) != 0) {
    if (errno == ENOENT) {
      // Gone: another job took it. Still there: a file system that renames nothing (proc).
      struct stat now;
      if (fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
          now.st_dev != file_info.st_dev || now.st_ino != file_info.st_ino)
        return 0;
      errno = EPERM;
    }
    // A file that cannot be taken away would be sent again by every later job.
    fprintf(stderr, "ERROR: Unable to remove raw-command file %s - %s; it is not sent.\n",
            path.c_str(), strerror(errno));
    return 0;
  }
  struct stat claimed_info;
  if (fstatat(dir.get(), claimed.c_str(), &claimed_info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(claimed_info, file_info) || claimed_info.st_size != n) {
    // Replaced or still being written since it was read: put it back for a later job.
    renameat2(dir.get(), claimed.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE);
    NotSent(path, "it changed while it was being read");
    return 0;
  }
  if (unlinkat(dir.get(), claimed.c_str(), 0) != 0) {
    fprintf(stderr, "ERROR: Unable to remove raw-command file %s/%s - %s.\n", folder.c_str(),
            claimed.c_str(), strerror(errno));
  }
  EmitBytes(data.data(), static_cast<size_t>(n));
  return 1;
}
