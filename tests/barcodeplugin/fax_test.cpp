// FaxDecode: G3 fax files drawn as lines on a graphics object.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "g3_writer.h"
#include "plugin_fixture.h"
#include "runtime/graphics.h"

namespace {

using namespace plugintest;
using Line = runtime::Graphics::Line;

// Writes fax streams to files, runs FaxDecode on them and compares the row count it returns and
// the lines it draws with expected ones. G3Writer builds the bits, Write stores them in a
// temporary folder made for the test, and Decode makes the call on a new graphics object and hands
// back both results. Further tests cover the limits on rows, path length and coordinates, random
// bytes, and inputs that have no end. Whatever a test creates on disk must be entered in files_ or
// dirs_, since TearDown removes just what is listed there and then the folder itself.
class FaxTest : public PluginTest {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/faxtestXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    // A path written several times is listed several times; the later removals fail and are
    // ignored.
    for (const std::string& f : files_) std::remove(f.c_str());
    // rmdir takes only empty folders, so files go first and then the folders in reverse order of
    // creation, the inner one before the one that holds it.
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) rmdir(it->c_str());
    rmdir(dir_.c_str());
  }

  // Replaces an existing file of the same name, so a test that writes twice with the default name
  // keeps just the newest stream. The path is returned even when the file could not be created,
  // with a failure reported.
  std::string Write(const std::string& bytes, const std::string& name = "fax.g3") {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr) return path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    files_.push_back(path);
    return path;
  }

  struct Result {
    int32_t rows;
    std::vector<Line> lines;
  };
  static Result Decode(const std::string& path, const std::string& scale, int32_t options) {
    // A new object for each call, so the lines returned come from this decode alone.
    runtime::Graphics g;
    const int32_t rows = Int(Call("FaxDecode", {Obj(&g), Str(path), Str(scale), options}));
    return {rows, g.lines()};
  }

  std::string dir_;
  std::vector<std::string> files_;
  std::vector<std::string> dirs_;
};

struct Case {
  const char* what;
  std::string stream;
  const char* scale;
  int32_t options;
  int32_t rows;
  std::vector<Line> lines;
};

// Builds a stream from one end of line and the given rows. The numbers are run lengths that
// alternate between white and black, starting with white, so a row that begins black needs a
// leading 0: {0, 10, 1718} draws from 1 to 11.
std::string Rows(const std::vector<std::vector<int>>& rows) {
  G3Writer w;
  w.Eol();
  for (const auto& r : rows) w.Row(r);
  return w.bytes();
}

TEST_F(FaxTest, DecodesRows) {
  // Coordinates count from 1, and a black run ends at its start plus its length: 1000 white and
  // 728 black give 1001 to 1729. Scaled values lose their fraction: 1001 * 0.5 = 500.5 becomes
  // 500. A row whose runs add up to less than 1728 advances the counter by two, so after {100, 10,
  // 100} the next row is drawn at y 3. An invalid black code after 1000 white leaves such a short
  // row, which explains the y of 3 in the last case, whereas an invalid white code ends decoding.
  const std::vector<Case> cases = {
      {"empty file", "", "1", 1, 0, {}},
      {"white 1000, black 728", Rows({{1000, 728}}), "1", 1, 1, {{1001, 1, 1729, 1}}},
      {"options 2 draws two pixel rows per row",
       Rows({{1000, 728}}),
       "1",
       2,
       2,
       {{1001, 1, 1729, 1}, {1001, 2, 1729, 2}}},
      {"second row",
       Rows({{1000, 728}, {0, 10, 1718}}),
       "1",
       1,
       2,
       {{1001, 1, 1729, 1}, {1, 2, 11, 2}}},
      {"second row with options 2",
       Rows({{1000, 728}, {0, 10, 1718}}),
       "1",
       2,
       4,
       {{1001, 1, 1729, 1}, {1001, 2, 1729, 2}, {1, 3, 11, 3}, {1, 4, 11, 4}}},
      {"scale 0.5", Rows({{1000, 728}}), "0.5", 1, 1, {{500, 0, 864, 0}}},
      {"scale 2", Rows({{1000, 728}}), "2", 1, 1, {{2002, 2, 3458, 2}}},
      {"scale with trailing text", Rows({{1000, 728}}), "2abc", 1, 1, {{2002, 2, 3458, 2}}},
      {"scale that is no number", Rows({{1000, 728}}), "abc", 1, 1, {{0, 0, 0, 0}}},
      {"a black run past column 1728 is cut", Rows({{1000, 800}}), "1", 1, 1, {{1001, 1, 1728, 1}}},
      {"a black run that starts past column 1728 is ignored", Rows({{1800, 10, 5}}), "1", 1, 1, {}},
      {"several runs in a row",
       Rows({{10, 5, 20, 1, 1692}}),
       "1",
       1,
       1,
       {{11, 1, 16, 1}, {36, 1, 37, 1}}},
      {"options 0 draws nothing", Rows({{1000, 728}}), "1", 0, 1, {}},
      {"negative options draw nothing", Rows({{1000, 728}}), "1", -4, 1, {}},
      {"options 3 acts as 1", Rows({{1000, 728}}), "1", 3, 1, {{1001, 1, 1729, 1}}},
      {"a short row counts twice",
       Rows({{100, 10, 100}, {0, 5, 1723}}),
       "1",
       1,
       3,
       {{101, 1, 111, 1}, {1, 3, 6, 3}}},
      {"a short row counts twice with options 2",
       Rows({{100, 10, 100}}),
       "1",
       2,
       4,
       {{101, 1, 111, 1}, {101, 2, 111, 2}}},
      {"make-up codes of both colours",
       Rows({{64, 1600, 64}, {1216, 512}}),
       "1",
       1,
       2,
       {{65, 1, 1665, 1}, {1217, 2, 1729, 2}}},
      {"extended make-up codes stay in step",
       Rows({{0, 1792, 2560}, {5, 5, 1718}}),
       "1",
       1,
       2,
       {{1, 1, 1728, 1}, {6, 2, 11, 2}}},
      {"runs above 2560",
       Rows({{0, 5200}, {5, 5, 1718}}),
       "1",
       1,
       2,
       {{1, 1, 1728, 1}, {6, 2, 11, 2}}},
      {"repeated ends of line change nothing",
       G3Writer().Eol().Eol().Eol().Row({1000, 728}).Eol().Eol().Row({0, 10, 1718}).bytes(),
       "1",
       1,
       2,
       {{1001, 1, 1729, 1}, {1, 2, 11, 2}}},
      {"fill bits before an end of line",
       G3Writer().Eol(7).Run(false, 1000).Run(true, 728).Eol(29).bytes(),
       "1",
       1,
       1,
       {{1001, 1, 1729, 1}}},
      {"the end of the file stops after the run being read",
       G3Writer().Eol().Run(false, 1000).Run(true, 728).bytes(),
       "1",
       1,
       0,
       {{1001, 1, 1729, 1}}},
      {"an invalid white code word stops decoding",
       G3Writer().Eol().Row({1000, 728}).Bits("000000001").Row({0, 10, 1718}).bytes(),
       "1",
       1,
       1,
       {{1001, 1, 1729, 1}}},
      {"an invalid black code word ends the row",
       G3Writer().Eol().Run(false, 1000).Bits("0000000001").Row({0, 10, 1718}).bytes(),
       "1",
       1,
       3,
       {{1, 3, 11, 3}}},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.stream);
    const Result r = Decode(path, c.scale, c.options);
    EXPECT_EQ(r.rows, c.rows) << c.what;
    // Compares the order too: with options 2 both lines of one row come before those of the next.
    EXPECT_EQ(r.lines, c.lines) << c.what;
  }
}

TEST_F(FaxTest, TheRowCounterStopsAt2156) {
  G3Writer w;
  w.Eol();
  // 2200 rows are more than the counter allows, so the limit ends decoding and not the end of the
  // file.
  for (int i = 0; i < 2200; ++i) w.Row({1000, 728});
  const std::string path = Write(w.bytes());
  const Result one = Decode(path, "1", 1);
  EXPECT_EQ(one.rows, 2156);
  ASSERT_EQ(one.lines.size(), 2156u);
  EXPECT_EQ(one.lines.back(), (Line{1001, 2156, 1729, 2156}));
  const Result two = Decode(path, "1", 2);
  // The limit applies to the counter, not to the rows read: at two per row it is reached after
  // 1078 rows.
  EXPECT_EQ(two.rows, 2156);
  EXPECT_EQ(two.lines.size(), 2156u);  // 1078 rows, two lines each
}

TEST_F(FaxTest, TwoCallsGiveTheSameResult) {
  const std::string path = Write(Rows({{1000, 728}, {0, 10, 1718}, {3, 3, 1722}}));
  const Result first = Decode(path, "1", 2);
  const Result second = Decode(path, "1", 2);
  // A position or counter left over from the first call would change the second result.
  EXPECT_EQ(first.rows, second.rows);
  EXPECT_EQ(first.lines, second.lines);
}

TEST_F(FaxTest, AFileThatCannotBeOpenedGivesZero) {
  EXPECT_EQ(Decode(dir_ + "/missing.g3", "1", 1).rows, 0);
  // An empty path is treated like a missing file: no rows and no failure of the call.
  EXPECT_EQ(Decode("", "1", 1).rows, 0);
  EXPECT_EQ(Decode(dir_, "1", 1).rows, 0);  // a folder reads as an empty file or not at all
}

TEST_F(FaxTest, PathsUpTo266BytesAreOpenedAndLongerOnesAreNot) {
  // Two folders of 99-byte names, then a file name of the length needed.
  std::string folder = dir_;
  // A single file name may hold no more than 255 bytes on Linux, so the length has to be spread
  // over nested folders.
  for (int i = 0; i < 2; ++i) {
    folder += "/" + std::string(99, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    dirs_.push_back(folder);
  }
  const std::string stream = Rows({{1000, 728}});
  // 266 and 267 lie on either side of the limit; 265 and 300 show that it holds further away as
  // well.
  for (size_t length : {265u, 266u, 267u, 300u}) {
    // The 1 is for the slash. With a folder path of 218 bytes, a length of 265 leaves a name of
    // 46.
    const size_t name_length = length - folder.size() - 1;
    ASSERT_GT(name_length, 0u);
    // Also catches a folder path that is too long, as the unsigned subtraction above would then
    // wrap to a huge number.
    ASSERT_LT(name_length, 255u);
    const std::string name = std::string(name_length, 'f');
    std::string path = folder + "/" + name;
    ASSERT_EQ(path.size(), length);
    // The system itself opens all four lengths, so a result of 0 below comes from the limit in
    // FaxDecode and not from a file that could not exist.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::fclose(f);
    files_.push_back(path);
    const Result r = Decode(path, "1", 1);
    if (length <= 266) {
      EXPECT_EQ(r.rows, 1) << length;
      EXPECT_EQ(r.lines.size(), 1u) << length;
    } else {
      EXPECT_EQ(r.rows, 0) << length;
      EXPECT_TRUE(r.lines.empty()) << length;
    }
  }
}

TEST_F(FaxTest, ExtremeScalesKeepCoordinatesInRange) {
  const std::string path = Write(Rows({{1000, 728}}));
  struct ScaleCase {
    const char* scale;
    Line line;
  };
  // Converting a double outside the range of int32_t is undefined in C++, so the expected values
  // are the nearest limit for huge and infinite products, and 0 for nan. For example, 1001 * 1e300
  // gives INT32_MAX.
  const std::vector<ScaleCase> cases = {
      {"1e300", {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}},
      {"-1e300", {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
      {"nan", {0, 0, 0, 0}},
      {"inf", {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}},
  };
  for (const ScaleCase& c : cases) {
    const Result r = Decode(path, c.scale, 2);
    EXPECT_EQ(r.rows, 2) << c.scale;
    ASSERT_FALSE(r.lines.empty()) << c.scale;
    EXPECT_EQ(r.lines[0], c.line) << c.scale;
  }
}

TEST_F(FaxTest, GarbageEndsWithoutOverrun) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  std::vector<std::string> inputs = {
      std::string(4096, '\0'),
      std::string(4096, '\xFF'),
      std::string(20000, '\x01'),
      // Long stretches of make-up codes with no terminating code.
      [] {
        G3Writer w;
        for (int i = 0; i < 50000; ++i) w.Bits("000000011111");
        return w.bytes();
      }(),
  };
  for (int n = 0; n < 20; ++n) {
    // The length lies between 1 and 20000, so an empty file is not among these inputs.
    std::string bytes(1 + random() % 20000, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    inputs.push_back(bytes);
  }
  for (const std::string& input : inputs) {
    const std::string path = Write(input);
    for (int32_t options : {1, 2}) {
      const Result r = Decode(path, "1", options);
      EXPECT_GE(r.rows, 0);
      // The counter can pass the limit within the last row. A short row with options 2 adds 4, so
      // one begun at 2155 could reach 2159 at most.
      EXPECT_LE(r.rows, 2156 + 3);
      for (const Line& l : r.lines) {
        // At scale 1 the first column is 1, and a full row ends at 1729, one past its 1728
        // columns.
        EXPECT_GE(l.x1, 1);
        EXPECT_LE(l.x1, 1729);
        EXPECT_GE(l.x2, 1);
        EXPECT_LE(l.x2, 1729);
      }
    }
  }
}

// Inputs without an end are read as far as a page can reach, then decoding stops; a named
// pipe without a writer does not hold up the call.
TEST_F(FaxTest, EndlessInputsEnd) {
  // Nothing but 0 bits: one end of line that never comes to its 1 bit.
  const Result zeros = Decode("/dev/zero", "1", 1);
  EXPECT_EQ(zeros.rows, 0);
  EXPECT_TRUE(zeros.lines.empty());

  const std::string fifo = dir_ + "/fax.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  files_.push_back(fifo);
  // Opening a pipe for reading normally waits until a writer opens it, and here none ever does, so
  // the call has to return by itself with no rows.
  EXPECT_EQ(Decode(fifo, "1", 1).rows, 0);

  // Writers that never stop. The test holds a reader of its own, so that the writer's end
  // opens at once and its writes fail only once that reader is closed too.
  G3Writer rows;
  // One chunk holds 64 rows and is sent again and again, so the row limit is what has to stop the
  // decoder.
  for (int i = 0; i < 64; ++i) rows.Row({1000, 728});
  const struct {
    const char* what;
    std::string chunk;
    int32_t rows;
  } feeds[] = {
      {"rows without end stop at the row limit", rows.bytes(), 2156},
      {"runs that never end a row stop at the byte limit", std::string(4096, '\xFF'), 0},
  };
  // Writing to a pipe that has no reader raises SIGPIPE, which would end the whole test program.
  // Ignored, it makes write return -1 instead, and that ends the feeding loop.
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  for (const auto& f : feeds) {
    // With O_NONBLOCK a read end opens at once even though there is no writer yet.
    const int keep = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(keep, 0);
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // The feed needs its own thread: a pipe holds a limited amount, so write blocks until Decode
    // reads. Capturing f by reference works because the thread is joined within the same pass of
    // the loop.
    std::thread feed([writer, &f] {
      while (write(writer, f.chunk.data(), f.chunk.size()) > 0) {
      }
    });
    const Result r = Decode(fifo, "1", 1);
    // Must come before the join: while a read end is open, the writer would fill the pipe and
    // block for good. The writer's descriptor is closed after the join because the thread uses it
    // until then.
    close(keep);
    feed.join();
    close(writer);
    EXPECT_EQ(r.rows, f.rows) << f.what;
  }
  // Signal handling belongs to the whole process, so the former setting is put back for the tests
  // that follow.
  std::signal(SIGPIPE, old_pipe);
}

}  // namespace
