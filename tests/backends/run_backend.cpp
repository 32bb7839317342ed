/*
 * Runs a backend as a child process and gathers its output, exit status or ending signal.
 * RunBackend() prepares pipes, arguments, environment and user before the fork; the child then
 * sets itself up and executes the program, while the parent serves input, outputs and time limits
 * from one poll loop. RunningBackend does the same on another thread and learns the process ID and
 * error text through the call's hooks, which fill a state guarded by a mutex.
 */
#include "run_backend.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace backend_test {

BackendRun RunBackend(const BackendCall& call) {
  // A backend that ends before it has read all of its input must not end the test.
  signal(SIGPIPE, SIG_IGN);
  BackendRun run;
  int in[2], out[2], err[2];
  // Close-on-exec leaves the program only the copies made with dup2(). If it kept the write end of
  // its own input, it would never see that input end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    run.err = "pipe failed";
    return run;
  }
  std::vector<std::string> argv_s = {call.argv0.empty() ? call.program : call.argv0};
  argv_s.insert(argv_s.end(), call.args.begin(), call.args.end());
  std::vector<std::string> env_s;
  bool has_path = false;
  for (const auto& [k, v] : call.env) {
    env_s.push_back(k + "=" + v);
    has_path = has_path || k == "PATH";
  }
  // The child gets just the variables gathered here, not the test's whole environment.
  if (!has_path) env_s.push_back("PATH=/usr/bin:/bin");
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = getenv(keep)) env_s.push_back(std::string(keep) + "=" + v);
  }
  std::vector<char*> argv, envp;
  // These pointers lead into the strings of `argv_s` and `env_s`, which must not change from here
  // until execve().
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  uid_t uid = 0;
  gid_t gid = 0;
  if (!call.as_user.empty()) {
    const passwd* pw = getpwnam(call.as_user.c_str());
    if (!pw) {
      run.err = "no user " + call.as_user;
      return run;
    }
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  }

  const pid_t pid = fork();
  if (pid == 0) {
    if (!call.bind_mounts.empty()) {
      // A mount namespace of its own, made private, keeps the bind mounts out of the rest of the
      // system.
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
        _exit(125);
      }
      for (const auto& [source, target] : call.bind_mounts) {
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(125);
      }
    }
    // Comes after the mounts, which need the privileges given up here. The user is changed last,
    // because without root the groups could no longer be set.
    if (!call.as_user.empty() &&
        (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      _exit(126);
    }
    if (call.input) {
      dup2(in[0], STDIN_FILENO);
    } else {
      const int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, STDIN_FILENO);
    }
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // An ignored signal stays ignored across execve(), so the SIG_IGN set above would otherwise
    // reach the program.
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    execve(call.program.c_str(), argv.data(), envp.data());
    // A failed setup shows up as an exit status: 125 for mounts, 126 for the user switch, 127 for
    // execve().
    _exit(127);
  }
  // While the parent held the write ends of the outputs, reading them would never come to an end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return run;
  }
  if (call.on_start) call.on_start(pid);

  size_t in_done = 0;
  int in_fd = in[1];
  if (!call.input) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of a large input could stall the loop while the child itself waits for its
    // output to be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  const auto start = std::chrono::steady_clock::now();
  // The time from which term_after_ms counts: the start, or when term_on has come.
  std::optional<std::chrono::steady_clock::time_point> term_from;
  if (call.term_on.empty()) term_from = start;
  bool termed = false, killed = false;
  int open_outputs = 2;
  char buf[65536];
  while (open_outputs > 0) {
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    // Searches all the error text so far, so a phrase split over two reads is still found.
    if (!term_from && run.err.find(call.term_on) != std::string::npos) term_from = now;
    if (call.term_after_ms >= 0 && !termed && term_from &&
        now - *term_from >= std::chrono::milliseconds(call.term_after_ms)) {
      kill(pid, SIGTERM);
      termed = true;
    }
    if (elapsed >= call.timeout_ms && !killed) {
      kill(pid, SIGKILL);
      // The loop goes on after the kill, until both outputs have reached their end.
      killed = true;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    // The 20 ms limit keeps the time checks above running while the child is silent. The third
    // entry counts only while the input is open.
    const int r = poll(fds, in_fd >= 0 ? 3 : 2, 20);
    if (r < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
        if (i == 1 && call.on_err) call.on_err(run.err);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const std::string& data = *call.input;
      const ssize_t n = write(in_fd, data.data() + in_done, data.size() - in_done);
      if (n > 0) in_done += static_cast<size_t>(n);
      // Closing the pipe is how the child sees the end of its input. An empty input is complete at
      // the first write, and a child that has closed its end makes the write fail, which also ends
      // the feeding.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || in_done == data.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

struct RunningBackend::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::string err;
  pid_t pid = 0;
  bool ended = false;
};

RunningBackend::RunningBackend(BackendCall call) : state_(std::make_shared<State>()) {
  // Replaces a hook that the caller may have set. The hooks and the task each hold the state by
  // shared pointer.
  call.on_start = [state = state_](pid_t pid) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->pid = pid;
  };
  call.on_err = [state = state_](const std::string& err) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->err = err;
    state->changed.notify_all();
  };
  run_ = std::async(std::launch::async, [call = std::move(call), state = state_] {
    BackendRun run = RunBackend(call);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->ended = true;
    state->changed.notify_all();
    return run;
  });
}

RunningBackend::~RunningBackend() {
  // After Get() the future is no longer valid and there is nothing to wait for.
  if (run_.valid()) run_.wait();
}

bool RunningBackend::Wait(const std::string& text, int timeout_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // An ended run wakes the waiter early, so the text is looked up again: true means that it came,
  // not just that the run is over.
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return state_->ended || state_->err.find(text) != std::string::npos;
  }) && state_->err.find(text) != std::string::npos;
}

pid_t RunningBackend::pid() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Still 0 until the child has been forked.
  return state_->pid;
}

BackendRun RunningBackend::Get() {
  // Blocks until the run has ended, and may be called once, as it uses up the future.
  return run_.get();
}

}  // namespace backend_test
