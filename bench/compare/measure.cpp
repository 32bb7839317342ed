// Runs a program several times with its standard output thrown away and reports its
// wall time and peak memory: measure RUNS INPUT OUTPUT_BYTES_FILE -- PROGRAM ARGS...
// Standard input is INPUT; one line "best_seconds median_seconds max_rss_kib out_bytes
// exit_status" is written to standard output. Standard error goes to /dev/null.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
    std::fprintf(stderr, "usage: measure RUNS INPUT OUTPUT_FILE -- PROGRAM ARGS...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const char* input = argv[2];
  const char* output = argv[3];
  std::vector<double> times;
  long max_rss = 0;
  int last_status = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      return 1;
    }
    if (pid == 0) {
      const int in = open(input, O_RDONLY);
      const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execv(argv[5], argv + 5);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
      std::perror("wait4");
      return 1;
    }
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double>(end - start).count());
    max_rss = std::max(max_rss, usage.ru_maxrss);
    last_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::sort(times.begin(), times.end());
  struct stat st {};
  stat(output, &st);
  std::printf("%.4f %.4f %ld %lld %d\n", times.front(), times[times.size() / 2], max_rss,
              static_cast<long long>(st.st_size), last_status);
  return 0;
}
