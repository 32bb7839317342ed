// In-process runs of labelfilter for the fuzz targets.
#include "filter_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "jobsettings.h"
#include "labelfilter.h"
#include "output.h"
#include "pageloop.h"
#include "test_ppd.h"

namespace fuzzfilter {

namespace {

// A file in memory that the filter opens by name, as it would open a real one.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {
    if (fd_ < 0) {
      perror("memfd_create");
      abort();
    }
    // Opening this name gives the reader a file description of its own that starts at offset 0.
    // The name works only while fd_ stays open, and nothing here closes it.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  void Set(std::string_view data) {
    // Emptying the file first keeps a shorter input from ending in the tail of a longer one from
    // the run before.
    if (ftruncate(fd_, 0) != 0) abort();
    size_t done = 0;
    while (done < data.size()) {
      // One call may write only part of the data, so the loop goes on from the offset reached so
      // far.
      const ssize_t n = pwrite(fd_, data.data() + done, data.size() - done,
                               static_cast<off_t>(done));
      if (n <= 0) abort();
      done += static_cast<size_t>(n);
    }
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// The printer stream: counts what is written and keeps the first bytes of it.
struct Sink {
  Result* result;
  size_t keep;
};

ssize_t CountWrite(void* cookie, const char* data, size_t size) {
  auto* sink = static_cast<Sink*>(cookie);
  std::string& output = sink->result->output;
  // With keep at 10 and 8 bytes already held, a 5-byte write adds 2; with keep at 0 nothing is
  // stored, but the bytes still count.
  if (output.size() < sink->keep) output.append(data, std::min(size, sink->keep - output.size()));
  uint64_t* written = &sink->result->written;
  *written += size;
  if (*written > kOutputCap) {
    fprintf(stderr, "labelfilter wrote more than %llu bytes for one job\n",
            static_cast<unsigned long long>(kOutputCap));
    abort();
  }
  return static_cast<ssize_t>(size);
}

struct Files {
  MemoryFile raster{"raster"};
  MemoryFile ppd{"ppd"};
  std::string rawout_dir;
};

// Built on the first call and never deleted, so the paths put in the environment stay valid across
// runs; later runs change only the contents of the files.
Files& TheFiles() {
  static Files* files = [] {
    auto* f = new Files;
    // The hand-off file's folder exists and stays empty: no job finds raw commands.
    char dir[] = "/tmp/labelfilter-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    f->rawout_dir = dir;
    // The exit handler is a plain function pointer and can capture nothing, so it needs a static
    // copy of the path.
    static std::string rmdir_path = dir;
    atexit([] { rmdir(rmdir_path.c_str()); });
    setenv("LABELFILTER_RAWOUT", (f->rawout_dir + "/rawout").c_str(), 1);
    setenv("PPD", f->ppd.path().c_str(), 1);
    return f;
  }();
  return *files;
}

}  // namespace

// Runs share the two files, the environment and the filter's global state, so they must not
// overlap.
Result Run(std::string_view raster, std::string_view ppd, const std::string& options,
           size_t keep) {
  Files& files = TheFiles();
  files.raster.Set(raster);
  files.ppd.Set(ppd);

  ResetJobSettings();
  ImgBuf.reset();
  struct sigaction saved_term = {};
  // A null new action only reads the current disposition.
  sigaction(SIGTERM, nullptr, &saved_term);

  Result result;
  cookie_io_functions_t io = {};
  io.write = CountWrite;
  Sink sink{&result, keep};
  FILE* out = fopencookie(&sink, "w", io);
  if (out == nullptr) abort();
  SetPrinterOut(out);

  std::string args[] = {"labelfilter", "1", "user", "title", "1", options, files.raster.path()};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                  args[4].data(), args[5].data(), args[6].data(), nullptr};
  result.status = RunFilter(7, argv);

  // The printer stream is detached before it is closed. fclose then flushes what stdio still
  // buffers through CountWrite, so the counts in result are complete only after it, and sink and
  // result must still be alive here.
  SetPrinterOut(nullptr);
  fclose(out);
  sigaction(SIGTERM, &saved_term, nullptr);
  return result;
}

std::string MakePpd(int model, const Window& window) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"ppExtrac", &window.extract}, {"ppWidth", &window.width},   {"ppHeight", &window.height},
      {"pTMarg", &window.top},       {"pLMarg", &window.left},     {"barOffset", &window.bar_offset},
  };
  std::vector<std::pair<std::string, std::string>> options;
  for (const auto& [keyword, choice] : fields) {
    if (!choice->empty()) options.emplace_back(keyword, *choice);
  }
  return testppd::MinimalPpd(model, options);
}

}  // namespace fuzzfilter
