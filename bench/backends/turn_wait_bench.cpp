// The processor time that a job waiting its turn on a serial port takes while the lock
// folder holds many other files (any local user may fill /run/lock), and how soon it finds
// its turn once the job ahead has let go. Two jobs' places in a folder of their own: the
// first holds its place, the second waits as a serial job waits (a look at the place just
// ahead every 20 ms, a full look at the line every 5 seconds), and, for comparison, as it
// would if it read the whole line at every 20 ms look.
//
// Two kinds of crowd: files under other names, and another user's files named as places
// of the port ("LCK..ttyUSB0.turn.<number>", numbered before and after the two jobs'
// places; made as the user nobody, which needs root: run as another user, the bench makes
// that kind only when it can give the files away).
//
//   turn_wait_bench [files] [seconds] [folder]
//   (defaults: 100000 files, 10 seconds per way, a new folder in /tmp; /run/lock is the
//   lock folder itself, a small tmpfs)
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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

void MakeFile(const std::string& path, uid_t owner) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return;
  if (owner != static_cast<uid_t>(-1) && fchown(fd, owner, owner) != 0) {
    std::perror("fchown");
  }
  close(fd);
}

void Run(const std::string& base, long files, double seconds, bool place_names, uid_t other) {
  namespace fs = std::filesystem;
  std::string folder_template = base + "/turn-wait-bench-XXXXXX";
  if (!mkdtemp(folder_template.data())) return;
  const std::string folder = folder_template;
  const std::string lock_path = folder + "/LCK..ttyUSB0";
  // Numbers from 1 up, and from a million up: before the jobs' places and after them.
  for (long i = 0; i < files; ++i) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%010ld", i < files / 2 ? i + 1 : 1000000 + i);
    MakeFile(place_names ? lock_path + ".turn." + digits : folder + "/other." + std::to_string(i),
             place_names ? other : static_cast<uid_t>(-1));
  }

  backend::PortTurns printing, waiting;
  if (printing.Join(lock_path) != 0 || waiting.Join(lock_path) != 0 || waiting.MyTurn()) {
    std::fprintf(stderr, "cannot make two places in line in %s\n", folder.c_str());
    fs::remove_all(folder);
    return;
  }
  const double watched = Wait(
      seconds, [&] { waiting.AheadMoved() && waiting.MyTurn(); }, [&] { waiting.MyTurn(); });
  const double rereads = Wait(seconds, [&] { waiting.MyTurn(); }, [] {});
  // The job ahead lets go; the waiting job looks as it does while it waits.
  waiting.MyTurn();
  const auto released = std::chrono::steady_clock::now();
  printing.Leave();
  while (!(waiting.AheadMoved() && waiting.MyTurn())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double found_ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - released)
                              .count();
  std::printf("%ld %s, %.0f s of waiting each way\n", files,
              place_names ? "files of another user named as places of the port"
                          : "files under other names",
              seconds);
  std::printf("  watching the place ahead:          %6.2f %% of a processor\n", watched * 100);
  std::printf("  reading the line at every look:    %6.2f %% of a processor\n", rereads * 100);
  std::printf("  turn found after the release:      %6.1f ms\n", found_ms);
  waiting.Leave();
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  const long files = argc > 1 ? std::atol(argv[1]) : 100000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  const std::string base = argc > 3 ? argv[3] : "/tmp";
  Run(base, files, seconds, false, static_cast<uid_t>(-1));
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && nobody) {
    Run(base, files, seconds, true, nobody->pw_uid);
  } else {
    std::printf("another user's files named as places: not measured (needs root)\n");
  }
  return 0;
}
