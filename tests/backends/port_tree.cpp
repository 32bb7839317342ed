#include "port_tree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace backend_test {

namespace fs = std::filesystem;

PortTree::PortTree() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/backend-ports-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  fs::create_directories(root_ + "/dev");
  fs::create_directories(root_ + "/sys/class/tty");
  fs::create_directories(root_ + "/drivers");
}

PortTree::~PortTree() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void PortTree::AddPort(std::string_view name, std::string_view device, std::string_view driver,
                       std::string_view uart_type) {
  const fs::path tty = fs::path(root_) / "sys/class/tty" / name;
  fs::create_directories(tty / "device");
  if (!driver.empty()) {
    fs::create_directories(fs::path(root_) / "drivers" / driver);
    fs::create_directory_symlink(fs::path(root_) / "drivers" / driver, tty / "device/driver");
  }
  if (!uart_type.empty()) std::ofstream(tty / "type") << uart_type << "\n";
  if (!device.empty()) fs::create_symlink(device, fs::path(root_) / "dev" / name);
}

void PortTree::AddVirtualTerminal(std::string_view name, std::string_view device) {
  fs::create_directories(fs::path(root_) / "sys/class/tty" / name);
  fs::create_symlink(device, fs::path(root_) / "dev" / name);
}

void PortTree::RemoveDevice(std::string_view name) {
  std::error_code ec;
  fs::remove(fs::path(root_) / "dev" / name, ec);
}

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("posix_openpt failed");
  }
  const char* name = ptsname(master_);
  if (!name) throw std::runtime_error("ptsname failed");
  path_ = name;
}

Pty::~Pty() {
  CloseController();
}

void Pty::CloseController() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

}  // namespace backend_test
