// A label file handed to the plug-in reaches the device of a real UPSThermalPrinter queue byte
// for byte, printed through the real lpr on a private CUPS scheduler.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host.h"

extern char** environ;

namespace upslabeltest {
namespace {

// Outcome of one command; status stays -1 when the pipe or the start fails, and is also -1 when a
// signal ends the process.
struct RunResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs argv[0], looked up in PATH without a shell, and collects its output until the pipe closes.
// argv is taken by value because posix_spawnp wants writable char pointers; they point into these
// strings, which must not change before the start.
RunResult run(std::vector<std::string> argv) {
  RunResult result;
  int out[2];
  // Close-on-exec drops the original pipe ends in the child, while the copies made by dup2 as
  // descriptors 1 and 2 stay open.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before reading, or read would never report the end. A
  // background process that keeps the inherited output open would hold the loop below in the same
  // way.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    result.output = argv[0] + ": cannot start";
    return result;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
  close(out[0]);
  int status = 0;
  // Waiting comes after draining the pipe: a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Takes the value of `export NAME='value'` from the script's output.
std::string exported(const std::string& text, const std::string& name) {
  const std::string prefix = "export " + name + "=";
  size_t pos = text.find(prefix);
  if (pos == std::string::npos) return "";
  pos += prefix.size();
  std::string value;
  // Follows shell quoting, so 'it'\''s' gives it's: the quotes toggle the state and are dropped,
  // and the backslash outside them takes the next character literally. A newline ends the value
  // only outside quotes.
  bool quoted = false;
  for (; pos < text.size() && (quoted || text[pos] != '\n'); ++pos) {
    if (text[pos] == '\'') {
      quoted = !quoted;
    } else if (!quoted && text[pos] == '\\' && pos + 1 < text.size()) {
      value += text[++pos];
    } else {
      value += text[pos];
    }
  }
  return value;
}

// One scheduler serves the whole suite, hence the static members. Setup failures are kept in
// startError, which SetUp turns into a failure of each test.
class PrivateScheduler : public ::testing::Test {
 protected:
  static inline std::string dir;
  static inline std::string deviceDir;
  static inline std::string errorLog;
  static inline std::string startError;

  static void SetUpTestSuite() {
    char pattern[] = "/tmp/upslabel-cups-XXXXXX";
    if (!mkdtemp(pattern)) {
      startError = "mkdtemp failed";
      return;
    }
    dir = pattern;
    const RunResult started =
        run({"bash", PRIVATE_CUPSD_SCRIPT, "start", dir, "--watch-pid", std::to_string(getpid())});
    const std::string server = exported(started.output, "CUPS_SERVER");
    if (started.status != 0 || server.empty()) {
      startError = "private scheduler did not start:\n" + started.output;
      return;
    }
    // Commands started by run() inherit environ, so this points the CUPS tools at the private
    // scheduler.
    setenv("CUPS_SERVER", server.c_str(), 1);
    deviceDir = exported(started.output, "PRIVATE_CUPS_DEVICE_DIR");
    errorLog = exported(started.output, "PRIVATE_CUPS_ERROR_LOG");
  }

  static void TearDownTestSuite() {
    // An empty dir means mkdtemp failed and nothing was started. After a failed start dir is set,
    // so stop and removal still run.
    if (dir.empty()) return;
    run({"bash", PRIVATE_CUPSD_SCRIPT, "stop", dir});
    unsetenv("CUPS_SERVER");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void SetUp() override { ASSERT_TRUE(startError.empty()) << startError; }
};

TEST_F(PrivateScheduler, LabelFileReachesTheUpsQueueDeviceUnchanged) {
  const std::string device = deviceDir + "/UPSThermalPrinter.out";
  // The -E must follow -p: there it enables the queue and lets it accept jobs, whereas ahead of
  // the destination it requests encryption.
  const RunResult added =
      run({"lpadmin", "-p", "UPSThermalPrinter", "-v", "capture:" + device, "-E"});
  ASSERT_EQ(added.status, 0) << added.output;

  // A label in a printer language, with every byte value after it.
  std::string label = "^XA\r\n^FO50,50^A0N,40,40^FDUPS 1Z999AA10123456784^FS\r\n^XZ\r\n";
  for (int b = 0; b < 256; ++b) label += static_cast<char>(b);
  TempDir files;
  // The blanks, semicolon and quotes would split the name if a shell ever parsed it unquoted.
  const std::string path = files.path() + "/UPS label; 'one'.zpl";
  writeFile(path, label);

  PluginHost host;
  NPError result;
  NPP instance = host.newInstance(&result);
  ASSERT_EQ(result, NPERR_NO_ERROR);
  uint16_t type = 0;
  FdCapture err(2);
  host.handOverFile(instance, path.c_str(), &type);
  const std::string errText = err.finish();
  EXPECT_EQ(errText, "Printing lpr -l -P UPSThermalPrinter " + path + " " + path + "\n");

  // lpr has returned once the job is queued; wait until the scheduler has finished it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  RunResult pending;
  // Ends once lpstat succeeds and lists no jobs, or at the deadline; a failing lpstat is simply
  // asked again.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pending = run({"lpstat", "-W", "not-completed", "-o", "UPSThermalPrinter"});
  } while ((pending.status != 0 || !pending.output.empty()) &&
           std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(pending.output, "") << "job still pending; scheduler log " << errorLog;
  const RunResult completed = run({"lpstat", "-W", "completed", "-o", "UPSThermalPrinter"});
  // Job names are the queue name, a hyphen and a number. An empty pending list would also result
  // if nothing had been queued, so a completed job is required as well.
  EXPECT_NE(completed.output.find("UPSThermalPrinter-"), std::string::npos) << completed.output;

  EXPECT_EQ(readFile(device), label) << "scheduler log " << errorLog;
  EXPECT_EQ(readFile(path), label) << "the browser's file is left as it was";
}

}  // namespace
}  // namespace upslabeltest
