// What every one of our CUPS backends shares with the scheduler: exit codes, the status
// lines on standard error, the device-listing lines, and the SIGTERM flag.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace backend {

// Exit codes of the CUPS backend interface (cups/backend.h).
enum ExitCode : int {
  kBackendOk = 0,            // the job was sent (or the listing was written)
  kBackendFailed = 1,        // the job failed; the queue's error policy applies
  kBackendAuthRequired = 2,  // not used by our backends
  kBackendHold = 3,          // not used by our backends
  kBackendStop = 4,          // stop the queue
  kBackendCancel = 5,        // cancel the job
  kBackendRetry = 6,         // retry the job later
  kBackendRetryCurrent = 7,  // retry the job at once
};

// Writes the status lines that the scheduler reads from a backend's standard error:
// "INFO: ...", "ERROR: ...", "DEBUG: ...", "STATE: +reason". Every line is written in one
// piece, as valid UTF-8 without control or direction characters (as ForMessage() shows
// outside text, uncut), whatever outside text it carries. Tests give a sink of their own
// to read the lines back.
class Status {
 public:
  using Sink = std::function<void(std::string_view line)>;

  Status();  // writes to standard error
  explicit Status(Sink sink) : sink_(std::move(sink)) {}

  void Info(std::string_view text) const { Line("INFO: ", text); }
  void Warning(std::string_view text) const { Line("WARNING: ", text); }
  // The last error is kept: a backend that stops the queue says it again once the job's
  // filters are done (StopAfterFilters).
  void Error(std::string_view text) const {
    Line("ERROR: ", text);
    last_error_ = text;
  }
  void Debug(std::string_view text) const { Line("DEBUG: ", text); }
  // `reasons` is the text after "STATE: ", e.g. "+offline-report".
  void State(std::string_view reasons) const { Line("STATE: ", reasons); }
  const std::string& last_error() const { return last_error_; }

 private:
  void Line(std::string_view prefix, std::string_view text) const;
  Sink sink_;
  mutable std::string last_error_;
};

// The scheduler shows as the printer's message the last line that any process of the job
// wrote, and the filters before a backend go on writing ("Ready to print.") after the
// backend has said why it waits or stops. The filters are done once every writer of the
// backend's standard input has closed it; `fd` is that pipe, -1 when the job comes from a
// file (no filters).
class JobFilters {
 public:
  explicit JobFilters(int fd = -1) : fd_(fd) {}
  // The job's filters when it comes on standard input from a pipe, none otherwise.
  static JobFilters ForJob(bool from_stdin);
  bool fed() const { return fd_ >= 0; }
  // True when filters feed the job and have not all finished.
  bool Running();
  // Sleeps up to `ms`; returns early, with true, when the filters finish meanwhile.
  bool SleepUntilFinished(int ms);
  // Reads the rest of the filters' output and drops it, until they have finished or the
  // job is cancelled.
  void Drain();

 private:
  int fd_;
  bool finished_ = false;
};

// Ends a job that stops the queue: once the filters are done (their output is dropped;
// the scheduler keeps the job and runs it again from the start when the queue is
// resumed), the last error is said again, so that the queue shows why it stopped.
int StopAfterFilters(const Status& status, JobFilters& filters);

// Tells the scheduler when a printer has taken no data for a while ("STATE:
// +offline-report" and a line saying so) and when it takes data again. A job loop calls
// Progress() when data went out and Waiting() when it did not.
class StallWatch {
 public:
  StallWatch(const Status& status, int report_after_ms)
      : status_(status), report_after_ms_(report_after_ms) {}
  void Progress();
  void Waiting();
  // Starts the wait anew, as when a new piece of the job is at hand.
  void Restart() { last_progress_ = Clock::now(); }

 private:
  using Clock = std::chrono::steady_clock;
  const Status& status_;
  int report_after_ms_;
  Clock::time_point last_progress_ = Clock::now();
  bool reported_ = false;
};

// A job whose printer is absent (switched off, unplugged) or held by another program waits
// for it, as long as it takes, instead of giving the job back to the scheduler: each
// "retry later" counts against the scheduler's retry limit, and a printer that is off over
// lunch would lose its queued labels. Wait() says what the job waits for ("STATE:
// +offline-report" and an INFO line) when the reason is new, then sleeps one interval;
// SIGTERM ends the wait. While the job's filters still run, their lines replace the
// printer's message, so the reason is said again at every look and once more when they
// finish. Found() clears the report when the printer is there; a wait that ends otherwise
// (cancelled, or the queue stopped) clears it too.
//
// A printer that is busy with another job of ours is there: a job that waits its turn
// (kBusy) says so without the report, and clears one that an earlier reason raised.
class DeviceWait {
 public:
  static constexpr int kDefaultIntervalMs = 5000;
  explicit DeviceWait(const Status& status, int interval_ms = kDefaultIntervalMs,
                      JobFilters* filters = nullptr)
      : status_(status), interval_ms_(interval_ms), filters_(filters) {}
  ~DeviceWait() { Clear(); }
  DeviceWait(const DeviceWait&) = delete;
  DeviceWait& operator=(const DeviceWait&) = delete;
  enum class Reason {
    kAway,  // the printer is absent, silent or held by another program: the queue is offline
    kBusy,  // the printer is busy with another job of ours: the job waits its turn
  };
  // False when the job was cancelled (before or during the sleep); it says so. With
  // `ready`, the sleep ends early once it returns true (looked at every few
  // milliseconds). `back` is what Found() says when this reason was the last to raise the
  // report ("" for "The printer is there again.").
  bool Wait(std::string_view what, const std::function<bool()>& ready = {},
            Reason reason = Reason::kAway, std::string_view back = {});
  // The job goes on: clears the report and says what changed, when one was raised.
  void Found();
  bool waited() const { return waits_ > 0; }

 private:
  void Clear();
  void Report(bool offline);
  const Status& status_;
  int interval_ms_;
  JobFilters* filters_;
  std::string reported_;  // the reason last said, "" when none is
  std::string back_;      // what Found() says of the reason that raised the report
  bool offline_ = false;  // "+offline-report" is raised
  // The reason has been said since the filters finished (or there are none).
  bool said_since_filters_ = false;
  long waits_ = 0;
};

// A device that refuses the print system's user is taken as refusing for good only once it
// has refused at `looks` looks in a row spanning at least `lasting`: udev makes a device
// that was just plugged in or switched on a moment before it gives it to lp, later still
// on a busy machine. A job that waits in between looks again as for an absent device.
class Refusals {
 public:
  Refusals(int looks, std::chrono::milliseconds lasting) : looks_(looks), lasting_(lasting) {}
  // Counts a refusal; true once refusals have lasted long enough.
  bool Lasting() {
    const auto now = std::chrono::steady_clock::now();
    if (count_++ == 0) since_ = now;
    return count_ >= looks_ && now - since_ >= lasting_;
  }
  // A look that was no refusal ends the row.
  void Reset() { count_ = 0; }

 private:
  int looks_;
  std::chrono::milliseconds lasting_;
  int count_ = 0;
  std::chrono::steady_clock::time_point since_;
};

// One line of a device listing in the CUPS convention:
//   class uri "make and model" "info" "device-id" "location"
// The quoted fields have their quotes and backslashes escaped, and control characters
// (line ends above all: a printer's device ID is outside input) become blanks, so a
// device is always exactly one line.
std::string ListingLine(std::string_view device_class, std::string_view uri,
                        std::string_view make_and_model, std::string_view info,
                        std::string_view device_id, std::string_view location);

// The first line of every listing: `class scheme "Unknown" "info"`, as CUPS backends
// print it. It names no device.
std::string SchemeLine(std::string_view device_class, std::string_view scheme,
                       std::string_view info);

// Outside text (a device URI, a value from it, a line of a lock file) as a message may
// show it: valid UTF-8 without control characters, whatever the text holds. Control
// characters (C0, DEL and C1, as bytes or as UTF-8 characters), the characters that
// change the direction of the text after them (U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069) and bytes that are no part of a valid UTF-8 character become "?", and a
// text longer than `max` bytes is cut (at a character boundary) and says so, e.g.
// `qserial:/dev/cu.ttyUSB0?baud=96000000... (cut: 4100 bytes in all)`. With `partial`,
// `text` is only the start of what was read short of its end, and the note says "(cut:
// over N bytes)".
std::string ForMessage(std::string_view text, size_t max = 80, bool partial = false);

// A user's name for messages ("lp"), or its number when the system has no name for it.
std::string UserName(uid_t uid);

// The end of a message after which the backend stops the queue (kBackendStop): the
// queue keeps its jobs until the administrator mends the setting and resumes it. Names
// the queue from PRINTER, as the scheduler sets it.
std::string QueueStoppedNote();

// Writes the whole text to standard output; false when it could not.
bool WriteStdout(std::string_view text);

// SIGTERM, as the scheduler sends it to cancel a job, only sets a flag; the job loops look
// at it between writes. Installed without SA_RESTART, so a blocking wait returns EINTR.
void InstallCancelHandler();
bool Cancelled();
// For tests: sets or clears the flag as SIGTERM would.
void SetCancelled(bool cancelled);

}  // namespace backend
