// Every file a page hands the plug-in is printed raw with `lpr -l -P UPSThermalPrinter PATH`,
// run without a shell. A stand-in `lpr` first on PATH records its arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace upslabeltest {
namespace {

// The arguments of each run of the stand-in, in order.
using Runs = std::vector<std::vector<std::string>>;

class Printing : public ::testing::Test {
 protected:
  TempDir dir;
  std::string bin = dir.path() + "/bin";
  std::string log = dir.path() + "/lpr-runs";
  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  PluginHost host;
  NPP instance = nullptr;

  void SetUp() override {
    std::filesystem::create_directory(bin);
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    NPError result;
    instance = host.newInstance(&result);
    ASSERT_EQ(result, NPERR_NO_ERROR);
  }
  void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

  // A stand-in lpr that appends "RUN" and each argument, each ended by NUL, to the log, then
  // writes `out` to its standard output and "lpr: stand-in error" to its error output.
  void installLpr(const std::string& out = "") {
    writeFile(dir.path() + "/lpr-out", out);
    writeFile(bin + "/lpr",
              "#!/bin/sh\n"
              "{ printf 'RUN\\0'; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >>'" +
                  log + "'\n" + "cat '" + dir.path() + "/lpr-out'\n" +
                  "echo 'lpr: stand-in error' >&2\n",
              0755);
  }

  Runs runs() const {
    Runs result;
    const std::string text = readFile(log);
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t end = text.find('\0', pos);
      const std::string field = text.substr(pos, end - pos);
      if (field == "RUN") {
        result.emplace_back();
      } else {
        result.back().push_back(field);
      }
      pos = end + 1;
    }
    return result;
  }

  std::string print(const std::string& path) {
    FdCapture err(2);
    uint16_t type = 0;
    host.handOverFile(instance, path.c_str(), &type);
    EXPECT_EQ(type, NP_ASFILEONLY);
    return err.finish();
  }

  static std::string trace(const std::string& path) {
    return "Printing lpr -l -P UPSThermalPrinter " + path + " " + path + "\n";
  }
};

struct PathCase {
  const char* name;
  std::string file;  // a name inside the test folder
};

TEST_F(Printing, ThePathReachesLprUnchangedAsOneArgument) {
  installLpr();
  const PathCase cases[] = {
      {"plain", "label.zpl"},
      {"blanks", "my  label file .zpl"},
      {"quotes", "it's a \"label\".zpl"},
      {"semicolons and other shell characters", "a;b|c&d$(echo x)`id`<e>*?~\\f!#.zpl"},
      {"leading dash", "-P other"},
      {"newline", "two\nlines"},
      {"long", std::string(250, 'n') + "/" + std::string(250, 'o') + "/" + std::string(250, 'p') +
                   "/label.zpl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log);
    const std::string path = dir.path() + "/" + c.file;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, "^XA^FDlabel^FS^XZ\n");
    const std::string err = print(path);
    EXPECT_EQ(runs(), (Runs{{"-l", "-P", "UPSThermalPrinter", path}}));
    EXPECT_EQ(err, trace(path) + "lpr: stand-in error\n");
    EXPECT_EQ(readFile(path), "^XA^FDlabel^FS^XZ\n") << "the file is left as it was";
  }
}

// A relative name that begins with "-" reaches lpr as a file, never as an option: with "./"
// in front. Other relative names pass unchanged.
TEST_F(Printing, ARelativeNameStartingWithADashIsPassedAsAFile) {
  installLpr();
  const struct {
    const char* given;
    const char* passed;
  } cases[] = {
      {"-Pother", "./-Pother"}, {"-", "./-"}, {"--", "./--"}, {"-l x.zpl", "./-l x.zpl"},
      {"label.zpl", "label.zpl"}, {"sub/-x", "sub/-x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::filesystem::remove(log);
    const std::string err = print(c.given);
    EXPECT_EQ(runs(), (Runs{{"-l", "-P", "UPSThermalPrinter", c.passed}}));
    EXPECT_EQ(err, "Printing lpr -l -P UPSThermalPrinter " + std::string(c.passed) + " " +
                       c.given + "\nlpr: stand-in error\n");
  }
}

// Far beyond any fixed command buffer; the file need not exist for the stand-in.
TEST_F(Printing, AVeryLongPathIsPassedWhole) {
  installLpr();
  std::string path = dir.path();
  for (int i = 0; i < 64; ++i) path += "/" + std::string(200, static_cast<char>('a' + i % 26));
  path += "/label.zpl";
  ASSERT_GT(path.size(), 12000u);
  const std::string err = print(path);
  EXPECT_EQ(runs(), (Runs{{"-l", "-P", "UPSThermalPrinter", path}}));
  EXPECT_EQ(err, trace(path) + "lpr: stand-in error\n");
}

TEST_F(Printing, TwoFilesGiveTwoRunsInOrder) {
  installLpr();
  const std::string first = dir.path() + "/first.zpl", second = dir.path() + "/second.zpl";
  writeFile(first, "1");
  writeFile(second, "2");
  std::string err = print(first);
  err += print(second);
  EXPECT_EQ(runs(), (Runs{{"-l", "-P", "UPSThermalPrinter", first},
                          {"-l", "-P", "UPSThermalPrinter", second}}));
  EXPECT_EQ(err, trace(first) + "lpr: stand-in error\n" + trace(second) + "lpr: stand-in error\n");
}

// lpr's standard output goes unchanged to standard error, also when longer than one read,
// and nothing goes to standard output.
TEST_F(Printing, LprOutputIsCopiedToStandardError) {
  std::string out;
  for (int i = 0; out.size() < 3000; ++i)
    out += "request id is UPSThermalPrinter-" + std::to_string(i) + "\n";
  out += std::string("binary \0\x01\xff tail", 16);
  installLpr(out);
  const std::string path = dir.path() + "/label.zpl";
  writeFile(path, "x");
  FdCapture stdoutCapture(1);
  const std::string err = print(path);
  EXPECT_EQ(stdoutCapture.finish(), "");
  // The stand-in writes its output before its error line, and the plug-in copies the output
  // while the error line goes straight to standard error: both arrive, the trace first.
  ASSERT_EQ(err.rfind(trace(path), 0), 0u);
  std::string rest = err.substr(trace(path).size());
  const std::string errorLine = "lpr: stand-in error\n";
  const size_t at = rest.find(errorLine);
  ASSERT_NE(at, std::string::npos);
  rest.erase(at, errorLine.size());
  EXPECT_EQ(rest, out);
}

struct StartFailureCase {
  const char* name;
  bool present;  // an lpr file that is not executable
};

TEST_F(Printing, AnLprThatCannotStartWritesOnlyTheTrace) {
  const StartFailureCase cases[] = {{"no lpr on PATH", false}, {"lpr not executable", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(bin + "/lpr");
    if (c.present) writeFile(bin + "/lpr", "#!/bin/sh\necho ran >&2\n", 0644);
    setenv("PATH", bin.c_str(), 1);
    const std::string path = dir.path() + "/label.zpl";
    const std::string err = print(path);
    EXPECT_EQ(err, trace(path));
  }
}

TEST_F(Printing, NoPathNoRecordNoRun) {
  installLpr();
  uint16_t type = 0;
  FdCapture err(2);
  NPStream stream{};
  host.funcs().asfile(instance, &stream, nullptr);
  NPError result;
  host.coreGraphics = Answer::kNo;
  FdCapture out(1);
  NPP refused = host.newInstance(&result);
  out.finish();
  host.handOverFile(refused, (dir.path() + "/label.zpl").c_str(), &type);
  EXPECT_EQ(err.finish(), "");
  EXPECT_TRUE(runs().empty());
}

}  // namespace
}  // namespace upslabeltest
