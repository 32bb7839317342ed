// Test harness of labelfilter: fixtures and runners shared by the filter's test files.
#pragma once

#include <cups/raster.h>
#include <sys/types.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "rasterwriter.h"

namespace labeltest {

// A temporary folder, removed with its files at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A minimal printer description with a model number and the filter's options; options
// maps a keyword to its default choice (ppExtrac, ppWidth, pTMarg, ...).
std::string MakePpd(int model, const std::map<std::string, std::string>& options = {});

// Restores the job settings to their initial values for each test.
void ResetFilterState();

// Captures the printer stream of the in-process filter code.
class PrinterCapture {
 public:
  PrinterCapture();
  ~PrinterCapture();
  PrinterCapture(const PrinterCapture&) = delete;
  PrinterCapture& operator=(const PrinterCapture&) = delete;
  std::string Take();  // everything written so far; clears the capture

 private:
  FILE* stream_ = nullptr;
  char* data_ = nullptr;
  size_t size_ = 0;
};

// A raster stream read from memory, positioned at the first page's header.
class MemoryRaster {
 public:
  explicit MemoryRaster(std::string data);
  ~MemoryRaster();
  MemoryRaster(const MemoryRaster&) = delete;
  MemoryRaster& operator=(const MemoryRaster&) = delete;
  cups_raster_t* raster() const { return ras_; }
  bool NextHeader(cups_page_header_t* header);

 private:
  static ssize_t Read(void* ctx, unsigned char* buffer, size_t length);
  std::string data_;
  size_t pos_ = 0;
  cups_raster_t* ras_ = nullptr;
};

// The result of running the real filter binary.
struct FilterResult {
  int status = -1;   // exit status, or -1 when ended by a signal
  int signal = 0;    // the signal that ended it, if any
  std::string out;   // printer stream
  std::string err;   // status lines
  long peakKib = 0;  // the filter's peak resident memory (KiB)
};

// A raster page given by its header fields and the rows that are black: all the others are
// white. Written row by row, compressed, so that a page that announces any size costs the
// raster writer one row of memory.
struct SparsePage {
  // Header fields; pattern and bits are not used. rowsToWrite >= 0: the stream ends after
  // that many rows of this page.
  rasterwriter::Page page;
  std::vector<unsigned> blackRows;
};
std::string SparseRaster(const std::vector<SparsePage>& pages);

// Runs labelfilter with the standard six arguments (plus extra ones), the given raster on
// standard input and the environment entries in env. LABELFILTER_RAWOUT always points into
// a temporary folder unless env sets it.
FilterResult RunFilter(const std::string& stdin_data, const std::map<std::string, std::string>& env,
                       const std::vector<std::string>& args = {});

// Runs labelfilter as RunFilter does, in an address space of at most `bytes` (RLIMIT_AS),
// so that a large allocation fails as it would on a machine short of memory. Not under
// AddressSanitizer, which reserves far more address space than any such limit.
FilterResult RunFilterInAddressSpace(const std::string& stdin_data,
                                     const std::map<std::string, std::string>& env, size_t bytes);

// Standard outputs that take no data.
enum class BadOutput {
  kFullDisk,    // /dev/full: every write fails with ENOSPC
  kClosed,      // no standard output at all
  kBrokenPipe,  // a pipe whose reading end is closed
};

// Runs labelfilter as RunFilter does, with its standard output on a bad output; with
// ignore_sigpipe it starts with SIGPIPE ignored, as under some parents.
FilterResult RunFilterWithOutput(const std::string& stdin_data,
                                 const std::map<std::string, std::string>& env, BadOutput output,
                                 bool ignore_sigpipe = false);

// Runs labelfilter as RunFilter does, with its standard output a non-blocking pipe of one
// page (4096 bytes) that the test drains slowly, a little at a time: the filter's writes
// come back short or fail with EAGAIN, and it has to wait and go on where it stopped.
FilterResult RunFilterIntoSlowPipe(const std::string& stdin_data,
                                   const std::map<std::string, std::string>& env);

// The filter running as a child process with its standard input under the test's control.
class FilterProcess {
 public:
  // With stderr_room >= 0 the filter's standard error is a pipe of one page (4096 bytes)
  // with only stderr_room bytes free, so that the filter blocks in the status line that
  // would overflow it until Finish() reads the pipe.
  FilterProcess(const std::map<std::string, std::string>& env, const std::vector<std::string>& args,
                int stderr_room = -1);
  ~FilterProcess();
  FilterProcess(const FilterProcess&) = delete;
  FilterProcess& operator=(const FilterProcess&) = delete;
  pid_t pid() const { return pid_; }
  bool Write(const std::string& data);
  void CloseInput();
  // Waits until the child's SIGTERM disposition is caught ("SigCgt") or ignored ("SigIgn")
  // according to /proc; false if the child ended or nothing changed within a long time.
  bool WaitForSigterm(const std::string& field);
  FilterResult Finish();            // closes the input, waits for the child, collects its output
  std::string OutputSoFar() const;  // the printer stream the child has written until now

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int input_ = -1;
  int error_pipe_ = -1;
  size_t filler_ = 0;
};

// Counts the occurrences of needle in text.
size_t Count(const std::string& text, const std::string& needle);
// The lines of text that start with prefix.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);

}  // namespace labeltest
