/*
 * Runs a small print server on one background thread and hands the received jobs to the test's
 * thread. The constructor opens the socket and starts Serve, which accepts connections one at a
 * time and lets Receive read each through the byte helpers. Receive adds a job to jobs_ under
 * mutex_ once the connection has ended, and WaitForJobs sleeps on arrived_ until enough have come
 * in. The destructor has to stop the thread before it closes the socket.
 */
#include "lpd_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace e2e {

namespace {

// The limit applies to each wait for more bytes, not to a whole job, so a slow client that keeps
// sending is not cut off.
constexpr int kIdleMs = 10000;

// Reads one byte; false at the end of the connection, on an error or after kIdleMs.
bool ReadByte(int fd, char* c) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, kIdleMs) <= 0) return false;
  return read(fd, c, 1) == 1;
}

// The newline is dropped. On false, line may still hold the start of an unfinished line.
bool ReadLine(int fd, std::string* line) {
  line->clear();
  char c;
  while (ReadByte(fd, &c)) {
    if (c == '\n') return true;
    *line += c;
  }
  return false;
}

bool ReadExactly(int fd, size_t size, std::string* bytes) {
  char buffer[4096];
  while (bytes->size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kIdleMs) <= 0) return false;
    // Never asks for more than is missing, because the bytes after that belong to the next
    // subcommand.
    const size_t want = std::min(sizeof buffer, size - bytes->size());
    const ssize_t n = read(fd, buffer, want);
    if (n <= 0) return false;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void Acknowledge(int fd) {
  const char ok = '\0';
  [[maybe_unused]] const ssize_t n = write(fd, &ok, 1);
}

}  // namespace

LpdReceiver::LpdReceiver() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then puts the chosen port into address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  // Started last, so the thread sees a listening socket and a final port_.
  thread_ = std::thread([this] { Serve(); });
}

LpdReceiver::~LpdReceiver() {
  stop_ = true;
  // The join comes before the close, as Serve still polls listener_ until it sees stop_.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::vector<LpdReceiver::Job> LpdReceiver::WaitForJobs(size_t count,
                                                       std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] { return jobs_.size() >= count; });
  return jobs_;
}

void LpdReceiver::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // Wakes every 50 ms without a client so that stop_ is noticed.
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Receive(fd);
    close(fd);
  }
}

// One connection: "\2queue\n", then subcommands "\2count cfA...\n" (control file) and
// "\3count dfA...\n" (data file), each file followed by a NUL, each step acknowledged
// with a NUL; the job is complete when the client closes the connection.
void LpdReceiver::Receive(int fd) {
  std::string line;
  if (!ReadLine(fd, &line) || line.empty() || line[0] != '\2') return;
  Job job;
  job.queue = line.substr(1);
  Acknowledge(fd);
  bool complete = false;
  while (ReadLine(fd, &line)) {
    if (line.empty()) break;
    const char command = line[0];
    if (command == '\1') {  // abort the job
      Acknowledge(fd);
      return;
    }
    if (command != '\2' && command != '\3') return;
    // strtoul stops at the space: "\2123 cfA001" gives 123.
    const size_t size = std::strtoul(line.c_str() + 1, nullptr, 10);
    Acknowledge(fd);
    std::string bytes;
    // The extra byte is the NUL after the file; it is checked and then removed.
    if (!ReadExactly(fd, size + 1, &bytes) || bytes.back() != '\0') return;
    bytes.pop_back();
    (command == '\2' ? job.control : job.data) += bytes;
    Acknowledge(fd);
    complete = !job.control.empty();
  }
  if (!complete) return;
  // Locked only for the finished job, so a slow transfer doesn't block WaitForJobs.
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.push_back(std::move(job));
  arrived_.notify_all();
}

}  // namespace e2e
