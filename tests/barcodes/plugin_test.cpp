// The barcode methods of the real plug-in library, called through the command-line host
// pluginhost: the registered methods hand back exactly the engine's glyph text.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

using barcode::Method;
using barcode_test::Bytes;

// The status keeps its initial -1 when the pipe cannot be made, and is also -1 when the child ends
// by a signal, so a status of 0 means the host ran and exited normally.
struct Result {
  int status = -1;
  std::string out;
};

// Runs pluginhost on the plug-in with a method and its arguments.
Result Host(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  // The child sends its standard output into the pipe. Once dup2 has made the copy, both original
  // descriptors are closed, leaving standard output as its only write end.
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // The pointers borrow the strings of args, which stay alive until execv replaces the process
    // image. execv needs the null pointer at the end to find the length of the list.
    std::vector<char*> argv = {const_cast<char*>(PLUGINHOST), const_cast<char*>(BARCODEPLUGIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PLUGINHOST, argv.data());
    // Reached only when execv fails. _exit ends the child without running the exit handlers or
    // flushing the stdio buffers copied from the test process, and 127 then arrives as the status.
    _exit(127);
  }
  // The parent has to give up its own write end, because read reports end of file only when no
  // process holds one open.
  close(out[1]);
  Result r;
  char buf[4096];
  // Output is drained before waitpid: a child that fills the pipe blocks until somebody reads, so
  // waiting first could hang both processes.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    r.out.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// One call, with numbers that go to the host as decimal strings and to the engine as integers.
struct MethodCase {
  const char* name;
  Method method;
  const char* data;
  int size;
  int height;
  int hu;
};

// Every barcode method, through the plug-in, gives the engine's bytes.
TEST(Plugin, BarcodeMethodsReturnTheEngineBytes) {
  const MethodCase cases[] = {
      {"Barcode_EAN13", Method::EAN13, "501234567890", 100, 26, 1},
      {"Barcode_EAN8", Method::EAN8, "5512345", 100, 26, 1},
      {"Barcode_UPCa", Method::UPCa, "01234567890", 100, 26, 1},
      {"Barcode_ISBN", Method::ISBN, "123456789", 120, 30, 1},
      {"Barcode_ISMN", Method::ISMN, "012345678", 100, 26, 0},
      {"Barcode_ISSN", Method::ISSN, "1234567", 100, 26, 1},
      {"Barcode_ITF", Method::ITF, "123456", 100, 26, 1},
      {"Barcode_ITFNoCheck", Method::ITFNoCheck, "12345", 100, 26, 1},
      {"Barcode_Code39", Method::Code39, "CODE39", 100, 26, 1},
      {"Barcode_Code93", Method::Code93, "TEST93", 100, 26, 1},
      {"Barcode_Code128", Method::Code128, "A1234B", 100, 26, 1},
      {"Barcode_Code128A", Method::Code128A, "A\\nB", 100, 26, 1},
      {"Barcode_Code128B", Method::Code128B, "A\\nB", 100, 26, 1},
      {"Barcode_EAN128", Method::EAN128, "(01)12345678901231(10)ABC123", 100, 26, 1},
      {"Barcode_Codabar", Method::Codabar, "A1B", 100, 26, 1},
      {"Barcode_DYNIXCodabar", Method::DYNIXCodabar, "2123456789012", 100, 26, 1},
      {"Barcode_Plessey", Method::Plessey, "01234", 100, 10, 1},
      {"Barcode_RoyalMail", Method::RoyalMail, "SN34RD1A", 100, 26, 1},
      {"Barcode_KIX", Method::KIX, "2500GG30", 100, 26, 1},
      {"Barcode_Postnet", Method::Postnet, "12345", 100, 26, 1},
      {"Barcode_Code128", Method::Code128, "123", 401, 0, 0},  // clamped size and height
  };
  for (const MethodCase& c : cases) {
    // The argument order is method, data, size, height, a constant 0 and hu. The engine call below
    // gets the same values in the same order, so a plug-in that swapped or dropped one would
    // differ from it.
    const Result r = Host({c.name, c.data, std::to_string(c.size), std::to_string(c.height), "0",
                           std::to_string(c.hu)});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, barcode::Encode(c.method, c.data, c.size, c.height, 0, c.hu)) << c.name;
    // Two empty strings would satisfy the comparison above, so the output must also contain
    // something.
    EXPECT_FALSE(r.out.empty()) << c.name;
  }
}

// Byte-exact results from the plug-in itself.
TEST(Plugin, ExactBytes) {
  // The expected bytes are spelled out here and not taken from the engine, so a mistake shared by
  // plug-in and engine shows up too. In the CreateWidthString case 0x82 and 0x8C become 2 and 5,
  // while 0x80 and 0x81 become 254 and 251, which are -2 and -5 as signed bytes; from the carriage
  // return on, bytes are unchanged.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"ITF without check, 12: three rows of 44 bytes",
       {"Barcode_ITFNoCheck", "12", "100", "26", "0", "0"},
       barcode_test::Repeat(
           std::string(10, '\xA0') + std::string(3, '\x29') + Bytes({0x82, 0x80, 0x82, 0x80}) +
               Bytes({0x8C, 0x80, 0x82, 0x81, 0x82, 0x80, 0x82, 0x80, 0x8C, 0x81}) +
               Bytes({0x8C, 0x80, 0x82}) + std::string(10, '\xA0') + std::string(3, '\x29') + "\r",
           3)},
      {"Codabar A1B with its human-readable row",
       {"Barcode_Codabar", "A1B", "100", "26", "0", "1"},
       barcode_test::Repeat(
           Bytes({0x82, 0x80, 0x8C, 0x81, 0x82, 0x81, 0x82, 0x80, 0x82, 0x80, 0x82, 0x80,
                  0x8C, 0x81, 0x82, 0x80, 0x82, 0x81, 0x82, 0x81, 0x82, 0x80, 0x8C, 0x80}) +
               "\r",
           3) +
           ";;;;;;A1B"},
      {"CreateWidthString",
       {"CreateWidthString", Bytes({0x82, 0x80, 0x8C, 0x81, 0x0D, 0x82})},
       Bytes({2, 254, 5, 251, 0x0D, 0x82})},
      {"EAN128Encode",
       {"EAN128Encode", "(10)12345(21)123"},
       Bytes({0x89, 0x86}) + "1012345" + Bytes({0x92}) + "21123"},
      {"POSTNET 12345 and its check digit 5",
       {"Barcode_Postnet", "12345", "100", "26", "0", "1"},
       "|~~~||~~|~|~~||~~|~~|~|~|~~|~|~|\r"},
      {"empty data for EAN128Encode", {"EAN128Encode", ""}, Bytes({0x88, 0x86})},
  };
  for (const auto& c : cases) {
    const Result r = Host(c.args);
    EXPECT_EQ(r.status, 0) << c.what;
    std::string expected = c.out;
    // The POSTNET row is written as a picture of tall and short bars; this turns it into the glyph
    // bytes 0x7C and 0x7E and leaves the carriage return alone.
    if (c.args[0] == "Barcode_Postnet")
      for (char& ch : expected) ch = ch == '|' ? '\x7C' : ch == '~' ? '\x7E' : ch;
    // Compared as hexadecimal because the glyph bytes are mostly unprintable in a failure message.
    EXPECT_EQ(barcode_test::Hex(r.out), barcode_test::Hex(expected)) << c.what;
  }
}

// Data past the engine's limits gives an empty String result, not an error.
TEST(Plugin, DataPastTheLimitsGivesEmptyResults) {
  // The Royal Mail case exceeds the output limit: a character has four bars of two glyphs in each
  // of three rows, 24 bytes, so 2,047 characters alone need 49,128.
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"Code 128 data of 2,048 bytes",
       {"Barcode_Code128", std::string(2048, 'A'), "100", "26", "0", "1"}},
      {"Plessey data of 65 hexadecimal characters",
       {"Barcode_Plessey", std::string(65, '7'), "100", "26", "0", "1"}},
      {"Royal Mail glyph text over 40,000 bytes",
       {"Barcode_RoyalMail", std::string(2047, 'A'), "100", "26", "0", "0"}},
      {"EAN128Encode of 2,048 bytes", {"EAN128Encode", std::string(2048, '1')}},
  };
  for (const auto& c : cases) {
    const Result r = Host(c.args);
    // The status separates an empty result from a host that never started, which would also print
    // nothing but exit with 127.
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

// Calls in one process do not depend on each other: each pluginhost run is a fresh
// process, so this compares a fresh run with the engine after other calls.
TEST(Plugin, FreshProcessMatchesEngineAfterOtherCalls) {
  // Only the side effects on the engine in this test process matter, so the result is dropped. The
  // longer data comes first, so that digits left over from it could show in the shorter call
  // below.
  barcode::Encode(Method::EAN13, "999999999999", 100, 26, 0, 1);
  const Result r = Host({"Barcode_EAN13", "12345", "100", "26", "0", "1"});
  EXPECT_EQ(r.out, barcode::Encode(Method::EAN13, "12345", 100, 26, 0, 1));
}

}  // namespace
