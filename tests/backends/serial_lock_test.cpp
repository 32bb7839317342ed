// One job at a time on a serial port: the serial backends take the lock that Qt's
// QSerialPort takes (as the setup utility's printer search does), honour it, and wait
// for a port that another program or job holds. Proved against real Qt (qt_port_holder)
// on pseudo-terminals; the lock files live in the machine's own lock folder, named after
// each test's own pseudo-terminal.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "port_tree.h"
#include "run_backend.h"
#include "safe_text.h"
#include "seriallock.h"
#include "status.h"

namespace {

namespace fs = std::filesystem;
using backend_test::BackendCall;
using backend_test::BackendRun;
using backend_test::PortTree;
using backend_test::Pty;
using backend_test::RunBackend;
using Clock = std::chrono::steady_clock;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Pattern(char first, size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(first + i % 23);
  return data;
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 60000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A program beside the test: its standard input a pipe the test closes to end it, its
// first line of output read by the test.
class Beside {
 public:
  explicit Beside(std::vector<std::string> argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Beside() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Finish();
    }
  }
  pid_t pid() const { return pid_; }

  std::string FirstLine() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Ends its input and returns its exit status.
  int Finish() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    in_ = out_ = -1;
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

class SerialLock : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.AddPort("ttyUSB0", pty_.path(), "ftdi_sio");
    lock_path_ = backend::SerialLockPath(pty_.path());
    ASSERT_FALSE(lock_path_.empty());
    ASSERT_FALSE(fs::exists(lock_path_)) << lock_path_;
  }
  void TearDown() override {
    EXPECT_FALSE(fs::exists(lock_path_)) << "left behind: " << lock_path_;
    std::error_code ec;
    fs::remove(lock_path_, ec);
    const std::string turns = fs::path(lock_path_).filename().string() + ".turn.";
    for (const auto& entry : fs::directory_iterator(fs::path(lock_path_).parent_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(turns)) {
        ADD_FAILURE() << "place in line left behind: " << entry.path();
        fs::remove(entry.path(), ec);
      }
    }
  }

  // Runs the job as the scheduler runs a backend: as lp with the group lp alone (the test
  // must run as root). The program, the tree and the port are made reachable for lp.
  BackendCall AsLp(BackendCall call) {
    chmod(tree_.root().c_str(), 0755);
    chmod(pty_.path().c_str(), 0666);
    const std::string program = tree_.root() + "/qserial";
    if (!fs::exists(program)) {
      fs::copy_file(QSERIAL_BIN, program);
      chmod(program.c_str(), 0755);
    }
    call.program = program;
    call.as_user = "lp";
    return call;
  }

  // After a job run as lp was killed while it printed: the next job, run as lp, prints at
  // once. A real port forgets the killed job's TIOCEXCL once its last user has closed it;
  // the test's pseudo-terminal stays open, so the test clears it.
  void NextJobPrintsAtOnceAsLp() {
    const int port = open(pty_.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(port, 0);
    ioctl(port, TIOCNXCL);
    close(port);
    pty_.StartReading();
    backend_test::RunningBackend next(AsLp(Job("next")));
    EXPECT_TRUE(next.Wait("INFO: Sent 4 bytes to ttyUSB0.", 20000)) << next.Get().err;
    kill(next.pid(), SIGTERM);
    const BackendRun run = next.Get();
    EXPECT_FALSE(Has(run.err, "Waiting;")) << run.err;
    EXPECT_TRUE(Has(pty_.Received(), "next"));
  }

  // The files named as places in line of the test's port.
  std::vector<std::string> PlacesInFolder() const {
    std::vector<std::string> places;
    const std::string turns = fs::path(lock_path_).filename().string() + ".turn.";
    for (const auto& entry : fs::directory_iterator(fs::path(lock_path_).parent_path())) {
      if (entry.path().filename().string().starts_with(turns)) places.push_back(entry.path());
    }
    std::sort(places.begin(), places.end());
    return places;
  }

  // With `waits`, SIGTERM comes 300 ms after the job has said that it waits.
  BackendCall Job(const std::string& data, bool waits = false) const {
    BackendCall call;
    call.program = QSERIAL_BIN;
    call.args = {"7", "a", "t", "1", ""};
    call.env = {{"LABEL_SERIAL_ROOT", tree_.root()},
                {"LABEL_SERIAL_WAIT_MS", "50"},
                {"DEVICE_URI", "qserial:/dev/cu.ttyUSB0"}};
    call.input = data;
    if (waits) {
      call.term_on = " Waiting; ";
      call.term_after_ms = 300;
    }
    return call;
  }

  PortTree tree_;
  Pty pty_;
  std::string lock_path_;
};

TEST_F(SerialLock, TheLockIsQtsFileForTheRealDevice) {
  // The tree's ttyUSB0 is a link to the pseudo-terminal: the lock names the device that
  // Qt opens, /dev/pts/N as "pts_N".
  std::string name = "LCK.." + pty_.path().substr(5);
  name[name.find('/')] = '_';
  EXPECT_EQ(fs::path(lock_path_).filename().string(), name);
  EXPECT_EQ(backend::SerialLockPath(tree_.root() + "/dev/ttyUSB0"), lock_path_);
}

TEST_F(SerialLock, AJobWaitsWhileQtHoldsThePortAndPrintsAfterwards) {
  pty_.StartReading();
  Beside qt({QT_PORT_HOLDER_BIN, pty_.path(), "QT"});
  ASSERT_EQ(qt.FirstLine(), "open");
  ASSERT_TRUE(fs::exists(lock_path_));
  // Qt takes a lock file this old as stale unless its holder keeps its locks on it: the
  // job must not take it over.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
  fs::last_write_time(lock_path_, old);

  const std::string data = Pattern('a', 30000);
  backend_test::RunningBackend job(Job(data));
  ASSERT_TRUE(job.Wait("is in use by qt_port_holder (process "));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(pty_.WaitFor(2), "QT");
  EXPECT_EQ(pty_.WaitFor(3, 100), "QT") << "the job wrote while Qt held the port";
  EXPECT_EQ(qt.Finish(), 0);
  const BackendRun run = job.Get();
  EXPECT_EQ(run.status, backend::kBackendOk) << run.err;
  EXPECT_EQ(pty_.WaitFor(2 + data.size()), "QT" + data);
  EXPECT_TRUE(Has(run.err, "STATE: +offline-report")) << run.err;
  EXPECT_TRUE(Has(run.err, "INFO: The serial port ttyUSB0 (" + tree_.root() +
                               "/dev/ttyUSB0) is in use by qt_port_holder (process "))
      << run.err;
  EXPECT_TRUE(Has(run.err, "INFO: The serial port ttyUSB0 (" + tree_.root() +
                               "/dev/ttyUSB0) is free again."))
      << run.err;
}

TEST_F(SerialLock, QtCannotOpenThePortWhileAJobHoldsIt) {
  // Nobody reads the port: the job fills its buffer and holds the port.
  const std::string data = Pattern('a', 1 << 20);
  backend_test::RunningBackend job(Job(data));
  ASSERT_TRUE(job.Wait("INFO: Printing on "));
  std::ifstream in(lock_path_);
  std::string pid, program;
  std::getline(in, pid);
  std::getline(in, program);
  EXPECT_EQ(program, "qserial");
  {
    Beside qt({QT_PORT_HOLDER_BIN, pty_.path(), "QT"});
    EXPECT_TRUE(qt.FirstLine().starts_with("failed: "));
    EXPECT_EQ(qt.Finish(), 1);
  }
  pty_.StartReading();
  const BackendRun run = job.Get();
  EXPECT_EQ(run.status, backend::kBackendOk) << run.err;
  EXPECT_EQ(pty_.WaitFor(data.size()), data);
  // Done: the lock is gone and Qt opens the port.
  Beside qt({QT_PORT_HOLDER_BIN, pty_.path()});
  EXPECT_EQ(qt.FirstLine(), "open");
  EXPECT_EQ(qt.Finish(), 0);
}

TEST_F(SerialLock, TwoJobsOnOnePortNeverInterleave) {
  // Started together; nobody reads the port at first, so the job that took it holds it
  // while the other one looks.
  const std::string a = Pattern('A', 300000), b = Pattern('a', 300000);
  backend_test::RunningBackend first(Job(a)), second(Job(b));
  const std::string waited = "is busy with a job that came before this one: qserial (process ";
  ASSERT_TRUE(WaitUntil([&] { return first.Wait(waited, 10) || second.Wait(waited, 10); }));
  pty_.StartReading();
  const BackendRun one = first.Get(), two = second.Get();
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(two.status, 0) << two.err;
  const std::string received = pty_.WaitFor(a.size() + b.size());
  EXPECT_TRUE(received == a + b || received == b + a) << "the jobs' bytes were mixed";
  // The one that came second waited for the first.
  EXPECT_NE(Has(one.err, waited), Has(two.err, waited)) << one.err << "\n" << two.err;
}

// A job killed outright (SIGKILL) leaves its lock file: Qt takes it as stale, and so does
// the next job.
TEST_F(SerialLock, ALockLeftByAKilledJobIsTakenOver) {
  // Nobody reads the port: the job holds it until it is killed.
  auto kill_holding_job = [this] {
    backend_test::RunningBackend job(Job(Pattern('a', 1 << 20)));
    ASSERT_TRUE(job.Wait("INFO: Printing on "));
    kill(job.pid(), SIGKILL);
    EXPECT_EQ(job.Get().signal, SIGKILL);
    ASSERT_TRUE(fs::exists(lock_path_));
  };
  kill_holding_job();
  {
    Beside qt({QT_PORT_HOLDER_BIN, pty_.path()});
    EXPECT_EQ(qt.FirstLine(), "open");
    EXPECT_EQ(qt.Finish(), 0);
  }
  kill_holding_job();
  pty_.StartReading();
  const BackendRun run = RunBackend(Job("next"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(pty_.Received(), "next"));
}

// Lock files that no process holds locks on, judged by what they say (a UUCP-style
// program holds no locks on its file): a live holder keeps the port, a stale file is
// removed and the job prints.
TEST_F(SerialLock, UnheldLockFilesAreJudgedByTheirContents) {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string me = std::to_string(getpid());
  char host[256] = "";
  gethostname(host, sizeof host);
  const struct {
    const char* what;
    std::string contents;
    int age_s;
    bool waits;
  } cases[] = {
      {"Qt's file of a process that has ended", std::to_string(ended) + "\nlabelsetup\n", 0, false},
      {"Qt's file whose process ID now belongs to another program",
       me + "\nlabelsetup\n" + host + "\n", 0, false},
      {"Qt's file of an earlier boot",
       me + "\nbackends_serial_lock_test\n" + host + "\n\n00000000-0000-0000-0000-000000000000\n",
       0, false},
      {"a UUCP-style file of a running program", std::string(10 - me.size(), ' ') + me + "\n", 0,
       true},
      {"Qt's file of this running program", me + "\nbackends_serial_lock_test\n" + host + "\n", 600,
       true},
      {"a file being written", "", 0, true},
      {"an unreadable file of long ago", "garbage\n", 60, false},
  };
  pty_.StartReading();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(lock_path_) << c.contents; }
    fs::last_write_time(lock_path_,
                        fs::file_time_type::clock::now() - std::chrono::seconds(c.age_s));
    const BackendRun run = RunBackend(Job("label", c.waits));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Has(run.err, "Job canceled while waiting for the printer."), c.waits) << run.err;
    EXPECT_EQ(fs::exists(lock_path_), c.waits);
    if (c.waits && c.contents.empty()) {
      // Nothing in it names a program: none is said to use the port.
      EXPECT_TRUE(
          Has(run.err, "is locked by the lock file " + lock_path_ +
                           ", which no program holds: that file of user " +
                           getpwuid(geteuid())->pw_name +
                           " names no process and counts as in use until 30 seconds after it last "
                           "changed. If no program uses the port, remove that file."))
          << run.err;
    } else if (c.waits) {
      EXPECT_TRUE(Has(run.err, "is in use by ")) << run.err;
      EXPECT_TRUE(Has(run.err, "The lock file is " + lock_path_ +
                                   "; if no program uses the port, remove that file."))
          << run.err;
    }
    std::error_code ec;
    fs::remove(lock_path_, ec);
  }
  EXPECT_EQ(pty_.Received(), "labellabellabellabel");
}

// Jobs of two queues on one port: the job that has been waiting goes before the next job
// of the queue that held the port, however soon that one comes (the scheduler starts the
// next job of a queue within milliseconds of the last one), even though the waiting job
// looks at the port only every 5 seconds.
TEST_F(SerialLock, AJobThatWaitsForThePortGoesBeforeALaterOne) {
  auto job = [this](const std::string& data) {
    BackendCall call = Job(data);
    call.env["LABEL_SERIAL_WAIT_MS"] = "5000";
    return call;
  };
  const std::string a1 = Pattern('A', 200000), b1 = Pattern('a', 200000), a2 = Pattern('0', 200000);
  // Nobody reads the port at first: the first job holds it.
  backend_test::RunningBackend first(job(a1));
  ASSERT_TRUE(first.Wait("INFO: Printing on "));
  backend_test::RunningBackend other(job(b1));
  ASSERT_TRUE(other.Wait("is busy with a job that came before this one: qserial (process " +
                         std::to_string(first.pid()) + ")."));
  pty_.StartReading();
  const BackendRun one = first.Get();
  EXPECT_EQ(one.status, 0) << one.err;
  backend_test::RunningBackend next(job(a2));
  const BackendRun two = other.Get(), three = next.Get();
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(three.status, 0) << three.err;
  // The printer was busy, never away.
  EXPECT_TRUE(Has(two.err, " Waiting; the job prints in its turn.")) << two.err;
  EXPECT_FALSE(Has(two.err + three.err, "offline-report")) << two.err << three.err;
  const std::string received = pty_.WaitFor(a1.size() + b1.size() + a2.size());
  EXPECT_TRUE(received == a1 + b1 + a2)
      << "not in the order the jobs came: " << received.size() << " bytes, starting "
      << received.substr(0, 8) << ", " << received.substr(a1.size(), 8) << ", "
      << received.substr(a1.size() + b1.size(), 8);
}

// A job killed while it waits in line leaves its place behind; it holds up no one.
TEST_F(SerialLock, APlaceLeftByAKilledJobHoldsUpNoOne) {
  backend_test::RunningBackend first(Job(Pattern('A', 1 << 20)));
  ASSERT_TRUE(first.Wait("INFO: Printing on "));
  {
    backend_test::RunningBackend killed(Job("never"));
    ASSERT_TRUE(killed.Wait(" Waiting; "));
    kill(killed.pid(), SIGKILL);
    EXPECT_EQ(killed.Get().signal, SIGKILL);
  }
  kill(first.pid(), SIGKILL);
  EXPECT_EQ(first.Get().signal, SIGKILL);
  pty_.StartReading();
  const BackendRun run = RunBackend(Job("next"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Has(run.err, "came before this one")) << run.err;
  EXPECT_TRUE(Has(pty_.Received(), "next"));
}

// A child of the test that runs `act` as another user (with that user's group alone; the
// test's own user for nullptr) and then sleeps until the test ends it. What `act` writes
// to its pipe is read with Line().
class AsUserBeside {
 public:
  AsUserBeside(const passwd* user, const std::function<void(int out)>& act) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(out[0]);
      if (user && (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 ||
                   setuid(user->pw_uid) != 0)) {
        _exit(126);
      }
      act(out[1]);
      for (;;) pause();
    }
    close(out[1]);
    out_ = out[0];
  }
  ~AsUserBeside() {
    if (out_ >= 0) close(out_);
    End();
  }
  pid_t pid() const { return pid_; }
  std::string Line() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void End() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

void Say(int out, const std::string& line) {
  const std::string text = line + "\n";
  if (write(out, text.data(), text.size()) < 0) _exit(124);
}

// Takes the locks that Qt keeps on its lock file: flock() and an fcntl() write lock.
bool LockAsQt(int fd) {
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return flock(fd, LOCK_EX) == 0 && fcntl(fd, F_SETLKW, &whole) == 0;
}

// Lock files whose holder is gone, met by a job as the scheduler runs it (user lp):
// another user's file that lp may not remove from the sticky lock folder is held by its
// locks instead, so the job prints and Qt still cannot take the port meanwhile, and the
// warning says how the holder is known to be gone; a process ID that now belongs to
// another user's program (its program cannot be read) is not the holder, nor is a process
// that does not run as the file's owner.
TEST_F(SerialLock, LockFilesOfGoneHoldersNeverHoldAJobRunAsLp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the backend as lp";
  const passwd* lp_entry = getpwnam("lp");
  if (!lp_entry) GTEST_SKIP() << "no user lp";
  const passwd lp_copy = *lp_entry;  // getpwnam() reuses its buffer
  const passwd* lp = &lp_copy;
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  // A program of lp's own (exec'd, so that lp may read what it runs).
  AsUserBeside sleeper(lp, [](int) {
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  });
  // A program of another user's, which lp cannot see run.
  AsUserBeside others_sleeper(nobody, [](int) {
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  });
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ec;
    const std::string exe = "/proc/" + std::to_string(others_sleeper.pid()) + "/exe";
    return fs::read_symlink(exe, ec).filename() == "sleep";
  }));
  char host[256] = "";
  gethostname(host, sizeof host);
  const std::string root_program = std::to_string(getpid()) + "\nqserial\n" + host + "\n";
  const std::string me = std::to_string(getpid());
  const uid_t nobody_uid = nobody->pw_uid;
  const struct {
    const char* what;
    std::string contents;
    uid_t owner;
    const char* warning;  // nullptr: lp removes the file, which does not stay
    int age_s = 0;        // negative: dated ahead of the clock
  } cases[] = {
      {"root's file of a labelsetup that has ended", std::to_string(ended) + "\nlabelsetup\n", 0,
       "was left by labelsetup (process %PID%), which has ended."},
      {"root's file whose process ID is root's own program now", root_program, 0,
       "names qserial (process %PID%), which no longer holds the port: this user cannot see that "
       "process run qserial."},
      {"root's file of a labelsetup whose process ID is lp's sleep now",
       std::to_string(sleeper.pid()) + "\nlabelsetup\n" + host + "\n", 0,
       "names labelsetup (process %PID%), which no longer holds the port: that process is another "
       "program now."},
      {"another user's UUCP-style file naming a process of root",
       std::string(10 - me.size(), ' ') + me + "\n", nobody_uid,
       "names process %PID%, which no longer holds the port: that process runs as another user "
       "than the file's owner."},
      {"lp's file whose process ID is root's own program now", root_program, lp->pw_uid, nullptr},
      {"another user's file in Qt's form naming a running program of that user",
       std::to_string(others_sleeper.pid()) + "\nsleep\n" + host + "\n", nobody_uid,
       "names sleep (process %PID%), which no longer holds the port: this user cannot see that "
       "process run sleep."},
      // A clock set back since, or a date set on purpose: as stale as a file a day old.
      {"another user's file of another machine, dated a day ahead", "4242\nminicom\nfaraway\n",
       nobody_uid,
       "was left by minicom (process 4242) on another machine (faraway) and is dated more than "
       "30 seconds ahead of this machine's clock.",
       -86400},
      {"another user's file naming no process, dated a day ahead", "", nobody_uid,
       "names no process and is dated more than 30 seconds ahead of this machine's clock.", -86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(lock_path_) << c.contents; }
    chmod(lock_path_.c_str(), 0644);
    ASSERT_EQ(chown(lock_path_.c_str(), c.owner, c.owner == 0 ? 0 : lp->pw_gid), 0);
    fs::last_write_time(lock_path_,
                        fs::file_time_type::clock::now() - std::chrono::seconds(c.age_s));
    // Nobody reads the port at first: the job holds it while Qt tries.
    backend_test::RunningBackend job(AsLp(Job(Pattern('a', 1 << 20))));
    ASSERT_TRUE(job.Wait("INFO: Printing on ")) << job.Get().err;
    {
      Beside qt({QT_PORT_HOLDER_BIN, pty_.path(), "QT"});
      EXPECT_TRUE(qt.FirstLine().starts_with("failed: "));
      qt.Finish();
    }
    pty_.StartReading();
    const BackendRun run = job.Get();
    pty_.Received();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Has(run.err, "Waiting;")) << run.err;
    EXPECT_EQ(fs::exists(lock_path_), c.warning != nullptr);
    EXPECT_EQ(Has(run.err, "WARNING: The lock file " + lock_path_ + " "), c.warning != nullptr)
        << run.err;
    if (c.warning) {
      std::string warning = c.warning;
      const std::string pid = Trimmed(c.contents.substr(0, c.contents.find('\n')));
      if (const size_t at = warning.find("%PID%"); at != std::string::npos) {
        warning.replace(at, 5, pid);
      }
      EXPECT_TRUE(Has(run.err, "WARNING: The lock file " + lock_path_ + " " + warning +
                                   " This user cannot remove it, so the job holds the port by "
                                   "that file's locks instead. Remove that file."))
          << run.err;
    }
    std::error_code ec;
    fs::remove(lock_path_, ec);
  }
}

// Any local user can write a lock file: what it names as its program reaches the
// scheduler's status line cut, as valid UTF-8 without control characters (C0 or C1), and
// a line longer than what is read of a lock file is not given a wrong length.
TEST_F(SerialLock, TheHoldersProgramIsShownAsOutsideText) {
  const std::string pid = std::to_string(getpid());
  const std::string controls =
      "\x1b[2J\rlabel\x9b"
      "31m\xc2\x9b"
      "2J\xc2\x9d"
      "0;\xc2\x9c";
  const std::string shown_controls = "?[2J?label?31m?2J?0;?";
  const size_t read_of_line = 4096 - pid.size() - 1;  // what is read of the program line
  const struct {
    const char* what;
    std::string program;
    std::string shown;
  } cases[] = {
      {"C0 and C1 controls, as bytes and as UTF-8, in a long line",
       controls + std::string(3000, 'x'),
       shown_controls + std::string(64 - controls.size(), 'x') +
           "... (cut: " + std::to_string(controls.size() + 3000) + " bytes in all)"},
      {"a line longer than what is read", std::string(6659, 'y'),
       std::string(64, 'y') + "... (cut: over " + std::to_string(read_of_line) + " bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(lock_path_) << pid << "\n" << c.program << "\n"; }
    // The test keeps the file's locks as Qt does: a live holder, whatever its file says.
    const int fd = open(lock_path_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLK, &whole), 0);
    const BackendRun run = RunBackend(Job("label", /*waits=*/true));
    close(fd);
    fs::remove(lock_path_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "is in use by " + c.shown + " (process " + pid + ")."))
        << run.err.substr(0, 600);
    for (size_t start = 0, end; start < run.err.size(); start = end + 1) {
      end = run.err.find('\n', start);
      const std::string line = run.err.substr(start, end - start);
      EXPECT_LT(line.size(), 600u) << line.substr(0, 600);
      EXPECT_TRUE(backend_test::SafeText(line)) << line.substr(0, 600);
    }
  }
}

// The lock folder is open to every local user: places in line that are no jobs of ours
// (another user's files, whatever their numbers and locks) hold up no job, and a job never
// takes its own place for a job ahead of it. Root's places are ours (a backend may run as
// root): a live one holds the job up as a job that is printing does, without an offline
// report; one left by a killed job goes; and when the numbers have run out, the job waits
// for the line to move on instead of wrapping round.
TEST_F(SerialLock, OnlyTheBackendsOwnPlacesAreJobsInLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const uid_t other = nobody->pw_uid;
  const std::string me = std::to_string(getpid());
  const struct {
    const char* what;
    const char* number;
    bool others;             // the place belongs to another user
    bool held;               // a live program (the test) holds its lock
    const char* waits_with;  // nullptr: the job prints at once
    bool lp = false;  // the job runs as lp, and root's place is root's alone (mode 0600)
  } cases[] = {
      {"another user's empty place with the last number", "9999999999", true, false, nullptr},
      {"another user's place numbered 1 whose program holds its lock", "0000000001", true, true,
       nullptr},
      {"root's place with the last number, left by a killed job", "9999999999", false, false,
       nullptr},
      {"root's live place numbered 1", "0000000001", false, true,
       "is busy with a job that came before this one: qserial (process "},
      {"root's live place with the last number", "9999999999", false, true,
       "can be made beside /var/lock/"},
      {"root's live place numbered 1, which a job run as lp may not open", "0000000001", false,
       true, "is busy with a job that came before this one: process ", true},
      {"root's place numbered 1 left by a killed job, which a job run as lp may not open",
       "0000000001", false, false, nullptr, true},
  };
  pty_.StartReading();
  std::string printed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string place = lock_path_ + ".turn." + c.number;
    { std::ofstream(place) << (c.others ? "" : me + "\nqserial\n"); }
    if (c.others) {
      ASSERT_EQ(chown(place.c_str(), other, other), 0);
    }
    if (c.lp) chmod(place.c_str(), 0600);
    const int fd = open(place.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    if (c.held) {
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
    }
    const bool waits = c.waits_with != nullptr;
    const BackendRun run = RunBackend(c.lp ? AsLp(Job("label", waits)) : Job("label", waits));
    close(fd);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Has(run.err, "Job canceled while waiting for the printer."), waits) << run.err;
    if (waits) {
      EXPECT_TRUE(Has(run.err, c.waits_with)) << run.err;
    } else {
      EXPECT_FALSE(Has(run.err, "Waiting;")) << run.err;
      printed += "label";
    }
    if (c.held && !c.others) {
      // A job of ours is printing: the printer is busy, not away.
      EXPECT_EQ(Has(run.err, "offline-report"), std::string(c.number) == "9999999999") << run.err;
    }
    // lp may not remove root's place from the sticky folder: it is passed over.
    EXPECT_EQ(fs::exists(place), c.others || c.held || c.lp)
        << "a place of another user was removed, or a place of a killed job was not";
    std::error_code ec;
    fs::remove(place, ec);
  }
  EXPECT_EQ(pty_.WaitFor(printed.size()), printed);
}

// A small file system mounted for the test (root only), removed with it.
class SmallFolder {
 public:
  SmallFolder(const std::string& path, const char* options) : path_(path) {
    fs::create_directories(path_);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallFolder() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// The lock folder is a small file system that any local user can fill. A job that can
// make no place in line, or no lock file, waits at its usual interval and says why once,
// instead of trying again at once; once there is room, it prints.
TEST_F(SerialLock, AFullLockFolderIsAWaitSaidOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small lock folder";
  const std::string folder = tree_.root() + "/lock";
  // 16 pages of 4 KiB.
  SmallFolder small(folder, "size=64k,mode=1777");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  const std::string full = "the lock folder is full (No space left on device)";
  const struct {
    const char* what;
    size_t free_pages;
    const char* reason;
  } cases[] = {
      {"no room for a place in line", 0, "No place in line for the serial port ttyUSB0 ("},
      {"room for the place, none for the lock file", 1, "cannot be locked for the job. The lock file "},
  };
  const std::string job_file = tree_.root() + "/label.prn";
  { std::ofstream(job_file) << "label"; }
  pty_.StartReading();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string filler = folder + "/filler";
    { std::ofstream(filler) << std::string((16 - c.free_pages) * 4096, 'f'); }
    struct statvfs room;
    ASSERT_EQ(statvfs(folder.c_str(), &room), 0);
    ASSERT_EQ(room.f_bavail, c.free_pages);
    auto job = [&](int wait_ms, bool waits) {
      // From a file, as a raw job comes: no filters whose end would have the reason said
      // once more.
      BackendCall call = Job("", waits);
      call.input.reset();
      call.args.push_back(job_file);
      call.env["LABEL_SERIAL_WAIT_MS"] = std::to_string(wait_ms);
      call.bind_mounts = {{folder, "/run/lock"}};
      return call;
    };
    // Cancelled 300 ms after it says why; its next look would be 5 seconds later.
    const BackendRun run = RunBackend(job(5000, true));
    EXPECT_EQ(run.status, 0) << run.err;
    size_t said = 0;
    for (size_t at = run.err.find(full); at != std::string::npos; at = run.err.find(full, at + 1)) {
      ++said;
    }
    EXPECT_EQ(said, 1u) << run.err.substr(0, 2000);
    EXPECT_TRUE(Has(run.err, c.reason)) << run.err.substr(0, 2000);
    // Room again: the job prints at its next look.
    backend_test::RunningBackend waiting(job(100, false));
    ASSERT_TRUE(waiting.Wait(full)) << waiting.Get().err;
    fs::remove(filler);
    const BackendRun printed = waiting.Get();
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_TRUE(Has(printed.err, "INFO: Sent 5 bytes to ttyUSB0.")) << printed.err;
    // What changed is the room in the folder: the printer never went away.
    EXPECT_TRUE(Has(printed.err, "INFO: There is room in the lock folder again.\n")) << printed.err;
    EXPECT_FALSE(Has(printed.err, "The printer is there again.")) << printed.err;
    EXPECT_TRUE(fs::is_empty(folder)) << "left in the lock folder";
  }
  EXPECT_EQ(pty_.WaitFor(10), "labellabel");
}

// The owner of a stale lock file that the job may not remove can replace it between the
// moment the job judged it and the moment it takes the file's locks. The job holds only
// the very file it judged; a new file is judged anew. Run in a child whose effective user
// is lp (its saved user root replaces the file, as the file's owner would).
TEST(StaleLockFile, IsHeldOnlyWhileItIsTheVeryFileJudged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play lp and the file's owner";
  const passwd* lp_entry = getpwnam("lp");
  if (!lp_entry) GTEST_SKIP() << "no user lp";
  const uid_t lp_uid = lp_entry->pw_uid;
  const gid_t lp_gid = lp_entry->pw_gid;
  char folder_template[] = "/tmp/lock-folder-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  chmod(folder.c_str(), 01777);
  const std::string path = folder + "/LCK..ttyUSB9";
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string stale = std::to_string(ended) + "\nlabelsetup\n";
  const std::string me = std::to_string(getpid());
  const std::string live_uucp = std::string(10 - me.size(), ' ') + me + "\n";
  using Result = backend::SerialPortLock::Result;
  const struct {
    const char* what;
    const char* replacement;  // nullptr: the file stays as it was judged
    Result result;
  } cases[] = {
      {"the file judged stays", nullptr, Result::kTakenLeftover},
      {"replaced by the lock file of a live UUCP-style program", live_uucp.c_str(), Result::kHeld},
      {"replaced by another stale file", stale.c_str(), Result::kTakenLeftover},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(path) << stale; }
    chmod(path.c_str(), 0644);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      if (setgroups(0, nullptr) != 0 || setegid(lp_gid) != 0 || seteuid(lp_uid) != 0) _exit(126);
      backend::SerialPortLock lock;
      int replaced = 0;
      lock.on_judged_stale = [&](const std::string& judged) {
        if (judged != path || !c.replacement || replaced++) return;
        if (seteuid(0) != 0) _exit(125);
        unlink(path.c_str());
        { std::ofstream(path) << c.replacement; }
        chmod(path.c_str(), 0644);
        if (seteuid(lp_uid) != 0) _exit(125);
      };
      backend::LockHolder holder;
      std::string detail;
      const Result result = lock.TakeFile(path, &holder, &detail);
      // Whether the file now under the name is the one the lock holds.
      const int probe = open(path.c_str(), O_RDONLY);
      const bool holds = probe >= 0 && flock(probe, LOCK_EX | LOCK_NB) != 0;
      // A replaced file may be judged once more (unless it took the old file's inode).
      const std::string line = std::to_string(static_cast<int>(result)) + " " +
                               std::to_string(holds) + " " + std::to_string(replaced > 0) + "\n" +
                               detail;
      if (write(report[1], line.data(), line.size()) < 0) _exit(124);
      _exit(0);
    }
    close(report[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const bool leftover = c.result == Result::kTakenLeftover;
    EXPECT_EQ(said.substr(0, said.find('\n')), std::to_string(static_cast<int>(c.result)) + " " +
                                                   std::to_string(leftover) + " " +
                                                   std::to_string(c.replacement ? 1 : 0))
        << said;
    if (leftover) {
      EXPECT_TRUE(Has(said, "was left by labelsetup (process " + std::to_string(ended) +
                                "), which has ended."))
          << said;
    } else {
      EXPECT_TRUE(Has(said, "The lock file is " + path + ";")) << said;
    }
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(path + ".rmlock", ec);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// The files of the print system's jobs in the lock folder, as another local user meets
// them. Places in line cannot be opened at all. The lock file can be read, as Qt's lock
// files can, but a reader's locks on it keep nothing alive: a job killed outright
// (SIGKILL: the scheduler's forced stop, the out-of-memory killer) leaves both files
// behind, whatever another user holds on them, and the next job prints at once.
TEST_F(SerialLock, AnotherUsersLocksKeepNoFileOfAKilledJobAlive) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run jobs as lp and play another user";
  const passwd* lp_entry = getpwnam("lp");
  if (!lp_entry) GTEST_SKIP() << "no user lp";
  const uid_t lp_uid = lp_entry->pw_uid;  // getpwnam() reuses its buffer
  const passwd* nobody_entry = getpwnam("nobody");
  if (!nobody_entry) GTEST_SKIP() << "no user nobody";
  const passwd nobody = *nobody_entry;
  // Nobody reads the port: the first job holds it, the second waits in line.
  backend_test::RunningBackend printing(AsLp(Job(Pattern('A', 1 << 20))));
  ASSERT_TRUE(printing.Wait("INFO: Printing on ")) << printing.Get().err;
  backend_test::RunningBackend waiting(AsLp(Job("never")));
  ASSERT_TRUE(waiting.Wait("is busy with a job that came before this one")) << waiting.Get().err;
  const std::vector<std::string> places = PlacesInFolder();
  ASSERT_EQ(places.size(), 2u);
  for (const std::string& place : places) {
    struct stat st;
    ASSERT_EQ(stat(place.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, lp_uid) << place;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << place;
  }
  AsUserBeside reader(&nobody, [&](int out) {
    for (const std::string& place : places) {
      Say(out, open(place.c_str(), O_RDONLY) < 0 ? std::strerror(errno) : "opened");
    }
    const int fd = open(lock_path_.c_str(), O_RDONLY);
    Say(out, fd < 0 ? std::strerror(errno) : "opened");
    // All the locks that a reader can take, once the job has let go of the file.
    struct flock whole = {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    if (flock(fd, LOCK_EX) == 0 && fcntl(fd, F_SETLKW, &whole) == 0) Say(out, "locked");
  });
  EXPECT_EQ(reader.Line(), std::strerror(EACCES));
  EXPECT_EQ(reader.Line(), std::strerror(EACCES));
  ASSERT_EQ(reader.Line(), "opened");
  kill(waiting.pid(), SIGKILL);
  kill(printing.pid(), SIGKILL);
  EXPECT_EQ(waiting.Get().signal, SIGKILL);
  EXPECT_EQ(printing.Get().signal, SIGKILL);
  ASSERT_EQ(reader.Line(), "locked");
  ASSERT_TRUE(fs::exists(lock_path_));
  NextJobPrintsAtOnceAsLp();
}

// Root's lock file of a setup utility that was killed (run with sudo), which lp may not
// remove, with another user's flock() on it: that user merely reads it, so the job still
// holds the file by its locks and prints, and says which file to remove.
TEST_F(SerialLock, AReadersFlockKeepsNoStaleLockFileOfRootsFromAJob) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run jobs as lp and play another user";
  const passwd* nobody_entry = getpwnam("nobody");
  if (!nobody_entry) GTEST_SKIP() << "no user nobody";
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  { std::ofstream(lock_path_) << ended << "\nlabelsetup\n"; }
  chmod(lock_path_.c_str(), 0644);
  AsUserBeside reader(nobody_entry, [this](int out) {
    const int fd = open(lock_path_.c_str(), O_RDONLY);
    if (fd >= 0 && flock(fd, LOCK_EX) == 0) Say(out, "locked");
  });
  ASSERT_EQ(reader.Line(), "locked");
  pty_.StartReading();
  backend_test::RunningBackend job(AsLp(Job("label")));
  EXPECT_TRUE(job.Wait("INFO: Sent 5 bytes to ttyUSB0.", 20000));
  kill(job.pid(), SIGTERM);
  const BackendRun run = job.Get();
  EXPECT_TRUE(Has(run.err, "WARNING: The lock file " + lock_path_ +
                               " was left by labelsetup (process " + std::to_string(ended) +
                               "), which has ended."))
      << run.err;
  EXPECT_FALSE(Has(run.err, "Waiting;")) << run.err;
  reader.End();
  fs::remove(lock_path_);
}

// A program outside the print system holds the port (another user's terminal program, by
// its lock file and Qt's locks) while jobs of two queues wait. No job of ours prints, so
// every waiting queue shows what holds the port, with the offline report; and once the
// program lets go, the jobs print in the order in which they came.
TEST_F(SerialLock, AProgramThatHoldsThePortIsShownByEveryJobWaitingForIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const passwd* nobody_entry = getpwnam("nobody");
  if (!nobody_entry) GTEST_SKIP() << "no user nobody";
  AsUserBeside terminal(nobody_entry, [this](int out) {
    const int fd = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    const std::string lines = std::to_string(getpid()) + "\nminicom\n";
    if (fd < 0 || write(fd, lines.data(), lines.size()) < 0 || !LockAsQt(fd)) _exit(1);
    Say(out, "held");
  });
  ASSERT_EQ(terminal.Line(), "held");
  const std::string held = "is in use by minicom (process " + std::to_string(terminal.pid()) + ").";
  const std::string a = Pattern('A', 20000), b = Pattern('a', 20000);
  backend_test::RunningBackend first(Job(a));
  ASSERT_TRUE(first.Wait(held)) << first.Get().err;
  backend_test::RunningBackend second(Job(b));
  ASSERT_TRUE(second.Wait("The job that came before this one, qserial (process " +
                          std::to_string(first.pid()) + "), waits for it as well."))
      << second.Get().err;
  // The program closes the port and removes its file, as Qt does.
  fs::remove(lock_path_);
  terminal.End();
  pty_.StartReading();
  const BackendRun one = first.Get(), two = second.Get();
  for (const BackendRun* run : {&one, &two}) {
    EXPECT_EQ(run->status, 0) << run->err;
    EXPECT_TRUE(Has(run->err, "STATE: +offline-report\n")) << run->err;
    EXPECT_TRUE(Has(run->err, held + " The lock file is " + lock_path_ + ".")) << run->err;
  }
  EXPECT_FALSE(Has(two.err.substr(0, two.err.find(held)), "is busy with")) << two.err;
  EXPECT_EQ(pty_.WaitFor(a.size() + b.size()), a + b);
}

// Another user's removal guard ("<lock file>.rmlock") beside a stale lock file of ours,
// met by jobs run as lp. An empty guard that no program holds counts as in use only while
// its last change is within 30 seconds of now: one dated ahead of the clock, or old, holds
// up no job, and a fresh one holds the job only until it is 30 seconds old, with a message
// that says so and which file to remove. A guard that another user's live program holds
// by its locks holds the job until that program lets go, and the message names it.
TEST_F(SerialLock, AnotherUsersRemovalGuardHoldsAJobOnlyAsTheConventionSays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run jobs as lp and play another user";
  const passwd* lp_entry = getpwnam("lp");
  if (!lp_entry) GTEST_SKIP() << "no user lp";
  const passwd lp = *lp_entry;  // getpwnam() reuses its buffer
  const passwd* nobody_entry = getpwnam("nobody");
  if (!nobody_entry) GTEST_SKIP() << "no user nobody";
  const passwd nobody = *nobody_entry;
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string guard = lock_path_ + ".rmlock";
  const struct {
    const char* what;
    int age_s;   // of the empty guard; negative: dated ahead of the clock
    bool held;   // a program of nobody's holds the guard with Qt's locks
    bool waits;  // the job waits for the guard before it prints
  } cases[] = {
      {"an empty guard dated ten years ahead", -10 * 365 * 86400, false, false},
      {"an empty guard of an hour ago", 3600, false, false},
      {"an empty guard of 27 seconds ago", 27, false, true},
      {"a guard that a live program holds", 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The lock file of a job of ours that was killed while it printed.
    { std::ofstream(lock_path_) << ended << "\nqserial\n"; }
    ASSERT_EQ(chown(lock_path_.c_str(), lp.pw_uid, lp.pw_gid), 0);
    std::optional<AsUserBeside> remover;
    if (c.held) {
      remover.emplace(&nobody, [&](int out) {
        const int fd = open(guard.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        const std::string lines = std::to_string(getpid()) + "\nminicom\n";
        if (fd < 0 || !LockAsQt(fd) || write(fd, lines.data(), lines.size()) < 0) _exit(1);
        Say(out, "held");
      });
      ASSERT_EQ(remover->Line(), "held");
    } else {
      { std::ofstream(guard) << ""; }
      ASSERT_EQ(chown(guard.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
      fs::last_write_time(guard, fs::file_time_type::clock::now() - std::chrono::seconds(c.age_s));
    }
    const std::string why =
        c.held
            ? "The serial port ttyUSB0 (" + tree_.root() + "/dev/ttyUSB0) has a stale lock file, " +
                  lock_path_ + ", which minicom (process " + std::to_string(remover->pid()) +
                  ") is removing: it holds " + guard + "."
            : "The serial port ttyUSB0 (" + tree_.root() + "/dev/ttyUSB0) has a stale lock file, " +
                  lock_path_ + ", which cannot be removed yet: " + guard +
                  ", a file of user nobody that no program holds, counts as in use until 30 "
                  "seconds after it last changed. If no program is removing the stale lock "
                  "file, remove " +
                  guard + ".";
    pty_.StartReading();
    backend_test::RunningBackend job(AsLp(Job("label")));
    if (c.waits) {
      EXPECT_TRUE(job.Wait(why + " Waiting; ")) << job.Get().err;
      // The program lets go: it ends, and its guard is left behind.
      remover.reset();
    }
    EXPECT_TRUE(job.Wait("INFO: Sent 5 bytes to ttyUSB0.", 20000)) << job.Get().err;
    kill(job.pid(), SIGTERM);
    const BackendRun run = job.Get();
    EXPECT_TRUE(Has(pty_.Received(), "label"));
    EXPECT_EQ(Has(run.err, "Waiting;"), c.waits) << run.err;
    EXPECT_EQ(Has(run.err, "STATE: +offline-report\n"), c.waits) << run.err;
    if (c.waits) {
      EXPECT_TRUE(
          Has(run.err, "The serial port ttyUSB0 (" + tree_.root() + "/dev/ttyUSB0) is free again."))
          << run.err;
    }
    // No program is said to remove a file that no program holds.
    EXPECT_EQ(Has(run.err, " is removing: it holds "), c.held) << run.err;
    std::error_code ec;
    fs::remove(guard, ec);
  }
}

// A job of ours killed outright while it printed leaves its lock file; another user's
// empty guard beside it, dated ahead of the clock, keeps no later job from printing.
TEST_F(SerialLock, AKilledJobsLockFileBesideAGuardDatedAheadIsTakenOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run jobs as lp and play another user";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const std::string guard = lock_path_ + ".rmlock";
  {
    // Nobody reads the port: the job holds it until it is killed.
    backend_test::RunningBackend killed(AsLp(Job(Pattern('a', 1 << 20))));
    ASSERT_TRUE(killed.Wait("INFO: Printing on ")) << killed.Get().err;
    kill(killed.pid(), SIGKILL);
    EXPECT_EQ(killed.Get().signal, SIGKILL);
  }
  ASSERT_TRUE(fs::exists(lock_path_));
  { std::ofstream(guard) << ""; }
  ASSERT_EQ(chown(guard.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::last_write_time(guard, fs::file_time_type::clock::now() + std::chrono::hours(24 * 3650));
  NextJobPrintsAtOnceAsLp();
  std::error_code ec;
  fs::remove(guard, ec);
}

// Lock files judged by what they say, taken in a folder of the test's own. A file that
// names this very process was not made by it: a job killed while it printed left it, and
// its process ID has come round to this job. Another machine's file is judged by its age,
// as Qt judges it, unless its holder keeps its locks on it.
TEST(LockFileJudgement, ThisProcessesIdAndOtherMachinesFiles) {
  char folder_template[] = "/tmp/lock-judgement-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string path = folder + "/LCK..ttyUSB8";
  const std::string me = std::to_string(getpid());
  char host[256] = "";
  gethostname(host, sizeof host);
  const std::string elsewhere = "4242\nminicom\nnot-" + std::string(host) + "\n";
  using Result = backend::SerialPortLock::Result;
  const struct {
    const char* what;
    std::string contents;
    int age_s;
    bool locked;  // a live holder keeps Qt's locks on it
    Result result;
  } cases[] = {
      {"this process's ID and program, on this machine",
       me + "\nbackends_serial_lock_test\n" + host + "\n", 0, false, Result::kTaken},
      {"another machine's file of 10 seconds ago", elsewhere, 10, false, Result::kHeld},
      {"another machine's file of an hour ago", elsewhere, 3600, false, Result::kTaken},
      {"another machine's file of an hour ago, locked", elsewhere, 3600, true, Result::kHeld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(path) << c.contents; }
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(c.age_s));
    std::optional<AsUserBeside> holder;
    if (c.locked) {
      holder.emplace(nullptr, [&](int out) {
        const int fd = open(path.c_str(), O_RDWR);
        if (fd < 0 || !LockAsQt(fd)) _exit(1);
        Say(out, "held");
      });
      ASSERT_EQ(holder->Line(), "held");
    }
    backend::SerialPortLock lock;
    backend::LockHolder who;
    std::string detail;
    EXPECT_EQ(lock.TakeFile(path, &who, &detail), c.result) << detail;
    if (c.result == Result::kTaken) {
      // The file is this job's own now, with all five lines.
      const std::string text = FileText(path);
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
    } else {
      EXPECT_EQ(who.pid, 4242);
    }
    lock.Release();
    holder.reset();
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(path + ".rmlock", ec);
  }
  fs::remove_all(folder);
}

// Files that say nothing that can be looked at from here (they name no process, or a
// process of another machine), judged by their age as Qt judges them: in use while their
// last change is within 30 seconds of now, before or after, and stale beyond that either
// way. So is a stale lock file's removal guard, and a guard that a program holds or that
// names a running program keeps the stale file until it is let go. Each message says only
// what is known.
TEST(LockFileJudgement, TimeRunsBothWays) {
  char folder_template[] = "/tmp/lock-time-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string path = folder + "/LCK..ttyUSB6";
  const std::string guard = path + ".rmlock";
  const std::string user = getpwuid(geteuid())->pw_name;
  char host[256] = "";
  gethostname(host, sizeof host);
  const std::string elsewhere = "4242\nminicom\nnot-" + std::string(host) + "\n";
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string stale = std::to_string(ended) + "\nlabelsetup\n";
  const std::string unheld_lock = "is locked by the lock file " + path +
                                  ", which no program holds: that file of user " + user + " ";
  const std::string in_use_30 = "counts as in use until 30 seconds after it last changed";
  const std::string unheld_guard = "has a stale lock file, " + path +
                                   ", which cannot be removed yet: " + guard + ", a file of user " +
                                   user + " that no program holds, ";
  const std::string remove_guard =
      ". If no program is removing the stale lock file, remove " + guard + ".";
  using Result = backend::SerialPortLock::Result;
  enum class Guard { kNone, kFile, kRunning, kLocked, kLockedEmpty };
  const struct {
    const char* what;
    std::string contents;
    int age_s;  // negative: dated ahead of the clock
    Guard guard;
    std::string guard_contents;
    int guard_age_s;
    Result result;
    std::string detail;  // kHeld: all that is said after the port's name
  } cases[] = {
      {"another machine's file dated a day ahead", elsewhere, -86400, Guard::kNone, "", 0,
       Result::kTaken, ""},
      {"a file naming no process dated a day ahead", "", -86400, Guard::kNone, "", 0,
       Result::kTaken, ""},
      {"another machine's file of 20 seconds ago", elsewhere, 20, Guard::kNone, "", 0,
       Result::kHeld,
       unheld_lock + "was left by minicom (process 4242) on another machine (not-" + host +
           ") and " + in_use_30 + ". If no program uses the port, remove that file."},
      {"another machine's file of 31 seconds ago", elsewhere, 31, Guard::kNone, "", 0,
       Result::kTaken, ""},
      {"another machine's file dated 20 seconds ahead", elsewhere, -20, Guard::kNone, "", 0,
       Result::kHeld, ""},
      {"another machine's file dated 31 seconds ahead", elsewhere, -31, Guard::kNone, "", 0,
       Result::kTaken, ""},
      {"a file naming no process of 10 seconds ago", "", 10, Guard::kNone, "", 0, Result::kHeld,
       unheld_lock + "names no process and " + in_use_30 +
           ". If no program uses the port, remove that file."},
      {"a stale file with an empty guard dated a day ahead", stale, 0, Guard::kFile, "", -86400,
       Result::kTaken, ""},
      {"a stale file with an empty guard of an hour ago", stale, 0, Guard::kFile, "", 3600,
       Result::kTaken, ""},
      {"a stale file with another machine's guard dated a day ahead", stale, 0, Guard::kFile,
       elsewhere, -86400, Result::kTaken, ""},
      {"a stale file with an empty guard of 10 seconds ago", stale, 0, Guard::kFile, "", 10,
       Result::kHeld, unheld_guard + in_use_30 + remove_guard},
      {"a stale file with a guard that names a running program", stale, 0, Guard::kRunning, "", 0,
       Result::kHeld,
       unheld_guard +
           "names backends_serial_lock_test (process %PID%), which is running, and "
           "counts as in use while that process runs" +
           remove_guard},
      {"a stale file with a guard that a program holds", stale, 0, Guard::kLocked, "", 0,
       Result::kHeld,
       "has a stale lock file, " + path + ", which minicom (process %PID%) is removing: it holds " +
           guard + "."},
      {"a stale file with an empty guard that a program holds", stale, 0, Guard::kLockedEmpty, "",
       0, Result::kHeld,
       "has a stale lock file, " + path +
           ", which backends_serial_lock_test (process %PID%) is removing: it holds " + guard +
           "."},
  };
  auto dated = [](const std::string& file, int age_s) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(path) << c.contents; }
    dated(path, c.age_s);
    // A program of the test's own user beside it, as the guard's holder.
    std::optional<AsUserBeside> holder;
    if (c.guard == Guard::kFile) {
      { std::ofstream(guard) << c.guard_contents; }
      dated(guard, c.guard_age_s);
    } else if (c.guard != Guard::kNone) {
      holder.emplace(nullptr, [&](int out) {
        const int fd = open(guard.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        std::string lines = std::to_string(getpid()) + "\n";
        if (c.guard == Guard::kLocked) lines += "minicom\n";
        if (c.guard == Guard::kRunning) lines += "backends_serial_lock_test\n";
        if (c.guard == Guard::kLockedEmpty) lines.clear();
        if (fd < 0 || (c.guard != Guard::kRunning && !LockAsQt(fd)) ||
            write(fd, lines.data(), lines.size()) < 0) {
          _exit(1);
        }
        if (c.guard == Guard::kRunning) close(fd);
        Say(out, "ready");
      });
      ASSERT_EQ(holder->Line(), "ready");
    }
    backend::SerialPortLock lock;
    backend::LockHolder who;
    std::string detail;
    EXPECT_EQ(lock.TakeFile(path, &who, &detail), c.result) << detail;
    if (c.result == Result::kTaken) {
      // The lock file is this job's own now, and the guard it took has gone.
      const std::string text = FileText(path);
      EXPECT_EQ(text.substr(0, text.find('\n')), std::to_string(getpid()));
      EXPECT_FALSE(fs::exists(guard));
    } else if (!c.detail.empty()) {
      std::string expected = c.detail;
      if (const size_t at = expected.find("%PID%"); at != std::string::npos) {
        expected.replace(at, 5, std::to_string(holder->pid()));
      }
      EXPECT_EQ(detail, expected);
    }
    lock.Release();
    holder.reset();
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(guard, ec);
  }
  fs::remove_all(folder);
}

// Something else under the lock file's name (a folder) holds the port, and the message
// names no program for it.
TEST(LockFileJudgement, SomethingElseUnderTheNameHoldsWithoutAProgram) {
  char folder_template[] = "/tmp/lock-other-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string path = std::string(folder_template) + "/LCK..ttyUSB5";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  backend::SerialPortLock lock;
  backend::LockHolder who;
  std::string detail;
  EXPECT_EQ(lock.TakeFile(path, &who, &detail), backend::SerialPortLock::Result::kHeld);
  EXPECT_EQ(detail, "is locked by " + path +
                        ", which is not a lock file. If no program uses the port, remove it.");
  fs::remove_all(folder_template);
}

// Every name that a job makes in the lock folder, taken first by another user: the old
// draft names of this process, the next numbers of the line, a link under a place's name.
// The job still joins the line at once, after them, with a place that no other user may
// open, and makes no other name; another user's files count for nothing in the line.
TEST(PortTurnsNames, NoNameThatAnotherUserTookFirstKeepsAJobOutOfTheLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  char folder_template[] = "/tmp/lock-names-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  chmod(folder.c_str(), 01777);
  const std::string lock_path = folder + "/LCK..ttyUSB7";
  std::vector<std::string> planted;
  auto plant = [&](const std::string& path) {
    { std::ofstream(path) << ""; }
    ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    planted.push_back(path);
  };
  for (int attempt = 0; attempt < 50; ++attempt) {
    plant(folder + "/.LCK..ttyUSB7.turn-draft." + std::to_string(getpid()) + "." +
          std::to_string(attempt));
  }
  char digits[16];
  for (int number = 1; number <= 100; ++number) {
    std::snprintf(digits, sizeof digits, "%010d", number);
    plant(lock_path + ".turn." + digits);
  }
  const std::string link = lock_path + ".turn.0000000101";
  ASSERT_EQ(symlink(lock_path.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  planted.push_back(link);

  backend::PortTurns first, second;
  ASSERT_EQ(first.Join(lock_path), 0);
  ASSERT_EQ(second.Join(lock_path), 0);
  EXPECT_TRUE(first.MyTurn());
  backend::PortTurns::Ahead ahead;
  EXPECT_FALSE(second.MyTurn(&ahead));
  EXPECT_EQ(ahead.count, 1);
  EXPECT_EQ(ahead.first.pid, getpid());
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (std::find(planted.begin(), planted.end(), entry.path()) == planted.end()) {
      made.push_back(entry.path().filename());
    }
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"LCK..ttyUSB7.turn.0000000102",
                                            "LCK..ttyUSB7.turn.0000000103"}));
  struct stat st;
  ASSERT_EQ(stat((lock_path + ".turn.0000000102").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // What a job waits for reaches the jobs behind it, and is gone once it waits no more.
  first.Say("The serial port ttyUSB7 is in use by minicom (process 1).");
  EXPECT_FALSE(second.MyTurn(&ahead));
  EXPECT_EQ(ahead.waits, "The serial port ttyUSB7 is in use by minicom (process 1).");
  first.Say("");
  EXPECT_FALSE(second.MyTurn(&ahead));
  EXPECT_EQ(ahead.waits, "");
  first.Leave();
  EXPECT_TRUE(second.AheadMoved());
  EXPECT_TRUE(second.MyTurn());
  second.Leave();
  fs::remove_all(folder);
}

}  // namespace
