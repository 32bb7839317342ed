// Benchmark of labelfilter: filters 1 and 200 pages of 4 x 6 inch labels at 203 and 300 dpi
// in DPL and ZPL II and prints pages per second and the filter's peak memory (the child's
// getrusage). The row-loop languages (ZPL II) must keep their peak flat as pages grow; DPL
// holds one page at a time.
//
//   labelfilter_bench [--pages N ...] [--pattern NAME] [--runs N]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rasterwriter.h"

namespace {

// Writes a label raster for each combination of language, resolution and page count, then times
// the filter over it in a child process. main parses the options, makes one temporary directory
// for both the raster and the filter's output, and calls RunFilter for one run after another, so
// that the runs do not overlap. The fastest run supplies the table row, while failures are counted
// over all runs and decide the exit status.
struct Language {
  const char* name;
  const char* ppd;
};

struct Result {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
  long long output_bytes = 0;
};

Result RunFilter(const std::string& raster, const std::string& ppd, const std::string& tmp) {
  Result result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(raster.c_str(), O_RDONLY);
    const int out = open((tmp + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Set after fork, so the variables reach the filter but leave the benchmark's own environment
    // unchanged.
    setenv("PPD", ppd.c_str(), 1);
    // Never the real hand-off file.
    setenv("LABELFILTER_RAWOUT", (tmp + "/no-rawout.txt").c_str(), 1);
    // CUPS filter arguments are job, user, title, copies and options. With no sixth argument
    // naming a file, a filter reads the job from standard input, here the raster.
    execl(LABELFILTER_BIN, "labelfilter", "1", "bench", "bench", "1", "",
          static_cast<char*>(nullptr));
    // Reached only when execl fails; the parent then sees status 127 and main counts a failed run.
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
  // largest peak of all children so far, so a 1-page run after a 200-page run would show the wrong
  // figure.
  wait4(pid, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peak_kb = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::error_code ec;
  // With an error_code, file_size does not throw when the output is missing; it returns the
  // largest uintmax_t, which becomes -1 here.
  result.output_bytes = static_cast<long long>(std::filesystem::file_size(tmp + "/out", ec));
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<unsigned> page_counts;
  rasterwriter::Pattern pattern = rasterwriter::Pattern::kBox;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pages" && i + 1 < argc) {
      page_counts.push_back(static_cast<unsigned>(atoi(argv[++i])));
    } else if (arg == "--pattern" && i + 1 < argc) {
      if (!rasterwriter::ParsePattern(argv[++i], &pattern)) {
        fprintf(stderr, "labelfilter_bench: unknown pattern %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, atoi(argv[++i]));
    } else {
      fprintf(stderr, "Usage: labelfilter_bench [--pages N ...] [--pattern NAME] [--runs N]\n");
      return 2;
    }
  }
  if (page_counts.empty()) page_counts = {1, 200};

  char tmpl[] = "/tmp/labelfilter-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    perror("labelfilter_bench: mkdtemp");
    return 1;
  }
  const std::string tmp = tmpl;
  const Language languages[] = {{"DPL", "quorvelle-datamax-dpl.ppd"},
                                {"ZPL II", "quorvelle-zebra-zpl.ppd"}};

  printf("%-7s %4s %6s %10s %10s %12s %14s\n", "lang", "dpi", "pages", "seconds", "pages/s",
         "peak KiB", "output bytes");
  int failures = 0;
  for (const Language& language : languages) {
    for (unsigned dpi : {203u, 300u}) {
      for (unsigned pages : page_counts) {
        rasterwriter::Page page;
        // 4 x 6 inches is 812 x 1218 dots at 203 dpi and 1200 x 1800 at 300 dpi.
        page.width = 4 * dpi;
        page.height = 6 * dpi;
        page.xres = page.yres = dpi;
        page.pattern = pattern;
        const std::string raster = tmp + "/job.ras";
        std::string error;
        if (!rasterwriter::WriteFile(raster, std::vector<rasterwriter::Page>(pages, page), {},
                                     &error)) {
          fprintf(stderr, "labelfilter_bench: %s\n", error.c_str());
          return 1;
        }
        Result best;
        for (int run = 0; run < runs; ++run) {
          const Result r =
              RunFilter(raster, std::string(LABELFILTER_PPD_DIR) + "/" + language.ppd, tmp);
          // The whole Result is replaced, so peak memory and output size belong to the fastest run
          // and are not maxima over the runs.
          if (run == 0 || r.seconds < best.seconds) best = r;
          if (r.status != 0) ++failures;
        }
        printf("%-7s %4u %6u %10.4f %10.1f %12ld %14lld\n", language.name, dpi, pages, best.seconds,
               pages / best.seconds, best.peak_kb, best.output_bytes);
      }
    }
  }
  std::filesystem::remove_all(tmp);
  if (failures > 0) fprintf(stderr, "labelfilter_bench: %d runs failed\n", failures);
  return failures > 0 ? 1 : 0;
}
