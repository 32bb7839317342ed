/*
 * Turns a backend's argument vector into a JobArgs, then serves the job's bytes through a single
 * Read loop whatever their source. The JobArgs comes first because Open takes the file and the
 * copy count from it. Read hides the copies from its caller by rewinding the file, so 0 comes back
 * only after the last one.
 */
#include "jobinput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace backend {

std::optional<JobArgs> ParseJobArgs(int argc, char** argv, std::string* error) {
  if (argc != 6 && argc != 7) {
    *error = "expected job-id user title copies options [file]";
    return std::nullopt;
  }
  JobArgs args;
  args.job_id = argv[1];
  args.user = argv[2];
  args.title = argv[3];
  args.options = argv[5];
  if (argc == 7) {
    args.file = argv[6];
    args.copies = ParseCopies(argv[4]);
  }
  const char* uri = std::getenv("DEVICE_URI");
  if (uri && *uri) {
    args.device_uri = uri;
  } else if (argv[0] && std::strchr(argv[0], ':')) {
    args.device_uri = argv[0];
  } else {
    *error = "no device URI: DEVICE_URI is not set";
    return std::nullopt;
  }
  return args;
}

int ParseCopies(std::string_view text) {
  // Four characters at most keep the sum within 9999, so it cannot overflow. "00012" is five long
  // and gives 1; "0" passes the loop and becomes 1 at the end.
  if (text.empty() || text.size() > 4) return 1;
  int copies = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 1;
    copies = copies * 10 + (c - '0');
  }
  return copies > 0 ? copies : 1;
}

std::unique_ptr<JobInput> JobInput::Open(const JobArgs& args, std::string* error) {
  if (!args.file) return std::make_unique<JobInput>(STDIN_FILENO, 1, false, "standard input");
  const int fd = open(args.file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "Cannot open the print file \"" + *args.file + "\": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  // Checked on the open descriptor, so the file examined is the file read. A regular file can be
  // rewound, which Read relies on for further copies.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "The print file \"" + *args.file + "\" is not a regular file";
    close(fd);
    return nullptr;
  }
  return std::make_unique<JobInput>(fd, args.copies, true, "the print file \"" + *args.file + "\"");
}

JobInput::JobInput(int fd, int copies, bool owned, std::string name)
    : fd_(fd), copies_left_(copies), owned_(owned), name_(std::move(name)) {}

JobInput::~JobInput() {
  if (owned_) close(fd_);
}

ssize_t JobInput::Read(char* buffer, size_t size, std::string* error) {
  for (;;) {
    const ssize_t n = read(fd_, buffer, size);
    if (n > 0) {
      bytes_read_ += static_cast<uint64_t>(n);
      return n;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "Cannot read " + name_ + ": " + std::strerror(errno);
      return -1;
    }
    // The end of one copy: start the next from the beginning of the file.
    if (--copies_left_ <= 0) return 0;
    // With 3 copies the first two ends rewind and the third returns 0; standard input starts at 1
    // and never gets here.
    if (lseek(fd_, 0, SEEK_SET) != 0) {
      *error = "Cannot rewind " + name_ + " for the next copy: " + std::strerror(errno);
      return -1;
    }
  }
}

}  // namespace backend
