/*
 * Runs a print scheduler of its own for the tests, sends jobs to it and looks at what came out.
 * Start has to succeed first: it runs the script, reads the exported settings from its output, and
 * fills server_, device_dir_ and error_log_, on which the other methods depend. Queues and jobs
 * are made with the command line tools through RunCommand, while job states and counts are asked
 * for over libcups connections. Waiting is done by polling until a deadline. The free functions at
 * the end build test documents and help to compare the bytes a device received.
 */
#include "private_cups.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "minipdf.h"

#ifndef PRIVATE_CUPSD_SCRIPT
#error "PRIVATE_CUPSD_SCRIPT must name tests/cups/private-cupsd.sh"
#endif

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Parses one "export NAME='value'" or "export NAME=value" line of the start script.
bool ParseExport(const std::string& line, std::string* name, std::string* value) {
  const std::string prefix = "export ";
  if (line.rfind(prefix, 0) != 0) return false;
  // The first '=' ends the name, so the value may contain more of them.
  const size_t eq = line.find('=', prefix.size());
  if (eq == std::string::npos) return false;
  *name = line.substr(prefix.size(), eq - prefix.size());
  std::string raw = line.substr(eq + 1);
  value->clear();
  // Shell single quoting as the script writes it: 'text', with ' written as '\''.
  bool quoted = false;
  // Example: 'it'\''s' opens a quote, adds it, closes, takes the escaped ' from outside the
  // quotes, opens again, adds s and closes, which gives it's. A backslash inside quotes is an
  // ordinary character.
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && c == '\\' && i + 1 < raw.size()) {
      *value += raw[++i];
    } else {
      *value += c;
    }
  }
  return !name->empty();
}

// Opens a new connection, unencrypted and blocking, with a limit of 10 seconds. The result is null
// on failure; otherwise the caller closes it with httpClose.
http_t* Connect(const std::string& server) {
  return httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                      10000, nullptr);
}

const char* JobStateName(int state) {
  switch (state) {
    case IPP_JSTATE_PENDING:
      return "pending";
    case IPP_JSTATE_HELD:
      return "held";
    case IPP_JSTATE_PROCESSING:
      return "processing";
    case IPP_JSTATE_STOPPED:
      return "stopped";
    case IPP_JSTATE_CANCELED:
      return "canceled";
    case IPP_JSTATE_ABORTED:
      return "aborted";
    case IPP_JSTATE_COMPLETED:
      return "completed";
    default:
      return "unknown";
  }
}

}  // namespace

// Runs argv[0] with stdout and stderr joined in one pipe and collects the output until the pipe
// ends or the time is up. The status is set only when the program exits by itself in time; after a
// failed pipe or fork, a signal or a timeout it keeps its initial value, and output tells what is
// known.
CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  CommandResult result;
  if (argv.empty()) return result;
  int out[2];
  // Close-on-exec keeps both pipe ends out of the started program; the copies that dup2 makes for
  // stdout and stderr don't inherit the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.output = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  std::vector<char*> args;
  // exec wants non-const pointers. They point into argv, which outlives their use.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The tools run in the C locale, whatever the desktop's language: their output is read.
  std::vector<std::string> env_text = {"LC_ALL=C", "LANG=C"};
  // Drops the inherited locale variables, so the two entries above are the only ones and no name
  // appears twice.
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
        entry.rfind("LANGUAGE=", 0) == 0) {
      continue;
    }
    env_text.emplace_back(entry);
  }
  std::vector<char*> env;
  // A separate loop, because growing env_text could move the strings and leave earlier pointers
  // dangling.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    result.output = std::string("fork: ") + std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return result;
  }
  if (pid == 0) {
    // Gives the program its own process group, so that a timeout can also kill the children it
    // started.
    setpgid(0, 0);
    const int null_in = open("/dev/null", O_RDONLY);
    // With an empty stdin a tool that asks a question gets end of file instead of waiting for the
    // terminal.
    if (null_in >= 0) dup2(null_in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    execvpe(args[0], args.data(), env.data());
    // Reached only when exec failed. The message goes through the pipe and so ends up in
    // result.output.
    const std::string msg = std::string("cannot run ") + args[0] + ": " + std::strerror(errno);
    ssize_t ignored = write(STDERR_FILENO, msg.data(), msg.size());
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the parent; 127 is the status a
    // shell gives for a command it can't find.
    _exit(127);
  }
  // The parent must give up its write end, or read would never report the end of the output.
  close(out[1]);

  const auto deadline = Clock::now() + timeout;
  char buf[4096];
  for (;;) {
    // Worked out anew in each round, so steady output or interrupted calls can't extend the total
    // time.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // Zero means that poll ran out of time; a negative value is an error and doesn't count as a
      // timeout.
      result.timed_out = (r == 0);
      break;
    }
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);

  if (result.timed_out) {
    // The negative number addresses the whole group. The second kill reaches the child even if it
    // hasn't yet made its group.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  int status = 0;
  // The pipe can reach its end before the program does; wait for it, bounded as well.
  for (;;) {
    // After a kill the wait may block, since SIGKILL can't be ignored. Otherwise WNOHANG returns 0
    // while the program runs, and the loop checks the deadline every 10 ms.
    const pid_t w = waitpid(pid, &status, result.timed_out ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return result;
    if (Clock::now() > deadline) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!result.timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (result.timed_out)
    result.output += "\n[killed after " + std::to_string(timeout.count()) + " ms]";
  return result;
}

std::string JobOutcome::Describe() const {
  // Names the last state seen, so a failed test shows where the job got stuck.
  if (!finished) return std::string("did not finish in time (state ") + JobStateName(state) + ")";
  return JobStateName(state);
}

// Makes a new directory, starts the scheduler in it and takes over its settings. On false, error
// holds the reason together with the script's output, if it ran. The settings also go into this
// process's environment and stay there after Stop.
bool PrivateCups::Start(const Options& options, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/e2e-cups-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable copy with a terminating
  // NUL.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    *error = "mkdtemp " + templ + ": " + std::strerror(errno);
    return false;
  }
  dir_ = buf.data();
  // The scheduler's filters run as another user when the tests run as root.
  chmod(dir_.c_str(), 0755);

  std::vector<std::string> argv = {"bash", PRIVATE_CUPSD_SCRIPT, "start", dir_};
  for (const auto& f : options.filters) {
    argv.push_back("--filter");
    argv.push_back(f);
  }
  for (const auto& b : options.backends) {
    argv.push_back("--backend");
    argv.push_back(b);
  }
  if (!options.ppd_dir.empty()) {
    argv.push_back("--ppd-dir");
    argv.push_back(options.ppd_dir);
  }
  argv.push_back("--watch-pid");
  // Passes the number of the test process itself, not that of the shell that runs the script.
  argv.push_back(std::to_string(getpid()));

  // The script gives up by itself, with the scheduler's log, after 90 seconds without an
  // answer.
  const CommandResult r = RunCommand(argv, std::chrono::seconds(180));
  if (r.status != 0) {
    *error = "starting the private scheduler failed:\n" + r.output;
    std::filesystem::remove_all(dir_);
    return false;
  }
  std::istringstream lines(r.output);
  std::string line, name, value;
  while (std::getline(lines, line)) {
    // Other output of the script is skipped, since stdout and stderr arrive mixed.
    if (!ParseExport(line, &name, &value)) continue;
    // RunCommand copies the environment at each call, so the lp, lpadmin and lpstat started later
    // talk to the private scheduler.
    setenv(name.c_str(), value.c_str(), 1);
    if (name == "CUPS_SERVER") server_ = value;
    if (name == "PRIVATE_CUPS_DEVICE_DIR") device_dir_ = value;
    if (name == "PRIVATE_CUPS_ERROR_LOG") error_log_ = value;
  }
  // Set before the check below, because Stop does nothing while running_ is false.
  running_ = true;
  if (server_.empty() || device_dir_.empty()) {
    *error = "the start script printed no CUPS_SERVER:\n" + r.output;
    Stop();
    return false;
  }
  // libcups caches its server; make it use the private one from now on.
  cupsSetServer(server_.c_str());
  return true;
}

// Does nothing on a second call or without a successful start. With keep_dir the directory stays,
// for example to read its logs after a failure.
void PrivateCups::Stop(bool keep_dir) {
  if (!running_) return;
  running_ = false;
  RunCommand({"bash", PRIVATE_CUPSD_SCRIPT, "stop", dir_}, std::chrono::seconds(30));
  if (!keep_dir) {
    std::error_code ec;
    // The error_code form doesn't throw, so a file that can't be removed doesn't end the test run.
    std::filesystem::remove_all(dir_, ec);
  }
}

// CreateQueue builds the device URI from this path and ReadDevice reads it, so both must use the
// same queue name.
std::string PrivateCups::DevicePath(const std::string& queue) const {
  return device_dir_ + "/" + queue + ".out";
}

// Without a ppd the queue is created with no -P option. On failure error receives the status and
// output of lpadmin.
bool PrivateCups::CreateQueue(const std::string& name, const std::string& ppd, Device device,
                              std::string* error) {
  const std::string uri = (device == Device::kFile ? "file://" : "capture:") + DevicePath(name);
  std::vector<std::string> argv = {"lpadmin", "-p", name, "-v", uri};
  if (!ppd.empty()) {
    argv.push_back("-P");
    argv.push_back(ppd);
  }
  // After -p, this option enables the queue and lets it accept jobs; in front of it, it would ask
  // for encryption instead.
  argv.push_back("-E");
  const CommandResult r = RunCommand(argv, std::chrono::seconds(60));
  if (r.status != 0) {
    *error = "lpadmin failed (" + std::to_string(r.status) + "): " + r.output;
    return false;
  }
  return true;
}

// Returns the job number that lp reports; options are "name=value" or plain names, each passed
// with its own -o.
std::optional<int> PrivateCups::Print(const std::string& queue, const std::string& file,
                                      const std::vector<std::string>& options, std::string* error) {
  std::vector<std::string> argv = {"lp", "-d", queue};
  for (const auto& o : options) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  argv.push_back(file);
  const CommandResult r = RunCommand(argv, std::chrono::seconds(60));
  // "request id is QUEUE-N (1 file(s))"
  const std::string marker = "request id is " + queue + "-";
  const size_t at = r.output.find(marker);
  if (r.status != 0 || at == std::string::npos) {
    *error = "lp failed (" + std::to_string(r.status) + "): " + r.output;
    return std::nullopt;
  }
  // atoi stops at the space: for queue "q", "request id is q-12 (1 file(s))" gives 12.
  return std::atoi(r.output.c_str() + at + marker.size());
}

std::optional<int> PrivateCups::PrintRaw(const std::string& queue, const std::string& file,
                                         std::string* error) {
  // lpr prints no job number, so the newest job is compared before and after. With 7 before, 8
  // after is the new job, while 7 again is an error. Nothing else may print to this queue
  // meanwhile, or its job could be taken for this one.
  const std::optional<int> before = LatestJob(queue);
  const CommandResult r = RunCommand({"lpr", "-l", "-P", queue, file}, std::chrono::seconds(60));
  if (r.status != 0) {
    *error = "lpr failed (" + std::to_string(r.status) + "): " + r.output;
    return std::nullopt;
  }
  const std::optional<int> after = LatestJob(queue);
  if (!after || (before && *after <= *before)) {
    *error = "lpr reported success but the scheduler has no new job on " + queue;
    return std::nullopt;
  }
  return after;
}

// Empty when the scheduler can't be reached as well as when the queue has no jobs.
std::optional<int> PrivateCups::LatestJob(const std::string& queue) const {
  http_t* http = Connect(server_);
  if (!http) return std::nullopt;
  cups_job_t* jobs = nullptr;
  // The 0 asks for the jobs of all users, and ALL includes finished ones, so a job that is already
  // done still counts. On an error n is negative and the loop is skipped.
  const int n = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::optional<int> latest;
  for (int i = 0; i < n; ++i) {
    if (!latest || jobs[i].id > *latest) latest = jobs[i].id;
  }
  cupsFreeJobs(n, jobs);
  httpClose(http);
  return latest;
}

// Asks for the state every 100 ms. A failed connection just leaves the last known state for the
// next round. On a timeout finished stays unset, and outcome carries that last state.
JobOutcome PrivateCups::WaitForJob(int job_id, std::chrono::milliseconds timeout,
                                   bool until_stopped) {
  JobOutcome outcome;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    http_t* http = Connect(server_);
    if (http) {
      cups_job_t* jobs = nullptr;
      const int n = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
      for (int i = 0; i < n; ++i) {
        if (jobs[i].id == job_id) outcome.state = jobs[i].state;
      }
      cupsFreeJobs(n, jobs);
      httpClose(http);
    }
    // The IPP states are ordered: stopped is 6, and canceled, aborted and completed are 7, 8 and
    // 9, so one comparison covers all final states. A stopped job can go on later and therefore
    // counts only on request.
    if (outcome.state >= IPP_JSTATE_CANCELED ||
        (until_stopped && outcome.state == IPP_JSTATE_STOPPED)) {
      outcome.finished = true;
      return outcome;
    }
    // Checked after the query, so even a zero timeout looks at the job once.
    if (Clock::now() > deadline) return outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::optional<int> PrivateCups::JobImpressions(int job_id) const {
  http_t* http = Connect(server_);
  if (!http) return std::nullopt;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  // The URI only names the job; the request travels over the connection to server_.
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job_id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "job-impressions-completed");
  // cupsDoRequest frees the request. The response can be null, which ippFindAttribute and
  // ippDelete both accept.
  ipp_t* response = cupsDoRequest(http, request, "/");
  std::optional<int> impressions;
  if (ipp_attribute_t* attr =
          ippFindAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER)) {
    impressions = ippGetInteger(attr, 0);
  }
  ippDelete(response);
  httpClose(http);
  return impressions;
}

// Polls lpstat until text appears or, with gone set, until it has disappeared. The last output is
// returned after a timeout too, so the caller must check it for the text.
std::string PrivateCups::WaitForPrinter(const std::string& queue, const std::string& text,
                                        bool gone, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::string shown = RunCommand({"lpstat", "-l", "-p", queue}).output;
    // With gone false, a found text makes both sides false and ends the wait; with gone true, a
    // missing text makes both true.
    if ((shown.find(text) == std::string::npos) == gone || Clock::now() > deadline) return shown;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool PrivateCups::WaitForLog(int job_id, const std::string& text,
                             std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  // Reads the log again in each round but searches only the last 1000 lines of the job, so an
  // older message isn't found.
  while (JobLog(job_id, 1000).find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string PrivateCups::ReadDevice(const std::string& queue) const {
  return ReadFile(DevicePath(queue));
}

void PrivateCups::ClearDevice(const std::string& queue) const {
  std::error_code ec;
  // A missing file is no error here, so a device can be cleared before its first job.
  std::filesystem::remove(DevicePath(queue), ec);
}

// Returns the last max_lines log lines of one job, oldest first, or an empty text if the log can't
// be opened.
std::string PrivateCups::JobLog(int job_id, size_t max_lines) const {
  std::ifstream in(error_log_);
  // The closing bracket is part of the tag, so job 1 doesn't match the lines of job 12.
  const std::string tag = "[Job " + std::to_string(job_id) + "]";
  std::vector<std::string> kept;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(tag) != std::string::npos) kept.push_back(line);
  }
  // With 1200 lines kept and a limit of 1000, output starts at index 200; the comparison prevents
  // an unsigned underflow for shorter logs.
  const size_t first = kept.size() > max_lines ? kept.size() - max_lines : 0;
  std::string text;
  for (size_t i = first; i < kept.size(); ++i) text += kept[i] + "\n";
  return text;
}

// A missing file and an empty one both give an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Sizes are in points, and PDF counts y from the bottom edge. The frame lies 10 points inside the
// page, so a width or height of 20 or less leaves it no room.
std::string MakeLabelPdf(double width_pt, double height_pt, int pages) {
  std::vector<minipdf::Page> doc;
  for (int p = 0; p < pages; ++p) {
    std::ostringstream content;
    content << "0 g\n";
    // A frame of bars 8 points thick, then a box that moves down with the page number.
    content << "10 10 " << width_pt - 20 << " 8 re f\n";
    // The top bar reaches from height - 18 to height - 10, matching the bottom one from 10 to 18.
    content << "10 " << height_pt - 18 << " " << width_pt - 20 << " 8 re f\n";
    content << "10 10 8 " << height_pt - 20 << " re f\n";
    content << width_pt - 18 << " 10 8 " << height_pt - 20 << " re f\n";
    // On a page of 288 by 432 the box starts at x 72 and is 144 wide; its lower edge is at 216 on
    // the first page and 186 on the second. This makes pages distinguishable.
    content << width_pt / 4 << " " << height_pt / 2 - 30.0 * p << " " << width_pt / 2
            << " 24 re f\n";
    doc.push_back({width_pt, height_pt, content.str()});
  }
  return minipdf::MakePdf(doc);
}

std::string MakeLabelPbm(int width, int height) {
  // Each PBM row is padded to whole bytes: a width of 100 takes 13.
  const int row_bytes = (width + 7) / 8;
  std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  const size_t header = pbm.size();
  pbm.resize(header + static_cast<size_t>(row_bytes) * static_cast<size_t>(height), '\0');
  auto set = [&](int x, int y) {
    // The leftmost pixel is the highest bit and 1 is black. For x = 10 this sets 0x20 in the
    // second byte of the row.
    pbm[header + static_cast<size_t>(y) * row_bytes + x / 8] |= static_cast<char>(0x80 >> (x % 8));
  };
  const int frame = 8;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool edge = x < frame || y < frame || x >= width - frame || y >= height - frame;
      // For 400 by 600 the box covers x 100 to 299 and y 200 to 299. It lies above the middle, so
      // an upside-down image looks different.
      const bool box = x >= width / 4 && x < 3 * width / 4 && y >= height / 3 && y < height / 2;
      if (edge || box) set(x, y);
    }
  }
  return pbm;
}

// Makes device bytes readable in test messages. max_len counts input bytes, so the text can be
// longer, and "..." is added only when bytes were left out.
std::string Escape(const std::string& bytes, size_t max_len) {
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < max_len; ++i) {
    // Unsigned, so that bytes from 0x80 up print as two hex digits rather than as a sign-extended
    // number.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  if (bytes.size() > max_len) text += "...";
  return text;
}

// Counts matches that don't overlap: "aa" occurs twice in "aaaa" and once in "aaa".
size_t CountOf(const std::string& haystack, const std::string& needle) {
  // An empty needle would match at the same position again and again, and the loop would not end.
  if (needle.empty()) return 0;
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace e2e
