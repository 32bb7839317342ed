/*
 * Builds the folder tree and the pseudo-terminals that take the place of serial ports in tests.
 * The tree side lays out device links and the small sysfs-like files next to them. The
 * pseudo-terminal side runs at most one reading thread at a time, which collects bytes in a Reader
 * shared with the test under its mutex. Received() ends a reading: it stops and joins the thread,
 * drains what is left and drops the Reader, so a new reading can start.
 */
#include "port_tree.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace backend_test {

namespace fs = std::filesystem;

namespace {

// The kernel's "dev" file of a terminal: "major:minor" of its character device.
void WriteDeviceNumber(const fs::path& tty, std::string_view device) {
  // stat() follows links, so a link to /dev/null gives the null device's own number, "1:3" on
  // Linux. A path that is missing or no character device returns before the file is opened, and no
  // "dev" file is created.
  struct stat st;
  if (stat(std::string(device).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return;
  std::ofstream(tty / "dev") << major(st.st_rdev) << ":" << minor(st.st_rdev) << "\n";
}

}  // namespace

PortTree::PortTree() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/backend-ports-XXXXXX";
  // mkdtemp() overwrites the X's in place, so it needs a writable, terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  fs::create_directories(root_ + "/dev");
  fs::create_directories(root_ + "/sys/class/tty");
  fs::create_directories(root_ + "/drivers");
}

PortTree::~PortTree() {
  // With an error code, a removal that fails does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void PortTree::AddPort(std::string_view name, std::string_view device, std::string_view driver,
                       std::string_view uart_type) {
  const fs::path tty = fs::path(root_) / "sys/class/tty" / name;
  // The "device" folder is what AddVirtualTerminal() leaves out.
  fs::create_directories(tty / "device");
  if (!driver.empty()) {
    fs::create_directories(fs::path(root_) / "drivers" / driver);
    fs::create_directory_symlink(fs::path(root_) / "drivers" / driver, tty / "device/driver");
  }
  if (!uart_type.empty()) std::ofstream(tty / "type") << uart_type << "\n";
  if (!device.empty()) {
    fs::create_symlink(device, fs::path(root_) / "dev" / name);
    WriteDeviceNumber(tty, device);
  }
}

std::string PortTree::AddPortNode(std::string_view name, dev_t device, std::string_view owner_group,
                                  unsigned mode) {
  // With an empty device AddPort() makes no link, which leaves the name in dev/ free for mknod().
  AddPort(name, "", "");
  const std::string path = root_ + "/dev/" + std::string(name);
  // The node starts with access for its owner alone and gets its group and final mode below.
  // chmod() sets the mode exactly, while the one given to mknod() is cut by the umask.
  if (mknod(path.c_str(), S_IFCHR | 0600, device) != 0) {
    throw std::runtime_error("mknod " + path + ": " + std::strerror(errno));
  }
  const struct group* gr = getgrnam(std::string(owner_group).c_str());
  if (!gr || chown(path.c_str(), 0, gr->gr_gid) != 0 || chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot give " + path + " to group " + std::string(owner_group));
  }
  WriteDeviceNumber(fs::path(root_) / "sys/class/tty" / name, path);
  return path;
}

void PortTree::AddVirtualTerminal(std::string_view name, std::string_view device) {
  fs::create_directories(fs::path(root_) / "sys/class/tty" / name);
  fs::create_symlink(device, fs::path(root_) / "dev" / name);
  WriteDeviceNumber(fs::path(root_) / "sys/class/tty" / name, device);
}

void PortTree::RemoveDevice(std::string_view name) {
  // A device that is already gone is no error. Only the link is removed, not what it points to.
  std::error_code ec;
  fs::remove(fs::path(root_) / "dev" / name, ec);
}

void PortTree::ReplaceDevice(std::string_view name, std::string_view device) {
  // create_symlink() fails on a name that exists, so the old link has to go first.
  RemoveDevice(name);
  fs::create_symlink(device, fs::path(root_) / "dev" / name);
  // The port's folder must exist already, since opening a file for writing creates no folders.
  WriteDeviceNumber(fs::path(root_) / "sys/class/tty" / name, device);
}

// Shared by the reading thread and the test. `mutex` guards the fields that both use while the
// thread runs, and `changed` is signalled for new bytes, a larger allowance and a stop.
struct Pty::Reader {
  std::mutex mutex;
  std::condition_variable changed;
  std::string received;
  bool gated = false;
  size_t allowed = 0;  // gated: the bytes let through so far
  bool stop = false;
  std::thread thread;

  // How many bytes may be read now: 0 when the gate is shut (with the mutex held).
  size_t Room(size_t most) const {
    // Example: with 10 bytes allowed, 4 received and `most` 4096, there is room for 6.
    if (!gated) return most;
    return received.size() < allowed ? std::min(most, allowed - received.size()) : 0;
  }
};

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The terminal side can be opened only after it has been granted and unlocked.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("posix_openpt failed");
  }
  const char* name = ptsname(master_);
  if (!name) throw std::runtime_error("ptsname failed");
  path_ = name;
  terminal_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0) throw std::runtime_error("cannot open " + path_);
}

Pty::~Pty() {
  // Joins the reading thread before the descriptors it uses are closed.
  Received();
  if (terminal_ >= 0) close(terminal_);
  if (master_ >= 0) close(master_);
}

void Pty::StartReading(size_t close_after) {
  Start(close_after, /*gated=*/false);
}

void Pty::StartGatedReading() {
  Start(0, /*gated=*/true);
}

void Pty::Allow(size_t bytes) {
  if (!reader_) return;
  {
    std::lock_guard<std::mutex> lock(reader_->mutex);
    reader_->allowed += bytes;
  }
  reader_->changed.notify_all();
}

void Pty::Start(size_t close_after, bool gated) {
  // A reading that a failed test left running ends first.
  Received();
  reader_ = std::make_unique<Reader>();
  reader_->gated = gated;
  // The raw pointer stays good for the thread's whole life, because Received() joins the thread
  // before it resets `reader_`.
  reader_->thread = std::thread([this, close_after, r = reader_.get()] {
    char buf[4096];
    for (;;) {
      size_t room = 0;
      {
        std::unique_lock<std::mutex> lock(r->mutex);
        // The predicate also stores the room it found. Ungated it is met at once; gated, the
        // thread sleeps here until Allow() or a stop.
        r->changed.wait(lock, [&] { return r->stop || (room = r->Room(sizeof buf)) > 0; });
        if (r->stop) return;
      }
      pollfd p{master_, POLLIN, 0};
      // Polls without the mutex and for 20 ms at most, so a stop is noticed soon and WaitFor() is
      // not held up.
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(master_, buf, room);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        // A read that fails or brings nothing does not end the reading; the pause keeps the loop
        // from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::lock_guard<std::mutex> lock(r->mutex);
      r->received.append(buf, static_cast<size_t>(n));
      r->changed.notify_all();
      if (close_after > 0 && r->received.size() >= close_after) {
        close(master_);
        // The -1 tells ReadNow() and the destructor that the controller is closed already. One
        // read may go past `close_after`, and the surplus bytes are kept.
        master_ = -1;
        return;
      }
    }
  });
}

size_t Pty::ReadNow(char* buf, size_t most) {
  if (master_ < 0 || most == 0) return 0;
  for (;;) {
    // A look at a pseudo-terminal's controller side takes in what the other side has
    // written, even what the kernel has not handed on yet.
    pollfd p{master_, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) return 0;
    const ssize_t n = read(master_, buf, most);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
}

std::string Pty::WaitFor(size_t size, int timeout_ms) {
  if (!reader_) return {};
  std::unique_lock<std::mutex> lock(reader_->mutex);
  // Running out of time is no failure here: the caller gets whatever has arrived and compares it
  // itself.
  reader_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return reader_->received.size() >= size; });
  return reader_->received;
}

std::string Pty::Received() {
  // Without a reading the result is empty, so a second call in a row returns nothing.
  if (!reader_) return {};
  // What a program that still writes sends within a moment arrives too.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(reader_->mutex);
    reader_->stop = true;
  }
  reader_->changed.notify_all();
  reader_->thread.join();
  // Whatever the other side has written by now is taken too, whether or not the thread
  // came round to it: on a busy machine it may not have.
  char buf[4096];
  // The thread has been joined, so no lock is needed. The room is worked out anew each round; once
  // the gate's allowance is used up it is 0, ReadNow() returns 0 and the loop ends.
  while (const size_t n = ReadNow(buf, reader_->Room(sizeof buf))) {
    reader_->received.append(buf, n);
  }
  std::string received = std::move(reader_->received);
  reader_.reset();
  return received;
}

}  // namespace backend_test
