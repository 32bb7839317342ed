// A small LPD print server (RFC 1179, "receive a printer job") on 127.0.0.1 for the
// end-to-end tests: it takes every job that a client sends to any queue and keeps its
// control and data files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class LpdReceiver {
 public:
  struct Job {
    std::string queue;
    std::string control;  // the control file ("H...", "P...", "l..." lines)
    std::string data;     // the data file(s), in the order received
  };

  // Listens on a free port of 127.0.0.1; port() is 0 when that failed.
  LpdReceiver();
  ~LpdReceiver();
  LpdReceiver(const LpdReceiver&) = delete;
  LpdReceiver& operator=(const LpdReceiver&) = delete;

  int port() const { return port_; }
  // Waits until at least `count` jobs have arrived or `timeout` has passed; returns the
  // jobs received so far.
  std::vector<Job> WaitForJobs(size_t count,
                               std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  void Serve();
  void Receive(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Job> jobs_;
  std::thread thread_;
};

}  // namespace e2e
