// A backend's job: its command line and the bytes to print, from the print file named on
// the command line or from standard input.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace backend {

struct JobArgs {
  std::string job_id, user, title, options;
  int copies = 1;                   // copies of a print file; 1 for standard input
  std::optional<std::string> file;  // the print file, when one is named
  std::string device_uri;
};

// The job's command line: job-id user title copies options [file] (argc 6 or 7). The
// device URI is DEVICE_URI from the environment, as the scheduler sets it, else argv[0]
// when that is a URI.
std::optional<JobArgs> ParseJobArgs(int argc, char** argv, std::string* error);

// The job's bytes. A print file named on the command line is read `copies` times (the
// scheduler leaves copies of such jobs to the backend); standard input is read once.
class JobInput {
 public:
  // Opens the print file of `args`, or takes standard input; nullptr with a message when
  // the file cannot be opened.
  static std::unique_ptr<JobInput> Open(const JobArgs& args, std::string* error);

  JobInput(int fd, int copies, bool owned, std::string name);
  ~JobInput();
  JobInput(const JobInput&) = delete;
  JobInput& operator=(const JobInput&) = delete;

  // The next bytes of the job: their number, 0 at the end, -1 on a read error (*error).
  ssize_t Read(char* buffer, size_t size, std::string* error);
  uint64_t bytes_read() const { return bytes_read_; }

 private:
  int fd_;
  int copies_left_;
  bool owned_;
  std::string name_;
  uint64_t bytes_read_ = 0;
};

// 1 to 9999 from the copies argument; 1 for anything else.
int ParseCopies(std::string_view text);

}  // namespace backend
