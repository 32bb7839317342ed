// Cross-check of the glyph rows against zint, an independent barcode encoder, run as a
// child process. The first glyph row is turned into bar and space widths and compared,
// module for module, with the modules zint prints with --dump. Quiet zones are left out
// on both sides (zint does not print them).
//
// For symbologies drawn with narrow and wide elements (Interleaved 2 of 5, Codabar,
// Code 39, Plessey) this program and zint use different wide-to-narrow ratios, so those
// are compared as sequences of narrow and wide elements. Code 128 data is chosen so that
// both encoders pick the same code sets (zint optimises the sets its own way).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using barcode::Method;
using barcode_test::Encode;
using barcode_test::Rows;

const char* Zint() {
  return ZINT_EXECUTABLE;
}

// Runs zint with the arguments and returns its standard output; fails the test when zint
// does not exit with 0.
std::string RunZint(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(Zint()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(Zint(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "zint failed: " << text;
  return text;
}

// Rows of modules ("0"/"1") of a zint dump. zint 2.11 prints each row as hexadecimal
// bytes separated by blanks; later versions print the modules as 0 and 1.
std::vector<std::string> ZintRows(int type, const std::string& data,
                                  const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {"--dump", "-b", std::to_string(type)};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("-d");
  args.push_back(data);
  const std::string text = RunZint(args);
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::string modules;
    if (line.find(' ') == std::string::npos && line.find_first_not_of("01") == std::string::npos) {
      modules = line;
    } else {
      for (char c : line) {
        if (c == ' ') continue;
        const int v = std::stoi(std::string(1, c), nullptr, 16);
        for (int b = 3; b >= 0; --b) modules += (v >> b) & 1 ? '1' : '0';
      }
    }
    rows.push_back(modules);
  }
  return rows;
}

// Signed run lengths of a module row without its leading and trailing spaces.
std::vector<int> Runs(const std::string& modules) {
  const std::size_t first = modules.find('1');
  const std::size_t last = modules.rfind('1');
  std::vector<int> runs;
  if (first == std::string::npos) return runs;
  for (std::size_t i = first; i <= last; ++i) {
    const int v = modules[i] == '1' ? 1 : -1;
    if (!runs.empty() && (runs.back() > 0) == (v > 0))
      runs.back() += v;
    else
      runs.push_back(v);
  }
  return runs;
}

// Element widths of our first glyph row without the quiet zones.
std::vector<int> OurRuns(const std::string& glyphs) {
  auto e = barcode_test::Elements(glyphs.substr(0, glyphs.find('\r')));
  while (!e.empty() && e.front() < 0) e.erase(e.begin());
  while (!e.empty() && e.back() < 0) e.pop_back();
  return e;
}

// Narrow (n/N) and wide (w/W) classes of the elements; upper case for bars.
std::string Classes(const std::vector<int>& runs) {
  int narrow = 1 << 30;
  for (int r : runs) narrow = std::min(narrow, std::abs(r));
  std::string s;
  for (int r : runs) {
    const bool wide = std::abs(r) > narrow;
    s += r > 0 ? (wide ? 'W' : 'N') : (wide ? 'w' : 'n');
  }
  return s;
}

std::string Text(const std::vector<int>& runs) {
  std::string s;
  for (int r : runs) s += (r > 0 ? "" : "-") + std::to_string(std::abs(r)) + " ";
  return s;
}

class ZintCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(Zint()).empty() || access(Zint(), X_OK) != 0)
      GTEST_SKIP() << "zint is not installed (Debian package zint); cross-check skipped";
  }
};

struct ModuleCase {
  const char* what;
  Method method;
  const char* data;
  int zint_type;
  const char* zint_data;
  std::vector<std::string> zint_options;
};

// Symbologies whose module widths both encoders draw alike.
TEST_F(ZintCrossCheck, ExactModules) {
  const ModuleCase cases[] = {
      {"EAN-13", Method::EAN13, "501234567890", 13, "501234567890", {}},
      {"EAN-13", Method::EAN13, "400638133393", 13, "400638133393", {}},
      {"EAN-13, first digit 0", Method::EAN13, "012345678901", 13, "012345678901", {}},
      {"EAN-13, first digit 7", Method::EAN13, "790000000000", 13, "790000000000", {}},
      {"EAN-13, first digit 1", Method::EAN13, "123456789012", 13, "123456789012", {}},
      {"EAN-13, first digit 2", Method::EAN13, "298765432109", 13, "298765432109", {}},
      {"EAN-13, first digit 3", Method::EAN13, "357913579135", 13, "357913579135", {}},
      {"EAN-13, first digit 6", Method::EAN13, "600000000001", 13, "600000000001", {}},
      {"EAN-13, first digit 8", Method::EAN13, "811111111111", 13, "811111111111", {}},
      {"EAN-13, first digit 9", Method::EAN13, "999999999999", 13, "999999999999", {}},
      {"UPC-A", Method::UPCa, "01234567890", 34, "01234567890", {}},
      {"UPC-A", Method::UPCa, "72527273070", 34, "72527273070", {}},
      {"EAN-8", Method::EAN8, "5512345", 13, "5512345", {}},
      {"EAN-8", Method::EAN8, "9638507", 13, "9638507", {}},
      {"ISBN", Method::ISBN, "0123456789", 69, "0123456789", {}},
      {"ISBN", Method::ISBN, "123456789", 69, "9781234567897", {}},
      {"ISSN as EAN-13", Method::ISSN, "1234567", 13, "977123456700", {}},
      {"ISMN as EAN-13", Method::ISMN, "012345678", 13, "979012345678", {}},
      {"Code 128, all digits", Method::Code128, "1234", 20, "1234", {}},
      {"Code 128, letters", Method::Code128, "ABC", 20, "ABC", {}},
      {"Code 128, text", Method::Code128, "Hello World!", 20, "Hello World!", {}},
      {"Code 128, digit run inside", Method::Code128, "AB123456CD", 20, "AB123456CD", {}},
      {"Code 128, long digit run", Method::Code128, "0123456789012345", 20, "0123456789012345", {}},
      {"Code 128 set B", Method::Code128B, "12345", 60, "12345", {}},
      {"Code 128 set B", Method::Code128B, "Code-128 b", 60, "Code-128 b", {}},
      {"GS1-128", Method::EAN128, "(01)12345678901231", 16, "[01]12345678901231", {}},
      {"GS1-128",
       Method::EAN128,
       "(01)12345678901231(10)ABC123",
       16,
       "[01]12345678901231[10]ABC123",
       {}},
      {"GS1-128", Method::EAN128, "(00)123456789012345675", 16, "[00]123456789012345675", {}},
      {"Code 93", Method::Code93, "TEST93", 25, "TEST93", {}},
      {"Code 93", Method::Code93, "A/B", 25, "A/B", {}},
      {"Code 93", Method::Code93, "CODE 93-X.Y$Z%+", 25, "CODE 93-X.Y$Z%+", {}},
  };
  for (const ModuleCase& c : cases) {
    const auto rows = ZintRows(c.zint_type, c.zint_data, c.zint_options);
    ASSERT_FALSE(rows.empty()) << c.what;
    const auto ours = OurRuns(Encode(c.method, c.data));
    const auto theirs = Runs(rows[0]);
    EXPECT_EQ(Text(ours), Text(theirs)) << c.what << " " << c.data;
  }
}

// Symbologies of narrow and wide elements.
TEST_F(ZintCrossCheck, NarrowAndWideElements) {
  const ModuleCase cases[] = {
      {"Interleaved 2 of 5 without check", Method::ITFNoCheck, "12", 3, "12", {}},
      {"Interleaved 2 of 5 without check, odd length", Method::ITFNoCheck, "12345", 3, "12345", {}},
      {"Interleaved 2 of 5 without check", Method::ITFNoCheck, "0123456789", 3, "0123456789", {}},
      {"Interleaved 2 of 5 with check", Method::ITF, "123456", 3, "123456", {"--vers=1"}},
      {"Interleaved 2 of 5 with check", Method::ITF, "1234567", 3, "1234567", {"--vers=1"}},
      {"Codabar", Method::Codabar, "A1B", 18, "A1B", {}},
      {"Codabar", Method::Codabar, "A0123456789-$:/.+D", 18, "A0123456789-$:/.+D", {}},
      {"Codabar", Method::Codabar, "C40156B", 18, "C40156B", {}},
      {"DYNIX Codabar (A, data, Luhn digit 4, B)",
       Method::DYNIXCodabar,
       "2123456789012",
       18,
       "A21234567890124B",
       {}},
      {"Code 39", Method::Code39, "CODE39", 8, "CODE39", {}},
      {"Code 39", Method::Code39, "0123456789", 8, "0123456789", {}},
      {"Code 39",
       Method::Code39,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       8,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       {}},
      {"Code 39", Method::Code39, "- .$/+%", 8, "- .$/+%", {}},
      {"Plessey", Method::Plessey, "01234", 86, "01234", {}},
      {"Plessey", Method::Plessey, "12345678", 86, "12345678", {}},
      {"Plessey", Method::Plessey, "0123456789ABCDEF", 86, "0123456789ABCDEF", {}},
  };
  for (const ModuleCase& c : cases) {
    const auto rows = ZintRows(c.zint_type, c.zint_data, c.zint_options);
    ASSERT_FALSE(rows.empty()) << c.what;
    const auto ours = OurRuns(Encode(c.method, c.data));
    const auto theirs = Runs(rows[0]);
    EXPECT_EQ(Classes(ours), Classes(theirs))
        << c.what << " " << c.data << "\nours:   " << Text(ours) << "\ntheirs: " << Text(theirs);
  }
}

// 4-state bars: for each bar, whether it reaches up and down (the tracker is always
// there). Ours from the three glyph rows, zint's from its three module rows.
std::string OurFourState(const std::string& glyphs) {
  const auto rows = Rows(glyphs);
  std::string bars;
  for (std::size_t i = 3; i < rows[1].size(); i += 2) {
    if (rows[1][i] != '\x8C') return "tracker missing";
    bars +=
        static_cast<char>('0' + (rows[0][i] == '\x8C' ? 2 : 0) + (rows[2][i] == '\x8C' ? 1 : 0));
  }
  return bars;
}

std::string ZintFourState(const std::vector<std::string>& rows) {
  std::string bars;
  if (rows.size() != 3) return "not three rows";
  for (std::size_t i = 0; i < rows[1].size(); ++i) {
    if (rows[1][i] != '1') continue;
    bars += static_cast<char>('0' + (rows[0][i] == '1' ? 2 : 0) + (rows[2][i] == '1' ? 1 : 0));
  }
  return bars;
}

TEST_F(ZintCrossCheck, FourStateBars) {
  const ModuleCase cases[] = {
      {"Royal Mail", Method::RoyalMail, "SN34RD1A", 70, "SN34RD1A", {}},
      {"Royal Mail", Method::RoyalMail, "A", 70, "A", {}},
      {"Royal Mail",
       Method::RoyalMail,
       "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       70,
       "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       {}},
      {"KIX", Method::KIX, "2500GG30", 90, "2500GG30", {}},
      {"KIX", Method::KIX, "1231FZ13XHS", 90, "1231FZ13XHS", {}},
  };
  for (const ModuleCase& c : cases)
    EXPECT_EQ(OurFourState(Encode(c.method, c.data)),
              ZintFourState(ZintRows(c.zint_type, c.zint_data)))
        << c.what << " " << c.data;
}

TEST_F(ZintCrossCheck, PostnetBars) {
  for (const char* data : {"12345", "555551237", "12345678901"}) {
    const auto rows = ZintRows(40, data);
    ASSERT_EQ(rows.size(), 2u);
    std::string theirs;
    for (std::size_t i = 0; i < rows[1].size(); ++i)
      if (rows[1][i] == '1') theirs += rows[0][i] == '1' ? 'T' : 's';
    std::string ours;
    const std::string g = Encode(Method::Postnet, data);
    for (char c : g.substr(0, g.find('\r'))) ours += c == '\x7C' ? 'T' : c == '\x7E' ? 's' : '?';
    EXPECT_EQ(ours, theirs) << data;
  }
}

}  // namespace
