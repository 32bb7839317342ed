// Runs a backend program as the scheduler or the setup utility would: arguments, an
// environment of its own, the job on standard input, and both output streams kept apart.
#pragma once

#include <map>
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
  int timeout_ms = 20000;                  // killed after this
  int term_after_ms = -1;                  // SIGTERM after this many ms, when >= 0
  // Run as the scheduler runs a backend of mode 0755: as this user, with the user's own
  // group alone and no supplementary groups (the test must run as root). "" for the
  // test's own user.
  std::string as_user;
  // Folders bound onto others for the program alone, in a mount namespace of its own
  // (root only): {source, target}.
  std::vector<std::pair<std::string, std::string>> bind_mounts;
};

BackendRun RunBackend(const BackendCall& call);

}  // namespace backend_test
