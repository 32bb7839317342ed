// A private CUPS scheduler for end-to-end tests, started with tests/cups/private-cupsd.sh.
//
// One scheduler per test program (start it in SetUpTestSuite): it runs in its own
// temporary folder on its own Unix socket, and CUPS_SERVER is set in this process so that
// every CUPS command the tests run (lp, lpr, lpadmin, lpstat) talks to it only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Result of a program run by RunCommand.
struct CommandResult {
  int status = -1;         // exit status; -1 when the program could not run or was killed
  bool timed_out = false;  // killed after its time-out
  std::string output;      // standard output and standard error, interleaved
};

// Runs a program (no shell) with the given arguments, waiting at most `timeout`; a program
// still running then is killed. The environment is this process's.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Final state of a print job as the scheduler reports it.
struct JobOutcome {
  bool finished = false;  // the job reached completed, canceled or aborted (or stopped) in time
  int state = 0;          // IPP job-state (3 pending ... 9 completed)
  std::string Describe() const;
};

enum class Device {
  kFile,     // file:///path, written by the scheduler from the last filter's output
  kCapture,  // capture:/path, the private tree's backend; also carries raw jobs
};

class PrivateCups {
 public:
  struct Options {
    std::vector<std::string> filters;   // programs copied into the scheduler's filter folder
    std::vector<std::string> backends;  // programs copied into the scheduler's backend folder
    std::string ppd_dir;                // descriptions listed by lpinfo -m as private/NAME.ppd
  };

  PrivateCups() = default;
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;
  ~PrivateCups() { Stop(); }

  // Starts the scheduler in a new temporary folder. On failure returns false and puts
  // the script's message (with the scheduler's log) into *error.
  bool Start(const Options& options, std::string* error);
  // Stops the scheduler and removes its folder, unless keep_dir (for a failed test).
  void Stop(bool keep_dir = false);
  bool running() const { return running_; }

  const std::string& dir() const { return dir_; }
  const std::string& server() const { return server_; }
  const std::string& error_log() const { return error_log_; }
  std::string DevicePath(const std::string& queue) const;
  // The scheduler's own backend folder (links to the system's backends and the copies
  // of Options::backends).
  std::string BackendDir() const { return dir_ + "/bin/backend"; }

  // Creates and enables queue `name` whose device writes to DevicePath(name), with the
  // printer description `ppd` (a file), or raw without one when `ppd` is empty.
  bool CreateQueue(const std::string& name, const std::string& ppd, Device device,
                   std::string* error);

  // Prints `file` with lp -d queue -o option...; returns the job id.
  std::optional<int> Print(const std::string& queue, const std::string& file,
                           const std::vector<std::string>& options, std::string* error);
  // Sends `file` raw with lpr -l -P queue; returns the job id.
  std::optional<int> PrintRaw(const std::string& queue, const std::string& file,
                              std::string* error);

  // The waits below end as soon as what they wait for is there; their time-outs are long,
  // for a scheduler on a busy machine can take its time.
  //
  // Waits until the job has finished, at most `timeout`. With `until_stopped` a job that the
  // scheduler stops ends the wait too: a job whose filter fails stays stopped until someone
  // restarts or cancels it.
  JobOutcome WaitForJob(int job_id, std::chrono::milliseconds timeout = std::chrono::seconds(180),
                        bool until_stopped = false);
  // The pages the scheduler counts as printed for the job (its job-impressions-completed, from
  // the filters' "PAGE:" lines); nullopt when it cannot be asked.
  std::optional<int> JobImpressions(int job_id) const;

  // Waits until `lpstat -l -p queue` shows `text` (with `gone`, until it no longer does), at
  // most `timeout`; returns what lpstat showed last.
  std::string WaitForPrinter(const std::string& queue, const std::string& text, bool gone = false,
                             std::chrono::milliseconds timeout = std::chrono::seconds(120)) const;
  // Waits until the scheduler's log about the job holds `text`, at most `timeout`.
  bool WaitForLog(int job_id, const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(120)) const;

  // The bytes of the queue's device file ("" when it does not exist).
  std::string ReadDevice(const std::string& queue) const;
  // Removes the queue's device file, so that the next job starts a fresh one.
  void ClearDevice(const std::string& queue) const;

  // The scheduler's log lines about one job (its filters' messages included), for failure
  // messages; at most `max_lines` of the last ones.
  std::string JobLog(int job_id, size_t max_lines = 80) const;

 private:
  std::optional<int> LatestJob(const std::string& queue) const;

  bool running_ = false;
  std::string dir_;
  std::string server_;
  std::string device_dir_;
  std::string error_log_;
};

// Reads a whole file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes a whole file; false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);

// Makes a PDF document of `pages` pages of width x height points, each with black bars and
// a filled box whose position depends on the page number, so every page prints ink.
std::string MakeLabelPdf(double width_pt, double height_pt, int pages);

// Makes a binary PBM (P4) image of width x height dots with a black frame and a black box.
std::string MakeLabelPbm(int width, int height);

// Escapes bytes for messages: printable ASCII as is, CR LF as \r \n, others as \xHH.
std::string Escape(const std::string& bytes, size_t max_len = 400);

// Number of non-overlapping occurrences of `needle` in `haystack`.
size_t CountOf(const std::string& haystack, const std::string& needle);

}  // namespace e2e
