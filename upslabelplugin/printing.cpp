/*
 * Runs lpr as a child process and blocks the caller until it has ended. The child's standard
 * output comes back through a pipe and is copied to standard error, while its own standard error
 * is simply inherited. If the pipe or the child cannot be made, the function returns without
 * telling the caller, and the exit status is not passed on either.
 */
#include "printing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

extern char** environ;

namespace upslabel {

namespace {

// Repeats after short writes. Any error but EINTR drops the rest of this block, yet the caller
// goes on reading, so the child does not stall on a full pipe.
void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

void LoadUPSFromFile(const char* path) {
  std::string program = "lpr";
  std::string optRaw = "-l";
  std::string optQueue = "-P";
  std::string queue = kUpsQueue;
  // A relative name that begins with "-" would be read by lpr as an option ("-Pother"
  // prints to the queue "other"); "./" in front makes it name the same file and nothing else.
  std::string file = path[0] == '-' ? std::string("./") + path : std::string(path);

  // For the log line only: the child gets argv, where a path with spaces stays one argument.
  const std::string commandLine =
      program + " " + optRaw + " " + optQueue + " " + queue + " " + file;
  std::fprintf(stderr, "Printing %s %s\n", commandLine.c_str(), path);
  std::fflush(stderr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {program.data(), optRaw.data(), optQueue.data(),
                  queue.data(),   file.data(),   nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end open, read would never report the end of the output.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return;
  }

  char buffer[512];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    writeAll(STDERR_FILENO, buffer, static_cast<size_t>(n));
  }
  close(out[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace upslabel
