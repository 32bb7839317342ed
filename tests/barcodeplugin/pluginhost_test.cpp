// The command-line host pluginhost, run as a program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "g3_writer.h"
#include "plugin_fixture.h"

// Starts the command-line host as a child process and checks its exit status, standard output and
// standard error. PluginHost does the spawning and returns an Outcome, and the tests differ in the
// arguments they pass and the text they expect. The expected status is 0 for success, 1 when the
// library or method cannot be found and 2 for a bad command line or argument.
extern char** environ;

namespace {

// A status of -1 remains when the child could not be started or did not exit normally, which no
// real exit status can equal.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Runs pluginhost with these arguments; output and errors go to files, read afterwards.
Outcome PluginHost(const std::vector<std::string>& args) {
  // mkstemp writes the chosen name over the six X's, so these must be writable arrays, and unlink
  // later needs the result.
  char out_name[] = "/tmp/pluginhost_outXXXXXX";
  char err_name[] = "/tmp/pluginhost_errXXXXXX";
  const int out = mkstemp(out_name);
  const int err = mkstemp(err_name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<std::string> all = {PLUGINHOST_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of all, so that vector must be complete before this loop
  // and outlive the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome run;
  pid_t pid;
  if (posix_spawn(&pid, PLUGINHOST_PATH, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The child's descriptors share their file offset with these, so its writing leaves the offset
  // at the end, and reading without the seek would return nothing.
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  close(out);
  close(err);
  unlink(out_name);
  unlink(err_name);
  return run;
}

const std::string kPlugin = BARCODEPLUGIN_PATH;

TEST(PluginHostTest, HelpDescribesTheCommandLine) {
  const Outcome r = PluginHost({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: pluginhost PLUGIN-LIBRARY METHOD [ARGUMENT...]", 0), 0u);
}

TEST(PluginHostTest, CallsMethods) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // A method is found by its bare name in either case or by its whole declaration. Integer results
  // are printed with a newline, String results as their bare bytes.
  const std::vector<Case> cases = {
      {{"Get_Printers"}, "No Printers"},  {{"Get_Ports() as String"}, "Hello"},
      {{"Delay_It", "0"}, "0\n"},         {{"Delay_It(tim as integer) as Integer", "1"}, "0\n"},
      {{"delay_it", "0"}, "0\n"},         {{"PCXEncode", "AAAB", "4"}, "\xC3\x41\xC1\x42"},
      {{"Open_Drawer", "x"}, ""},         {{"Open_Drawer (TextOut as String) as String", "x"}, ""},
      {{"SetFract_Enable", "-7"}, "0\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {kPlugin};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = PluginHost(args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST(PluginHostTest, PrintsTheLinesDrawnOnAGraphicsArgument) {
  char name[] = "/tmp/pluginhost_faxXXXXXX";
  const int fd = mkstemp(name);
  // The runs of each row add up to 1728. In the first, 1000 white and 728 black give a line from
  // 1001 to 1729, drawn at two heights; the zero white run makes the second start black, from 1 to
  // 11. The final 4 is the method's result.
  const std::string stream =
      plugintest::G3Writer().Eol().Row({1000, 728}).Row({0, 10, 1718}).bytes();
  ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  close(fd);
  const Outcome r = PluginHost({kPlugin, "FaxDecode", name, "1", "2"});
  unlink(name);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1001 1 1729 1\n1001 2 1729 2\n1 3 11 3\n1 4 11 4\n4\n");
}

TEST(PluginHostTest, ListsTheRegisteredMethodsInOrder) {
  const Outcome r = PluginHost({kPlugin, "--list"});
  EXPECT_EQ(r.status, 0);
  std::string expected;
  // The plug-in is also loaded into this process, so the expected list comes from the registry
  // itself.
  plugintest::LoadBarcodePlugin();
  for (const std::string& text : runtime::RegisteredMethods()) expected += text + "\n";
  EXPECT_EQ(r.out, expected);
}

TEST(PluginHostTest, ReportsErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, 2, ""},
      {{kPlugin}, 2, ""},
      {{"/nonexistent/lib.so", "Delay_It", "0"},
       1,
       "pluginhost: cannot load plug-in library /nonexistent/lib.so: "},
      {{kPlugin, "Nothing"}, 1, "pluginhost: no method named \"Nothing\" is registered"},
      {{kPlugin, "Delay_It", "x"}, 2, "pluginhost: Delay_It: tim must be an Integer, not \"x\""},
      {{kPlugin, "Delay_It", "2147483648"}, 2, "pluginhost: Delay_It: tim must be an Integer"},
      {{kPlugin, "Delay_It"}, 2, "pluginhost: Delay_It: missing the argument tim"},
      {{kPlugin, "Delay_It", "1", "2"}, 2, "pluginhost: Delay_It: too many arguments"},
  };
  for (const Case& c : cases) {
    const Outcome r = PluginHost(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The expected text is compared as a prefix, which leaves the loader's own wording open. An
    // empty one matches any error output, so those cases test the status and the empty standard
    // output.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
