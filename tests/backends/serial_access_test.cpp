// Serial ports as CUPS reaches them: the scheduler runs a backend of mode 0755 as user lp
// with the group lp alone, no supplementary groups and a clean environment, so a port that
// udev gives to dialout is out of reach unless the package's udev rules add their
// access-control entry. These tests run the backend so (root only: they change user,
// make device files and mount namespaces) and check the rules file with udevadm.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "labelsettings.h"
#include "port_tree.h"
#include "run_backend.h"
#include "seriallock.h"
#include "status.h"

namespace {

namespace fs = std::filesystem;
using backend_test::BackendCall;
using backend_test::BackendRun;
using backend_test::PortTree;
using backend_test::Pty;
using backend_test::RunBackend;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs a program with its output (both streams) read back; status -1 when it could not
// run.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  BackendCall call;
  call.program = argv[0];
  call.args.assign(argv.begin() + 1, argv.end());
  call.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
  const BackendRun run = RunBackend(call);
  *output = run.out + run.err;
  return run.status;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command that the rules file runs for a serial port, for `node`: the words of its
// RUN+="..." with $devnode replaced.
std::vector<std::string> RulesCommand(const std::string& node) {
  const std::string rules = ReadAll(UDEV_RULES_FILE);
  const std::string key = "RUN+=\"";
  const size_t start = rules.find(key);
  if (start == std::string::npos) return {};
  const size_t end = rules.find('"', start + key.size());
  std::istringstream words(rules.substr(start + key.size(), end - start - key.size()));
  std::vector<std::string> argv;
  for (std::string word; words >> word;) argv.push_back(word == "$devnode" ? node : word);
  return argv;
}

class AsCupsRunsIt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the backend as lp";
    if (!getpwnam("lp") || !getgrnam("dialout")) GTEST_SKIP() << "no user lp or group dialout";
    // The tree and the program must be reachable for lp.
    chmod(tree_.root().c_str(), 0755);
    program_ = tree_.root() + "/qserial";
    fs::copy_file(QSERIAL_BIN, program_);
    chmod(program_.c_str(), 0755);
  }

  BackendRun Job(const std::string& port, const std::string& data,
                 std::vector<std::pair<std::string, std::string>> mounts = {}) const {
    return RunBackend(Call(port, data, std::move(mounts)));
  }

  BackendCall Call(const std::string& port, const std::string& data,
                   std::vector<std::pair<std::string, std::string>> mounts = {}) const {
    BackendCall call;
    call.program = program_;
    call.args = {"7", "alice", "label", "1", ""};
    call.env = {{"LABEL_SERIAL_ROOT", tree_.root()},
                {"DEVICE_URI", "qserial:/dev/cu." + port},
                {"PRINTER", "Shop_Label"}};
    call.input = data;
    call.as_user = "lp";
    call.bind_mounts = std::move(mounts);
    return call;
  }

  PortTree tree_;
  std::string program_;
};

TEST_F(AsCupsRunsIt, APortThatOnlyDialoutMayOpenStopsTheQueueAndSaysWhatToDo) {
  Pty pty;
  ASSERT_EQ(chown(pty.path().c_str(), 0, getgrnam("dialout")->gr_gid), 0);
  ASSERT_EQ(chmod(pty.path().c_str(), 0660), 0);
  tree_.AddPort("ttyUSB0", pty.path(), "ftdi_sio");
  pty.StartReading();
  const BackendRun run = Job("ttyUSB0", "label");
  EXPECT_EQ(run.status, backend::kBackendStop) << run.err;
  for (const std::string& part : std::vector<std::string>{
           "ERROR: The user lp (group lp) may not open the serial port ttyUSB0 (",
           std::string("owner root, group dialout, mode 0660. Install the package's udev rules (") +
               LABEL_UDEV_RULES_PATH + ", which need the acl package) and run \"udevadm trigger\"",
           "give the group lp access yourself (setfacl -m g:lp:rw " + tree_.root() +
               "/dev/ttyUSB0)",
           "resume it with \"cupsenable Shop_Label\"",
       }) {
    EXPECT_TRUE(Has(run.err, part)) << part << "\n" << run.err;
  }
  EXPECT_FALSE(Has(run.err, "membership")) << "never the advice to join dialout";
  // One refusal proves nothing (udev gives a new port its entry a moment later): the job
  // waited first, and the stop leaves the queue no longer reported offline.
  EXPECT_TRUE(
      Has(run.err, "INFO: The user lp (group lp) may not open the serial port ttyUSB0 (" +
                       tree_.root() +
                       "/dev/ttyUSB0) yet; a port that was just plugged in gets its access entry "
                       "from udev a moment later. Waiting; the job prints once the printer is "
                       "back.\n"))
      << run.err;
  EXPECT_LT(run.err.find("INFO: The user lp"), run.err.find("ERROR: The user lp")) << run.err;
  const size_t cleared = run.err.rfind("STATE: -offline-report\n");
  EXPECT_NE(cleared, std::string::npos) << run.err;
  EXPECT_GT(cleared, run.err.find("ERROR: The user lp")) << run.err;
  EXPECT_EQ(pty.Received(), "");
  EXPECT_FALSE(fs::exists(backend::SerialLockPath(pty.path())));
}

// The rules' access-control entry on a port that stays root:dialout 0660. A
// pseudo-terminal's own file (devpts) takes no entry, so the port is a device file of the
// tree: the terminal multiplexer (5:2), whose every opening makes a new pseudo-terminal
// pair that takes the job. It opens only beside a devpts folder "pts", which the job gets
// by a bind mount of its own.
TEST_F(AsCupsRunsIt, TheAccessEntryOfTheUdevRulesLetsLpPrint) {
  const std::string node = tree_.AddPortNode("ttyACM0", makedev(5, 2), "dialout", 0660);
  fs::create_directory(tree_.root() + "/dev/pts");
  const std::vector<std::pair<std::string, std::string>> pts = {
      {"/dev/pts", tree_.root() + "/dev/pts"}};

  const BackendRun refused = Job("ttyACM0", "label", pts);
  ASSERT_EQ(refused.status, backend::kBackendStop) << refused.err;
  EXPECT_TRUE(Has(refused.err, "may not open the serial port ttyACM0")) << refused.err;

  const std::vector<std::string> command = RulesCommand(node);
  ASSERT_FALSE(command.empty()) << "no RUN in " << UDEV_RULES_FILE;
  ASSERT_EQ(access(command[0].c_str(), X_OK), 0)
      << "the udev rules run " << command[0] << ", which the acl package installs";
  std::string output;
  const int status = RunProgram(command, &output);
  if (status != 0 && Has(output, "Operation not supported")) {
    GTEST_SKIP() << "the file system of " << tree_.root() << " takes no access-control entries";
  }
  ASSERT_EQ(status, 0) << output;

  const BackendRun run = Job("ttyACM0", "label", pts);
  EXPECT_EQ(run.status, backend::kBackendOk) << run.err;
  EXPECT_TRUE(Has(run.err, "INFO: Sent 5 bytes to ttyACM0.")) << run.err;
  // dialout keeps the port.
  struct stat st;
  ASSERT_EQ(stat(node.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, getgrnam("dialout")->gr_gid);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// udev makes a port that was just plugged in before it gives it the access entry: the job
// that meets the port in between waits for the entry, then prints.
TEST_F(AsCupsRunsIt, APortWhoseAccessEntryComesAMomentLaterPrints) {
  const std::string node = tree_.AddPortNode("ttyACM1", makedev(5, 2), "dialout", 0660);
  fs::create_directory(tree_.root() + "/dev/pts");
  BackendCall call = Call("ttyACM1", "label", {{"/dev/pts", tree_.root() + "/dev/pts"}});
  call.env["LABEL_SERIAL_WAIT_MS"] = "100";
  backend_test::RunningBackend job(call);
  ASSERT_TRUE(job.Wait("may not open the serial port ttyACM1 (" + node + ") yet;"));
  const std::vector<std::string> command = RulesCommand(node);
  ASSERT_FALSE(command.empty()) << "no RUN in " << UDEV_RULES_FILE;
  std::string output;
  const int status = RunProgram(command, &output);
  if (status != 0 && Has(output, "Operation not supported")) {
    kill(job.pid(), SIGTERM);
    GTEST_SKIP() << "the file system of " << tree_.root() << " takes no access-control entries";
  }
  ASSERT_EQ(status, 0) << output;
  const BackendRun run = job.Get();
  EXPECT_EQ(run.status, backend::kBackendOk) << run.err;
  EXPECT_TRUE(Has(run.err, "INFO: Sent 5 bytes to ttyACM1.")) << run.err;
  EXPECT_FALSE(Has(run.err, "ERROR:")) << run.err;
}

// udevadm test reads the rules as udev does and reports what they would do to a device,
// without a udev daemon; it sets the permissions of /dev nodes, so it runs in a mount
// namespace of its own with an empty /dev, and with the rules in /run/udev/rules.d.
TEST(UdevRules, EverySerialPortGetsTheEntryAndNothingElseChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  std::string udevadm;
  for (const char* path : {"/usr/bin/udevadm", "/bin/udevadm", "/sbin/udevadm"}) {
    if (access(path, X_OK) == 0) udevadm = path;
  }
  if (udevadm.empty() || access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "no udevadm or unshare";
  }
  // A serial port of this machine (a terminal with a device of its own), and a virtual one.
  std::string port;
  for (const auto& entry : fs::directory_iterator("/sys/class/tty")) {
    std::error_code ec;
    if (fs::exists(entry.path() / "device", ec)) port = entry.path().filename();
    if (!port.empty()) break;
  }
  if (port.empty()) GTEST_SKIP() << "this machine has no serial port";
  const std::string script =
      "mount -t tmpfs tmpfs /run && mkdir -p /run/udev/rules.d && cp \"$1\" /run/udev/rules.d/ "
      "&& mount -t tmpfs tmpfs /dev && "
      "for device in \"$2\" \"$3\"; do echo \"== $device\"; \"$4\" test --action=add "
      "\"/sys/class/tty/$device\" 2>&1; done";
  std::string output;
  const int status =
      RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                  script, "sh", UDEV_RULES_FILE, port, "ptmx", udevadm},
                 &output);
  ASSERT_EQ(status, 0) << output;
  const size_t virtual_part = output.find("== ptmx");
  ASSERT_NE(virtual_part, std::string::npos) << output;
  const std::string run = "run: '" LABEL_SETFACL " -m " LABEL_DEVICE_ACL " /dev/" + port + "'";
  EXPECT_TRUE(Has(output.substr(0, virtual_part), run)) << run << "\n" << output;
  EXPECT_FALSE(Has(output.substr(virtual_part), "run: '" LABEL_SETFACL)) << output;
  // The rules file is read, parsed without complaint and does nothing but its RUN: no
  // GROUP or MODE of its own.
  const std::string name = fs::path(UDEV_RULES_FILE).filename();
  EXPECT_TRUE(Has(output, "Reading rules file: /run/udev/rules.d/" + name)) << output;
  std::istringstream lines(output);
  // (Where the package is installed, udevadm says that the test's copy in /run overrides
  // the installed file of the same name.)
  for (std::string line; std::getline(lines, line);) {
    if (!Has(line, name) || Has(line, "Reading rules file") ||
        Has(line, "Skipping overridden file")) {
      continue;
    }
    EXPECT_TRUE(Has(line, " RUN '")) << line;
  }
}

}  // namespace
