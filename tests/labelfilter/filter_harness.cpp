// Test harness of labelfilter.
#include "filter_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "jobsettings.h"
#include "labelfilter.h"
#include "output.h"
#include "test_ppd.h"

namespace labeltest {

// Runs the label filter for the tests in two ways: in process, with its printer stream captured in
// memory and rasters read from a string, and as a child process with files or pipes on its
// standard streams. The one-shot runners put the raster into a file in a TempDir, let Spawn fork
// and execute the binary, close their own copies of the descriptors, and let Collect wait and read
// the files back before the TempDir goes. FilterProcess splits that path, so that a test can feed
// input and watch the child between the start and Finish.
TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "labelfilter-test-XXXXXX").string();
  char* made = mkdtemp(templ.data());
  // mkdtemp fills in the X's in place and returns null on failure; path_ is then empty and the
  // destructor removes nothing.
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(file);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream s;
  s << file.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

std::string MakePpd(int model, const std::map<std::string, std::string>& options) {
  return testppd::MinimalPpd(model, {options.begin(), options.end()});
}

void ResetFilterState() {
  ResetJobSettings();
  // Dropping the page buffer lets a test check afterwards that a refused page took none.
  ImgBuf.reset();
}

PrinterCapture::PrinterCapture() {
  stream_ = open_memstream(&data_, &size_);
  SetPrinterOut(stream_);
}

PrinterCapture::~PrinterCapture() {
  // The stream is detached before it is closed, so that the printer code is not left with a
  // dangling FILE. The buffer belongs to the caller of open_memstream and is freed last, since
  // fclose may still update it.
  SetPrinterOut(nullptr);
  fclose(stream_);
  free(data_);
}

std::string PrinterCapture::Take() {
  // A memory stream brings data_ and size_ up to date only on a flush, so this comes before they
  // are read.
  FlushPrinter();
  std::string out(data_, size_);
  // Going back to the start makes later output overwrite what was taken: after "ABCDE" is taken,
  // writing "XY" gives a size of 2, not 7.
  rewind(stream_);
  fflush(stream_);
  size_ = 0;
  return out;
}

MemoryRaster::MemoryRaster(std::string data) : data_(std::move(data)) {
  // Opening for reading already calls Read for the sync word, so data_ and pos_ must be set by
  // now. The stream keeps this as its context, hence the object cannot be copied.
  ras_ = cupsRasterOpenIO(Read, this, CUPS_RASTER_READ);
}

MemoryRaster::~MemoryRaster() {
  if (ras_ != nullptr) cupsRasterClose(ras_);
}

bool MemoryRaster::NextHeader(cups_page_header_t* header) {
  return ras_ != nullptr && cupsRasterReadHeader(ras_, header) == 1;
}

ssize_t MemoryRaster::Read(void* ctx, unsigned char* buffer, size_t length) {
  auto* self = static_cast<MemoryRaster*>(ctx);
  // The last read may be short and later ones return 0, the end of the stream: with 10 bytes, pos_
  // at 8 and a length of 4, it gives 2 and then 0.
  const size_t n = std::min(length, self->data_.size() - self->pos_);
  memcpy(buffer, self->data_.data() + self->pos_, n);
  self->pos_ += n;
  return static_cast<ssize_t>(n);
}

namespace {

ssize_t AppendToString(void* ctx, unsigned char* buffer, size_t length) {
  static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(buffer), length);
  return static_cast<ssize_t>(length);
}

}  // namespace

// Takes each header from a page written with no rows and read back, then writes the rows itself
// from two shared row buffers. Black rows count from 0 at the top.
std::string SparseRaster(const std::vector<SparsePage>& pages) {
  std::string out;
  cups_raster_t* ras = cupsRasterOpenIO(AppendToString, &out, CUPS_RASTER_WRITE_COMPRESSED);
  for (const SparsePage& sparse : pages) {
    // The header exactly as the raster writer makes it for the page.
    rasterwriter::Page empty = sparse.page;
    empty.rowsToWrite = 0;
    MemoryRaster made(rasterwriter::Write({empty}));
    cups_page_header_t header;
    if (!made.NextHeader(&header) || !cupsRasterWriteHeader(ras, &header)) break;
    const std::vector<uint8_t> white(header.cupsBytesPerLine, 0x00);
    const std::vector<uint8_t> black(header.cupsBytesPerLine, 0xFF);
    unsigned rows = header.cupsHeight;
    // A negative rowsToWrite means the full height; otherwise the smaller number counts, so 3 of
    // 100 rows gives 3 and 200 of 100 gives 100.
    if (sparse.page.rowsToWrite >= 0) rows = std::min<unsigned>(rows, sparse.page.rowsToWrite);
    for (unsigned y = 0; y < rows; ++y) {
      const bool ink =
          std::find(sparse.blackRows.begin(), sparse.blackRows.end(), y) != sparse.blackRows.end();
      cupsRasterWritePixels(ras, const_cast<uint8_t*>(ink ? black.data() : white.data()),
                            header.cupsBytesPerLine);
    }
    if (sparse.page.rowsToWrite >= 0) break;  // the stream ends inside this page
  }
  cupsRasterClose(ras);
  return out;
}

namespace {

std::vector<std::string> DefaultArgs() {
  return {"labelfilter", "1", "user", "title", "1", ""};
}

// Standard output of the child into the file named by out, unless told otherwise.
constexpr int kOutToFile = -2;
constexpr int kOutClosed = -1;

// Starts the filter with stdin from fd_in and stdout/stderr into the files out and err
// (stdout into fd_out instead when it is given, closed with kOutClosed).
pid_t Spawn(const std::map<std::string, std::string>& env, std::vector<std::string> args, int fd_in,
            const std::string& out, const std::string& err, const std::string& tmp,
            int fd_err_pipe = -1, int fd_out = kOutToFile, bool ignore_sigpipe = false,
            size_t address_space = 0) {
  // Arguments given by the caller replace the whole default list, so they must begin with the
  // program name.
  if (args.empty()) args = DefaultArgs();
  std::map<std::string, std::string> environment = env;
  if (!environment.count("LABELFILTER_RAWOUT"))
    environment["LABELFILTER_RAWOUT"] = tmp + "/no-rawout.txt";
  // The child gets a newly built environment, not the test's own. emplace keeps an entry that env
  // already has.
  if (const char* path = getenv("PATH")) environment.emplace("PATH", path);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) environment.emplace(name, value);
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : environment) env_strings.push_back(k + "=" + v);

  const pid_t pid = fork();
  // The parent returns here, also with -1 when fork fails; everything below runs in the child.
  if (pid != 0) return pid;
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (fd_out == kOutToFile) fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int fd_err =
      fd_err_pipe >= 0 ? fd_err_pipe : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The copies made by dup2 stay open across execve, while the O_CLOEXEC originals close.
  // Otherwise the child would hold the writing end of its own input pipe and never see the end of
  // its input.
  dup2(fd_in, 0);
  if (fd_out == kOutClosed)
    close(1);
  else
    dup2(fd_out, 1);
  dup2(fd_err, 2);
  // The child starts with SIGTERM at its default disposition, as under CUPS.
  signal(SIGTERM, SIG_DFL);
  // An ignored signal stays ignored across execve, and FilterProcess ignores SIGPIPE in the test
  // process, so the disposition is set explicitly either way.
  signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
  if (address_space > 0) {
    // Set in the child just before execve, which keeps the limit, so it binds the filter and not
    // the test process.
    const struct rlimit limit = {address_space, address_space};
    setrlimit(RLIMIT_AS, &limit);
  }
  execve(LABELFILTER_BIN, argv.data(), envp.data());
  // Reached only when execve fails. _exit skips the exit handlers and stdio buffers inherited from
  // the test, and 127 shows up as the result's status.
  _exit(127);
}

FilterResult Collect(pid_t pid, const std::string& out, const std::string& err) {
  FilterResult result;
  int status = 0;
  struct rusage usage = {};
  // wait4 also delivers this one child's resource usage, the source of the peak memory; a wait
  // interrupted by a signal is repeated.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.peakKib = usage.ru_maxrss;
  // Read after the child has ended, so the files hold all it wrote.
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

}  // namespace

namespace {

FilterResult RunWith(const std::string& stdin_data, const std::map<std::string, std::string>& env,
                     const std::vector<std::string>& args, size_t address_space) {
  TempDir dir;
  const std::string in = dir.File("in.ras"), out = dir.File("out"), err = dir.File("err");
  WriteFile(in, stdin_data);
  const int fd_in = open(in.c_str(), O_RDONLY);
  const pid_t pid =
      Spawn(env, args, fd_in, out, err, dir.path(), -1, kOutToFile, false, address_space);
  close(fd_in);
  return Collect(pid, out, err);
}

}  // namespace

FilterResult RunFilter(const std::string& stdin_data, const std::map<std::string, std::string>& env,
                       const std::vector<std::string>& args) {
  return RunWith(stdin_data, env, args, 0);
}

FilterResult RunFilterInAddressSpace(const std::string& stdin_data,
                                     const std::map<std::string, std::string>& env, size_t bytes) {
  return RunWith(stdin_data, env, {}, bytes);
}

FilterResult RunFilterWithOutput(const std::string& stdin_data,
                                 const std::map<std::string, std::string>& env, BadOutput output,
                                 bool ignore_sigpipe) {
  TempDir dir;
  const std::string in = dir.File("in.ras"), err = dir.File("err");
  WriteFile(in, stdin_data);
  const int fd_in = open(in.c_str(), O_RDONLY);
  int fd_out = kOutClosed;
  int pipe_fds[2] = {-1, -1};
  switch (output) {
    case BadOutput::kFullDisk:
      fd_out = open("/dev/full", O_WRONLY | O_CLOEXEC);
      break;
    case BadOutput::kClosed:
      break;
    case BadOutput::kBrokenPipe:
      if (pipe2(pipe_fds, O_CLOEXEC) == 0) {
        close(pipe_fds[0]);  // nobody reads: every write to the pipe fails
        fd_out = pipe_fds[1];
      }
      break;
  }
  const pid_t pid = Spawn(env, {}, fd_in, "", err, dir.path(), -1, fd_out, ignore_sigpipe);
  close(fd_in);
  if (fd_out >= 0) close(fd_out);
  // No output file exists here; reading /dev/null leaves result.out empty.
  FilterResult result = Collect(pid, "/dev/null", err);
  return result;
}

FilterResult RunFilterIntoSlowPipe(const std::string& stdin_data,
                                   const std::map<std::string, std::string>& env) {
  TempDir dir;
  const std::string in = dir.File("in.ras"), err = dir.File("err");
  WriteFile(in, stdin_data);
  const int fd_in = open(in.c_str(), O_RDONLY);
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  constexpr int kPipeSize = 4096;
  fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);
  // The flag belongs to the open pipe end and so reaches the child through dup2. The reading end
  // stays blocking, so the loop below can simply wait for data.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  const pid_t pid = Spawn(env, {}, fd_in, "", err, dir.path(), -1, fds[1]);
  close(fd_in);
  // While the parent held this end open, read would never return 0 and the loop would not finish.
  close(fds[1]);
  std::string out;
  char chunk[1000];
  for (unsigned reads = 0;; ++reads) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<size_t>(n));
      if (reads % 16 == 0) usleep(200);  // let the pipe fill up now and then
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  FilterResult result = Collect(pid, "/dev/null", err);
  result.out = out;
  return result;
}

FilterProcess::FilterProcess(const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& args, int stderr_room) {
  // Writing to a child that has ended then fails with EPIPE, which Write reports as false, instead
  // of killing the test program.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  int err_fds[2] = {-1, -1};
  if (stderr_room >= 0) {
    if (pipe2(err_fds, O_CLOEXEC) != 0) return;
    constexpr int kPipeSize = 4096;
    // The kernel may grant another size than the one asked for; the free room comes out right only
    // with exactly this one.
    if (fcntl(err_fds[1], F_SETPIPE_SZ, kPipeSize) != kPipeSize) return;
    // With a stderr_room of 100, 3996 bytes of filler go in first. They fit into the empty pipe,
    // so the write does not block.
    filler_ = kPipeSize - static_cast<size_t>(stderr_room);
    const std::string filler(filler_, 'x');
    if (write(err_fds[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
      return;
    error_pipe_ = err_fds[0];
  }
  pid_ = Spawn(env, args, fds[0], dir_.File("out"), dir_.File("err"), dir_.path(), err_fds[1]);
  close(fds[0]);
  if (err_fds[1] >= 0) close(err_fds[1]);
  input_ = fds[1];
}

FilterProcess::~FilterProcess() {
  if (pid_ > 0) {
    // Killed first, so that the wait in Finish cannot hang on a child that is still busy. After an
    // earlier Finish pid_ is -1 and nothing happens.
    kill(pid_, SIGKILL);
    Finish();
  }
}

// Blocks while the pipe is full and goes on after short writes; false means that the data did not
// all go in, as when the child has closed its input.
bool FilterProcess::Write(const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(input_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void FilterProcess::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

bool FilterProcess::WaitForSigterm(const std::string& field) {
  // SIGTERM is signal 15: bit 14 of the hexadecimal masks in /proc/<pid>/status.
  const std::string path = "/proc/" + std::to_string(pid_) + "/status";
  // 6000 rounds with pauses of 5 ms give up after about 30 seconds.
  for (int i = 0; i < 6000; ++i) {
    std::ifstream status(path);
    std::string line;
    bool alive = false;
    while (std::getline(status, line)) {
      // A child that has ended but is not yet waited for still has its status file, with state Z.
      // If the file cannot be read, alive stays false as well.
      if (line.rfind("State:", 0) == 0) alive = line.find('Z') == std::string::npos;
      if (line.rfind(field + ":", 0) == 0) {
        // Skips the field name and its colon; strtoull passes over the tab. A mask of
        // 0000000000004000 has just the SIGTERM bit set.
        const unsigned long long mask = strtoull(line.c_str() + field.size() + 1, nullptr, 16);
        if (mask & (1ull << (SIGTERM - 1))) return true;
      }
    }
    if (!alive) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

FilterResult FilterProcess::Finish() {
  // The end of its input is what lets the child finish; without it the reads and the wait below
  // could block forever.
  CloseInput();
  std::string err;
  if (error_pipe_ >= 0) {
    char buffer[4096];
    ssize_t n;
    // The pipe is emptied before the wait, because a child blocked on a full pipe would never
    // exit. A read of 0 means that its writing ends are closed.
    while ((n = read(error_pipe_, buffer, sizeof buffer)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      err.append(buffer, static_cast<size_t>(n));
    }
    close(error_pipe_);
    error_pipe_ = -1;
  }
  FilterResult result = Collect(pid_, dir_.File("out"), dir_.File("err"));
  // Cuts off the constructor's filler: of 4050 bytes read with 3996 of filler, the last 54 are the
  // filter's. Without a pipe, the text that Collect read from the file stays.
  if (!err.empty() || filler_ > 0) result.err = err.substr(std::min(filler_, err.size()));
  // The process id may be reused once the child is waited for, so the destructor must not send a
  // signal to it.
  pid_ = -1;
  return result;
}

std::string FilterProcess::OutputSoFar() const {
  return ReadFile(dir_.File("out"));
}

// Occurrences do not overlap: "aa" counts once in "aaa". The needle must not be empty, since the
// search moves on by its length.
size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos;
       pos = text.find(needle, pos + needle.size()))
    ++n;
  return n;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 tests only the start of the line. Lines are kept without
    // their newline, and a last line without one counts too.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace labeltest
