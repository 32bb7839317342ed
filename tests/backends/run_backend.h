// Runs a backend program as the scheduler or the setup utility would: arguments, an
// environment of its own, the job on standard input, and both output streams kept apart.
#pragma once

#include <sys/types.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace backend_test {

struct BackendRun {
  int status = -1;  // exit status; -1 when killed by a signal or not run
  int signal = 0;   // the signal that ended it, if any
  std::string out;  // standard output
  std::string err;  // standard error (the status lines)
};

struct BackendCall {
  std::string program;
  std::vector<std::string> args;           // after argv[0]
  std::string argv0;                       // "" for the program's path
  std::map<std::string, std::string> env;  // the whole environment (PATH is added)
  std::optional<std::string> input;        // standard input; /dev/null when absent
  int timeout_ms = 60000;                  // killed after this (a loaded machine is slow)
  int term_after_ms = -1;                  // SIGTERM after this many ms, when >= 0,
  std::string term_on;                     // counted from when standard error holds this
  // Run as the scheduler runs a backend of mode 0755: as this user, with the user's own
  // group alone and no supplementary groups (the test must run as root). "" for the
  // test's own user.
  std::string as_user;
  // Folders bound onto others for the program alone, in a mount namespace of its own
  // (root only): {source, target}.
  std::vector<std::pair<std::string, std::string>> bind_mounts;
  // Called with the program's process ID once it has been started, and with all of its
  // standard error so far whenever more has come (for tests that act on a running
  // program).
  std::function<void(pid_t)> on_start;
  std::function<void(const std::string& err)> on_err;
};

// Runs a backend beside the test: Wait() returns once its standard error holds a text
// (or it has ended), Get() returns its run.
class RunningBackend {
 public:
  explicit RunningBackend(BackendCall call);
  ~RunningBackend();
  RunningBackend(const RunningBackend&) = delete;
  RunningBackend& operator=(const RunningBackend&) = delete;

  // True once standard error holds `text`; false when the program ended first or after
  // `timeout_ms`.
  bool Wait(const std::string& text, int timeout_ms = 60000);
  pid_t pid() const;
  BackendRun Get();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::future<BackendRun> run_;
};

BackendRun RunBackend(const BackendCall& call);

}  // namespace backend_test
