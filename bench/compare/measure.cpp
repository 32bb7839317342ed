// Runs two programs on the same input, in pairs, and reports their times side by side:
//   measure RUNS INPUT -- [VAR=VALUE...] PROGRAM ARGS... -- [VAR=VALUE...] PROGRAM ARGS...
// Each of RUNS rounds runs both programs once, one right after the other (which one goes
// first alternates), with standard input from INPUT and standard output and standard error
// to /dev/null, so that the time is the program's own and not the disk's; one more run of
// each, not timed, writes its output to a temporary file to count its bytes. VAR=VALUE
// words before a program are added to its environment. One line is written to standard
// output:
//   median_a median_b median_ratio rss_a rss_b bytes_a bytes_b status_a status_b
//   rssmax_a rssmax_b
// the median wall times in seconds, the median of the per-round ratios a / b, the peak
// memory of each (maximum resident set, KiB: the median of the rounds), the size of each
// one's output, the exit status of its last run, and the largest peak memory of all
// rounds. The peak memory of one program varies from run to run by some 100 KiB: the
// shared libraries' pages are mapped in blocks around each page touched, and where the
// blocks fall depends on the randomised load addresses.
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
#include <string>
#include <vector>

namespace {

struct Program {
  std::vector<char*> env;   // added VAR=VALUE words
  std::vector<char*> argv;  // program and its arguments, nullptr-terminated
  std::string output;       // where its standard output goes
  std::vector<double> times;
  std::vector<double> rss;  // maximum resident set of each round, KiB
  int status = 0;
};

bool Run(Program& p, const char* input, bool timed) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int in = open(input, O_RDONLY);
    const int out = timed ? open("/dev/null", O_WRONLY)
                          : open(p.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (char* assignment : p.env) putenv(assignment);
    execv(p.argv[0], p.argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  const auto end = std::chrono::steady_clock::now();
  if (!timed) return true;
  p.times.push_back(std::chrono::duration<double>(end - start).count());
  p.rss.push_back(static_cast<double>(usage.ru_maxrss));
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Parses "-- [VAR=VALUE...] PROGRAM ARGS..." from argv[i] up to the next "--".
bool Parse(int argc, char** argv, int& i, Program& p) {
  if (i >= argc || std::strcmp(argv[i], "--") != 0) return false;
  ++i;
  while (i < argc && std::strchr(argv[i], '=') != nullptr && argv[i][0] != '/')
    p.env.push_back(argv[i++]);
  while (i < argc && std::strcmp(argv[i], "--") != 0) p.argv.push_back(argv[i++]);
  p.argv.push_back(nullptr);
  return p.argv.size() > 1;
}

}  // namespace

int main(int argc, char** argv) {
  Program a, b;
  int i = 3;
  if (argc < 6 || !Parse(argc, argv, i, a) || !Parse(argc, argv, i, b)) {
    std::fprintf(stderr,
                 "usage: measure RUNS INPUT -- [VAR=VALUE...] PROGRAM ARGS... -- "
                 "[VAR=VALUE...] PROGRAM ARGS...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const char* input = argv[2];
  char dir[] = "/tmp/measure-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  a.output = std::string(dir) + "/a.out";
  b.output = std::string(dir) + "/b.out";
  std::vector<double> ratios;
  for (int r = 0; r < runs; ++r) {
    Program& first = r % 2 == 0 ? a : b;
    Program& second = r % 2 == 0 ? b : a;
    if (!Run(first, input, true) || !Run(second, input, true)) {
      std::perror("measure");
      return 1;
    }
    ratios.push_back(a.times.back() / b.times.back());
  }
  if (!Run(a, input, false) || !Run(b, input, false)) {
    std::perror("measure");
    return 1;
  }
  struct stat sa {
  }, sb{};
  stat(a.output.c_str(), &sa);
  stat(b.output.c_str(), &sb);
  unlink(a.output.c_str());
  unlink(b.output.c_str());
  rmdir(dir);
  std::printf("%.4f %.4f %.3f %.0f %.0f %lld %lld %d %d %.0f %.0f\n", Median(a.times),
              Median(b.times), Median(ratios), Median(a.rss), Median(b.rss),
              static_cast<long long>(sa.st_size), static_cast<long long>(sb.st_size), a.status,
              b.status, *std::max_element(a.rss.begin(), a.rss.end()),
              *std::max_element(b.rss.begin(), b.rss.end()));
  return 0;
}
