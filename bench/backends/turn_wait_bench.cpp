// The processor time that a job waiting its turn on a serial port takes while the lock
// folder holds many other files (any local user may fill /run/lock). Two jobs' places in a
// folder of its own: the first holds its place, the second waits as a serial job waits
// (a look at the place just ahead every 20 ms, a full look at the line every 5 seconds),
// and, for comparison, as it would if it read the whole line at every 20 ms look.
//
//   turn_wait_bench [files] [seconds]     (defaults: 100000 files, 10 seconds per way)
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "seriallock.h"

namespace {

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Waits `seconds` as a job whose place is not yet first; `look` runs every 20 ms and
// `full` every 5 seconds. Returns the processor time used per second of waiting.
double Wait(double seconds, const std::function<void()>& look, const std::function<void()>& full) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  auto next_full = start;
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    if (std::chrono::steady_clock::now() >= next_full) {
      full();
      next_full += std::chrono::seconds(5);
    }
    look();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return (CpuSeconds() - cpu) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const long files = argc > 1 ? std::atol(argv[1]) : 100000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  namespace fs = std::filesystem;
  char folder_template[] = "/tmp/turn-wait-bench-XXXXXX";
  if (!mkdtemp(folder_template)) return 1;
  const std::string folder = folder_template;
  for (long i = 0; i < files; ++i) std::ofstream(folder + "/other." + std::to_string(i));
  const std::string lock_path = folder + "/LCK..ttyUSB0";

  backend::PortTurns printing, waiting;
  if (printing.Join(lock_path) != 0 || waiting.Join(lock_path) != 0 || waiting.MyTurn()) {
    std::fprintf(stderr, "cannot make two places in line in %s\n", folder.c_str());
    return 1;
  }
  const double watched = Wait(
      seconds, [&] { waiting.AheadMoved() && waiting.MyTurn(); }, [&] { waiting.MyTurn(); });
  const double rereads = Wait(seconds, [&] { waiting.MyTurn(); }, [] {});
  std::printf("%ld files in the lock folder, %.0f s of waiting each way\n", files, seconds);
  std::printf("watching the place ahead:          %6.2f %% of a processor\n", watched * 100);
  std::printf("reading the line at every look:    %6.2f %% of a processor\n", rereads * 100);
  printing.Leave();
  waiting.Leave();
  fs::remove_all(folder);
  return 0;
}
