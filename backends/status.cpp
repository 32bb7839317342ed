/*
 * Writes a backend's messages and device listings, and does its waiting in a way that SIGTERM can
 * end. Text from outside goes through CleanText() before it joins a line, so it cannot split the
 * line or carry control characters. The signal handler only sets a flag, which Drain() and
 * DeviceWait::Wait() look at between steps. JobFilters watches standard input for the end of the
 * job's filters, and DeviceWait uses it to decide when to repeat its message. StallWatch and
 * DeviceWait remember what they have reported, so that the offline state is sent on a change and
 * not on each call.
 */
#include "status.h"

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace backend {

namespace {

// This is the type that a signal handler may portably write; volatile makes each look in a loop
// read it afresh.
volatile sig_atomic_t g_cancelled = 0;

void OnTerm(int) {
  g_cancelled = 1;
}

// A write may take only part of the text, so the rest is tried again. An interrupted write is
// repeated, which keeps SIGTERM from cutting a line in half; a return of 0 counts as failure, or
// the loop might not end.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The length of the UTF-8 character at the start of `text` (1 to 4), and its code point
// in *code; 0 when it is no valid UTF-8 (a stray byte, an overlong form, a surrogate, past
// U+10FFFF, or cut short).
size_t Utf8Char(std::string_view text, char32_t* code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte unchecked, so `text` must not be empty; CleanText() calls this only while
  // bytes are left.
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  size_t size;
  char32_t value, least;
  if (lead >= 0xc2 && lead <= 0xdf) {
    size = 2, value = lead & 0x1f, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    size = 3, value = lead & 0x0f, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    size = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < size) return 0;
  for (size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    // Each following byte adds six bits: for c3 a9 the lead leaves 3, and 3 << 6 | 0x29 is 0xe9.
    value = value << 6 | (byte(i) & 0x3f);
  }
  // The lead byte alone does not rule out all bad forms: e0 9f bf gives 0x7ff, below the least
  // value for three bytes, and f4 90 80 80 gives 0x110000.
  if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  *code = value;
  return size;
}

// Control characters, and the marks and embeddings that reverse what is read after them.
bool IsUnsafe(char32_t code) {
  return code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x200e || code == 0x200f ||
         (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

// `text` as valid UTF-8 without control characters: every control character (C0, DEL,
// C1), every direction character and every byte that is no part of a valid UTF-8
// character becomes `stand_in`.
// Stops before the character that would take more than `max` bytes of `text`; *used is
// the number of bytes taken.
std::string CleanText(std::string_view text, char stand_in, size_t max = std::string_view::npos,
                      size_t* used = nullptr) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    size_t size = Utf8Char(text.substr(at), &code);
    const bool bad = size == 0 || IsUnsafe(code);
    if (size == 0) size = 1;
    // The limit counts bytes of the input and keeps characters whole: with `max` 64, a two-byte
    // character at offset 63 is left out and *used is 63.
    if (max != std::string_view::npos && at + size > max) break;
    if (bad) {
      out += stand_in;
    } else {
      out.append(text.substr(at, size));
    }
    at += size;
  }
  if (used) *used = at;
  return out;
}

std::string Quoted(std::string_view field) {
  std::string out = "\"";
  // Cleaning comes first, so a line break is already a blank here; then quotes and backslashes are
  // escaped, and 4" becomes "4\"".
  for (const char c : CleanText(field, ' ')) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// A URI or a device class never holds blanks or control characters; anything else would
// split the line in the wrong place.
std::string Bare(std::string_view word) {
  std::string out;
  for (const char c : CleanText(word, '_')) out += c == ' ' ? '_' : c;
  return out;
}

}  // namespace

Status::Status() : sink_([](std::string_view line) { WriteAll(STDERR_FILENO, line); }) {}

void Status::Line(std::string_view prefix, std::string_view text) const {
  std::string flat(text);
  for (char& c : flat) {
    // Done before CleanText(), which would turn line breaks into "?". The prefix is not cleaned,
    // so it must not hold a line break itself.
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::string line(prefix);
  line += CleanText(flat, '?');
  line += '\n';
  sink_(line);
}

std::string ListingLine(std::string_view device_class, std::string_view uri,
                        std::string_view make_and_model, std::string_view info,
                        std::string_view device_id, std::string_view location) {
  return Bare(device_class) + " " + Bare(uri) + " " + Quoted(make_and_model) + " " + Quoted(info) +
         " " + Quoted(device_id) + " " + Quoted(location) + "\n";
}

std::string SchemeLine(std::string_view device_class, std::string_view scheme,
                       std::string_view info) {
  return Bare(device_class) + " " + Bare(scheme) + " " + Quoted("Unknown") + " " + Quoted(info) +
         "\n";
}

// `partial` says that `text` is itself only the start of something longer, so its size is a lower
// bound. With `max` 64, a 100-byte text ends in "100 bytes in all", or in "over 100 bytes" when
// partial. The note comes on top of `max`.
std::string ForMessage(std::string_view text, size_t max, bool partial) {
  size_t used = 0;
  std::string out = CleanText(text, '?', max, &used);
  if (used < text.size()) {
    out += partial ? "... (cut: over " + std::to_string(text.size()) + " bytes)"
                   : "... (cut: " + std::to_string(text.size()) + " bytes in all)";
  } else if (partial) {
    out += "... (cut)";
  }
  return out;
}

std::string UserName(uid_t uid) {
  passwd entry;
  passwd* found = nullptr;
  char buffer[1024];
  // An unknown user is no error but leaves `found` null, so both are checked. An entry too large
  // for the buffer also falls back to the number.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string QueueStoppedNote() {
  const char* printer = secure_getenv("PRINTER");
  // The name comes from the environment, so it is cleaned and cut like other outside text; unset
  // or empty, the word QUEUE stands in its place.
  const std::string queue = printer && *printer ? ForMessage(printer, 64) : "QUEUE";
  return "The queue is stopped and keeps its jobs; once this is mended, resume it with "
         "\"cupsenable " +
         queue + "\".";
}

bool WriteStdout(std::string_view text) {
  return WriteAll(STDOUT_FILENO, text);
}

// Until this has run, SIGTERM has its default effect and ends the process without the cleanup that
// follows Cancelled().
void InstallCancelHandler() {
  struct sigaction action = {};
  action.sa_handler = OnTerm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
  sigaction(SIGTERM, &action, nullptr);
  // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE, and WriteAll() returns false
  // instead of the process being killed.
  signal(SIGPIPE, SIG_IGN);
}

bool Cancelled() {
  return g_cancelled != 0;
}

void SetCancelled(bool cancelled) {
  g_cancelled = cancelled ? 1 : 0;
}

void StallWatch::Progress() {
  last_progress_ = Clock::now();
  if (!reported_) return;
  status_.State("-offline-report");
  status_.Info("The printer takes data again.");
  reported_ = false;
}

// Reports once per stall: after that it returns at once until Progress() withdraws the report and
// restarts the time.
void StallWatch::Waiting() {
  if (reported_) return;
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_progress_);
  if (waited.count() < report_after_ms_) return;
  status_.State("+offline-report");
  status_.Info("The printer has taken no data for " + std::to_string(report_after_ms_ / 1000) +
               " seconds; is it out of labels or offline? Waiting.");
  reported_ = true;
}

namespace {

void SleepMs(int ms) {
  const timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // Not resumed after a signal, so SIGTERM cuts the sleep short and the caller sees the flag
  // sooner.
  nanosleep(&ts, nullptr);
}

}  // namespace

JobFilters JobFilters::ForJob(bool from_stdin) {
  struct stat st;
  // Only a pipe or a socket has a writer whose leaving can be seen; a plain file on standard input
  // gets the default object.
  if (from_stdin && fstat(STDIN_FILENO, &st) == 0 &&
      (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    return JobFilters(STDIN_FILENO);
  }
  return JobFilters();
}

bool JobFilters::Running() {
  // The end is remembered once seen, so later calls do not poll again.
  if (fd_ < 0 || finished_) return false;
  pollfd p{fd_, 0, 0};
  // Only POLLHUP, POLLERR and POLLNVAL come back for no events asked: the data waiting in
  // the pipe is left alone.
  if (poll(&p, 1, 0) > 0) finished_ = true;
  return !finished_;
}

// True only on the call that sees the filters end, so a caller can act on it once. An interrupted
// poll returns false early.
bool JobFilters::SleepUntilFinished(int ms) {
  if (fd_ < 0 || finished_) {
    // Polling a pipe whose writer has gone would return at once and turn the caller's wait into a
    // busy loop, hence the plain sleep.
    SleepMs(ms);
    return false;
  }
  pollfd p{fd_, 0, 0};
  if (poll(&p, 1, ms) > 0) {
    finished_ = true;
    return true;
  }
  return false;
}

// Reads and discards the job's data until its end, so filters that are still writing do not block
// on a full pipe or meet a closed one. An interrupted read goes back to the loop's condition,
// where a cancel ends it.
void JobFilters::Drain() {
  if (fd_ < 0) return;
  char buffer[16384];
  while (!Cancelled()) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  finished_ = true;
}

int StopAfterFilters(const Status& status, JobFilters& filters) {
  if (filters.fed()) {
    filters.Drain();
    // Draining lasts as long as the filters write, so the last error is said again to stand after
    // anything they reported meanwhile.
    if (!Cancelled() && !status.last_error().empty()) status.Info(status.last_error());
  }
  return kBackendStop;
}

void DeviceWait::Report(bool offline) {
  // Only a change is sent, so callers may repeat the same state freely.
  if (offline == offline_) return;
  status_.State(offline ? "+offline-report" : "-offline-report");
  offline_ = offline;
}

// Waits for one interval at most. False means that the job was canceled; true means that the
// interval is over or `ready` said so, so the caller must try the device again itself.
bool DeviceWait::Wait(std::string_view what, const std::function<bool()>& ready, Reason reason,
                      std::string_view back) {
  const auto cancelled = [this] {
    status_.Info("Job canceled while waiting for the printer.");
    Clear();
    return false;
  };
  if (Cancelled()) return cancelled();
  const bool busy = reason == Reason::kBusy;
  const std::string line =
      std::string(what) + (busy ? " Waiting; the job prints in its turn."
                                : " Waiting; the job prints once the printer is back.");
  bool filters_running = filters_ && filters_->Running();
  if (reported_ != what) {
    // A busy port does not mean an offline printer, so a busy wait withdraws the state, and
    // Found() then has nothing to announce.
    Report(!busy);
    if (!busy) back_ = back.empty() ? "The printer is there again." : std::string(back);
    status_.Info(line);
    reported_ = std::string(what);
  } else if (filters_running || !said_since_filters_) {
    // The same reason is repeated on each call while filters run, and once more after they end, so
    // that their messages do not stay the last ones. After that it is not repeated.
    status_.Info(line);
  }
  said_since_filters_ = !filters_running;
  ++waits_;
  // Short slices, so SIGTERM is seen at once even when it arrives between the look at the
  // flag and the sleep.
  const int step = ready ? 20 : 100;
  // The time left is worked out anew each round from a clock that does not jump, so early wake-ups
  // do not stretch the wait: 250 ms in steps of 100 gives about 100, 100 and 50.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_ms_);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    const int slice = left < step ? static_cast<int>(left) : step;
    if (filters_running) {
      if (filters_->SleepUntilFinished(slice)) {
        filters_running = false;
        status_.Info(line);
        said_since_filters_ = true;
      }
    } else {
      SleepMs(slice);
    }
    // Looked at before `ready`, so a canceled job does not go on to print because the device came
    // back in the same slice.
    if (Cancelled()) return cancelled();
    if (ready && ready()) break;
  }
  return true;
}

void DeviceWait::Found() {
  // Saved first because Clear() resets it; the state is withdrawn before the message is sent.
  const bool was_offline = offline_;
  Clear();
  if (was_offline) status_.Info(back_);
}

void DeviceWait::Clear() {
  Report(false);
  // Forgetting the reason makes the next wait announce itself again, even with the same text.
  reported_.clear();
}

}  // namespace backend
