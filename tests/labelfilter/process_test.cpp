// The filter binary as CUPS runs it: command line, status lines, exit status, the
// description, the hand-off file, bad input and SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "filter_harness.h"

namespace {

using labeltest::Count;
using labeltest::FilterProcess;
using labeltest::FilterResult;
using labeltest::LinesStartingWith;
using labeltest::RunFilter;
using labeltest::TempDir;
using rasterwriter::Page;

// Builds the page that most tests feed to the filter. With the defaults it is 64 x 10 dots, so a
// row is 8 bytes and the page 80 bytes uncompressed; the byte offsets in the tests that cut a job
// rest on that arithmetic. Fields that are not set here keep the writer's defaults, and tests
// change the returned copy.
Page MakePage(unsigned width = 64, unsigned height = 10,
              rasterwriter::Pattern pattern = rasterwriter::Pattern::kBox) {
  Page p;
  p.width = width;
  p.height = height;
  p.pattern = pattern;
  return p;
}

// Turns pages into one raster stream. Tests that count bytes, or that announce more rows than they
// write, ask for kUncompressed, where a row takes the same number of bytes whatever its dots are;
// the others leave the compressed default.
std::string Raster(const std::vector<Page>& pages,
                   rasterwriter::Format format = rasterwriter::Format::kCompressed) {
  rasterwriter::Options options;
  options.format = format;
  return rasterwriter::Write(pages, options);
}

// A printer description for the model in the test's folder; returns the environment.
std::map<std::string, std::string> PpdEnv(const TempDir& dir, int model,
                                          const std::map<std::string, std::string>& options = {}) {
  // The file name is fixed, so a second call with the same folder replaces the first description.
  // Loops over several models rely on this when they reuse one folder. The folder must outlive the
  // filter run, since the environment holds just the path.
  const std::string path = dir.File("printer.ppd");
  labeltest::WriteFile(path, labeltest::MakePpd(model, options));
  return {{"PPD", path}};
}

// The usage line is compared with the whole of standard error, so a further status line before or
// after it also fails the test.
const std::string kUsage = "ERROR: labelfilter job-id user title copies options [file]\n";

// ---------------------------------------------------------------------------------------
// Command line

struct ArgsCase {
  const char* name;
  // The whole argument vector, the program name included. An argument count below is therefore
  // argc itself.
  std::vector<std::string> args;
};

// Parameterised suites run under a name with their prefix, here Counts/CommandLine, so the plain
// TEST cases that also use the name CommandLine form a separate suite and do not clash with this
// fixture.
class CommandLine : public testing::TestWithParam<ArgsCase> {};

TEST_P(CommandLine, WrongCountGivesUsage) {
  const FilterResult r = RunFilter(Raster({MakePage()}), {}, GetParam().args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
}

// These are argument counts 1, 5 and 8. The counts next to the limits, six without a file and
// seven with one, are the forms that the other tests run successfully.
INSTANTIATE_TEST_SUITE_P(
    Counts, CommandLine,
    testing::Values(ArgsCase{"None", {"labelfilter"}},
                    ArgsCase{"Five", {"labelfilter", "1", "u", "t", "1"}},
                    ArgsCase{"Eight", {"labelfilter", "1", "u", "t", "1", "", "f", "x"}}),
    [](const testing::TestParamInfo<ArgsCase>& info) { return info.param.name; });

TEST(CommandLine, UnreadableRasterFile) {
  TempDir dir;
  const std::string raw = dir.File("rawout.txt");
  labeltest::WriteFile(raw, "RAW");
  // Both a hand-off file and a raster file that does not exist are given. Empty output and a
  // hand-off file still in place show that a job which cannot open its raster ends without using
  // up the raw commands.
  const FilterResult r =
      RunFilter("", {{"LABELFILTER_RAWOUT", raw}},
                {"labelfilter", "1", "u", "t", "1", "", dir.File("missing.ras")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: Unable to open raster file - : No such file or directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(labeltest::FileExists(raw));  // the hand-off file is left alone
}

TEST(CommandLine, RasterFromFileArgument) {
  TempDir dir;
  const std::string file = dir.File("job.ras");
  labeltest::WriteFile(file, Raster({MakePage(), MakePage()}));
  // Standard input is empty, so the two pages that are counted can only have come from the file in
  // the seventh argument.
  const FilterResult r = RunFilter("", {}, {"labelfilter", "1", "u", "t", "1", "", file});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "PAGE: 1 1\nPAGE: 2 1\nINFO: Ready to print.\n");
}

// ---------------------------------------------------------------------------------------
// Page loop, status lines, exit status

TEST(PageLoop, NoPages) {
  const FilterResult r = RunFilter("", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: No pages found!\n");
  EXPECT_EQ(r.out, "");
}

TEST(PageLoop, NotARasterStream) {
  rasterwriter::Options options;
  // A stream with a wrong sync word is treated like an empty one: no page header can be read from
  // it, so the job ends with the same line and status as NoPages.
  options.badSync = true;
  const FilterResult r = RunFilter(rasterwriter::Write({MakePage()}, options), {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: No pages found!\n");
}

TEST(PageLoop, FirstPageLineCarriesCopies) {
  // The first page asks for 4 copies and the second for 9. Both the status lines and the ^PQ
  // command of both labels must show 4, because the settings of the job are taken from its first
  // header.
  Page page = MakePage();
  page.numCopies = 4;
  Page second = page;
  second.numCopies = 9;  // later pages never change the job settings
  TempDir dir;
  const FilterResult r = RunFilter(Raster({page, second}), PpdEnv(dir, 76));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(LinesStartingWith(r.err, "PAGE:"),
            (std::vector<std::string>{"PAGE: 1 4", "PAGE: 2 4"}));
  EXPECT_EQ(Count(r.out, "^PQ4\r\n"), 2u);
  // The closing line is 22 characters long with its newline, so this checks that nothing follows
  // it on standard error.
  EXPECT_EQ(r.err.substr(r.err.size() - 22), "INFO: Ready to print.\n");
}

TEST(PageLoop, NoDescriptionPrintsDpl) {
  Page page = MakePage();
  // Speed goes into DPL as the letter with code 2 x value + 61: for 2 that is 65, the letter A,
  // which the commands expected below carry.
  page.cupsCompression = 2;
  const FilterResult r = RunFilter(Raster({page}), {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("\x02n\r\x02M9999\r", 0), 0u);
  EXPECT_NE(r.out.find("\rPA\rpE\rSA\r"), std::string::npos);  // speed letter A
}

// A description that is named but cannot be used: the job cannot know its printer language,
// so nothing is printed (the hand-off file is kept for a job that can be) and the job fails.
TEST(PageLoop, UnusableDescriptionStopsTheJob) {
  TempDir dir;
  const std::string garbage = dir.File("garbage.ppd");
  // The model line alone would name a ZPL printer, but the text lacks the header that a PPD must
  // begin with. The case shows that the model number is not picked out of a file that fails to
  // parse.
  labeltest::WriteFile(garbage, "*cupsModelNumber: 76\nthis is not a printer description\n");
  const std::string empty = dir.File("empty.ppd");
  labeltest::WriteFile(empty, "");
  const std::string unreadable = dir.File("unreadable.ppd");
  labeltest::WriteFile(unreadable, labeltest::MakePpd(76));
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  const std::string folder = dir.File("folder.ppd");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string raw = dir.File("rawout.txt");
  labeltest::WriteFile(raw, "RAW");

  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {{dir.File("none.ppd"), "No such file or directory"},
                             {folder, "it is a folder"},
                             {garbage, "Missing PPD-Adobe-4.x header"},
                             {empty, "Missing PPD-Adobe-4.x header"}};
  // The superuser reads a file whatever its mode.
  if (access(unreadable.c_str(), R_OK) != 0) cases.push_back({unreadable, "Permission denied"});
  // One hand-off file serves all the cases, which works because each failed job must leave it in
  // place for the next. The reason is matched as the beginning of the text after the dash, so
  // further detail may follow it; the end of the line is matched separately, and the newline count
  // proves that it is the sole line.
  for (const Case& c : cases) {
    const FilterResult r =
        RunFilter(Raster({MakePage()}), {{"PPD", c.path}, {"LABELFILTER_RAWOUT", raw}});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    const std::string start = "ERROR: Unable to read the printer description " + c.path + " - ";
    const std::string end = "; the printer language is unknown, so the job is not printed.\n";
    EXPECT_EQ(r.err.rfind(start + c.reason, 0), 0u) << r.err;
    ASSERT_GE(r.err.size(), end.size());
    EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end);
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    EXPECT_TRUE(labeltest::FileExists(raw)) << c.path;
  }
}

// A PPD variable that is set but empty counts as no description at all, so the job prints in DPL
// instead of stopping as it does for a path that cannot be used.
TEST(PageLoop, EmptyDescriptionVariablePrintsDpl) {
  const FilterResult r = RunFilter(Raster({MakePage()}), {{"PPD", ""}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("\x02n\r", 0), 0u);
}

TEST(PageLoop, DplJobBytes) {
  Page page = MakePage(16, 2, rasterwriter::Pattern::kBlank);
  // Two rows of two bytes, picked to show both the inversion of the dots and the PCX run coding.
  // Row FF 00 becomes 00 FF and row 00 0F becomes FF F0. PCX writes a byte of C0 or more behind a
  // run count, so the rows come out as 00 C1 FF and C1 FF C1 F0, seven bytes in all.
  page.bits = {0xFF, 0x00, 0x00, 0x0F};
  page.cupsCompression = 2;
  page.mediaPosition = 18;
  page.numCopies = 3;
  TempDir dir;
  const FilterResult r = RunFilter(Raster({page}), PpdEnv(dir, 1));
  ASSERT_EQ(r.status, 0);
  // The literal is split before the D because a hexadecimal escape takes in every hex digit that
  // follows it; written together, \x01D would be read as one character.
  const std::string setup =
      "\x02n\r\x02M9999\r\x02O0220\r\x02V0\r\x02SG\r\x01"
      "D\r";
  const std::string store = "\x02ICPgfx1\r";
  ASSERT_GE(r.out.size(), setup.size() + store.size() + 128);
  EXPECT_EQ(r.out.substr(0, setup.size() + store.size()), setup + store);
  // The 128 bytes of the PCX header are stepped over without being compared. The length 7 is
  // passed explicitly because the expected data begins with a NUL, at which a plain C string would
  // end.
  EXPECT_EQ(r.out.substr(setup.size() + store.size() + 128, 7),
            std::string("\x00\xC1\xFF\xC1\xFF\xC1\xF0", 7));
  // The offset is 128 header bytes plus the 7 bytes of rows. The comparison runs to the end of the
  // output, so it also proves that nothing follows the last command. H18 comes from mediaPosition
  // 18, the letter A from speed 2 and Q0003 from the three copies.
  EXPECT_EQ(
      r.out.substr(setup.size() + store.size() + 135),
      "\r\x02L\rH18\rD11\rPA\rpE\rSA\rA2\r1Y1100000000000gfx1\r\rQ0003\rE\r\x02xCGgfx1\r\x02zC\r");
}

TEST(PageLoop, ZeroSizedHeaderEndsTheLoop) {
  // The page with no rows still counts; the loop ends there.
  Page empty = MakePage(64, 10);
  empty.bytesPerLine = 8;
  // The width is the zero here, while height and bytes per line are not. The good page after it
  // must not be reached, which is why more than two PAGE lines fail the test; the job still ends
  // with status 0.
  Page zero = MakePage(0, 10);
  zero.bytesPerLine = 8;
  TempDir dir;
  const FilterResult r = RunFilter(Raster({MakePage(), zero, MakePage()}), PpdEnv(dir, 76));
  EXPECT_EQ(r.status, 0);
  EXPECT_LE(LinesStartingWith(r.err, "PAGE:").size(), 2u);
}

TEST(PageLoop, ProgressLines) {
  struct Case {
    unsigned rows;
    size_t lines;
    std::string last;
  };
  // In both cases the line count is one more than the last percentage, as with one line for each
  // percent from 0 on: 32 lines up to 31% and 96 lines up to 95%. A change in how often progress
  // is written therefore shows in the count even if the last line stays the same.
  for (const Case& c : {Case{100, 32, "INFO: Printing page 1, 31% complete..."},
                        Case{300, 96, "INFO: Printing page 1, 95% complete..."}}) {
    TempDir dir;
    const FilterResult r = RunFilter(Raster({MakePage(64, c.rows)}), PpdEnv(dir, 76));
    const auto lines = LinesStartingWith(r.err, "INFO: Printing page");
    EXPECT_EQ(lines.size(), c.lines) << c.rows;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last);
  }
}

TEST(PageLoop, DplWritesNoProgress) {
  // The same 100 rows make 32 progress lines in ZPL. Without a description the job is DPL, which
  // must write none.
  const FilterResult r = RunFilter(Raster({MakePage(64, 100)}), {});
  EXPECT_TRUE(LinesStartingWith(r.err, "INFO: Printing page").empty());
}

struct CutCase {
  const char* name;
  unsigned cutMedia;
  // Expected number of cut commands in a job of three pages. The figures fit a cut after every
  // cutMedia-th page plus one at the end of the job: 1 gives 3 + 1 = 4, 2 gives 1 + 1 = 2, and 999
  // leaves just the one at the end.
  size_t cuts;
};

class Epl2Cutting : public testing::TestWithParam<CutCase> {};

TEST_P(Epl2Cutting, CutLines) {
  Page page = MakePage();
  page.cutMedia = GetParam().cutMedia;
  TempDir dir;
  const FilterResult r = RunFilter(Raster({page, page, page}), PpdEnv(dir, 4));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Count(r.out, "C\r\n\r\n"), GetParam().cuts);
  if (GetParam().cuts > 0) {
    // With cutting on, the cut command is the last thing in the stream, so the final label is cut
    // off as well.
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "C\r\n\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Epl2Cutting,
                         testing::Values(CutCase{"None", 0, 0}, CutCase{"EveryTwo", 2, 2},
                                         CutCase{"EndOfJob", 999, 1}, CutCase{"EveryOne", 1, 4}),
                         [](const testing::TestParamInfo<CutCase>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------------------
// Description options

struct OptionCase {
  const char* name;
  std::map<std::string, std::string> options;
  std::string jobOptions;
  std::string expected;  // the ^PW command, which shows the window width
};

class DescriptionOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(DescriptionOptions, Window) {
  TempDir dir;
  const OptionCase& c = GetParam();
  // The page is 832 dots wide, which is what ^PW shows when no window applies. Widths in the
  // options are hundredths of a millimetre, so 5080 is two inches and gives 406 dots at 203 dots
  // per inch. Any ppExtrac choice other than On must leave the full width.
  const FilterResult r = RunFilter(Raster({MakePage(832, 20)}), PpdEnv(dir, 76, c.options),
                                   {"labelfilter", "1", "u", "t", "1", c.jobOptions});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionOptions,
    testing::Values(
        OptionCase{"Off", {{"ppExtrac", "Off"}, {"ppWidth", "5080"}}, "", "^PW832\r"},
        OptionCase{
            "On", {{"ppExtrac", "On"}, {"ppWidth", "5080"}, {"ppHeight", "254"}}, "", "^PW406\r"},
        OptionCase{"OtherLeavesOff", {{"ppExtrac", "Yes"}, {"ppWidth", "5080"}}, "", "^PW832\r"},
        OptionCase{"JobOptionOverDefault",
                   {{"ppExtrac", "Off"}, {"ppWidth", "5080"}},
                   "ppExtrac=Other",
                   "^PW832\r"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

TEST(DescriptionOptions, CentreAndLowerCase) {
  // A window 8 rows tall on a 20-row page: "Centre" skips 6 rows, "centre" none.
  Page page = MakePage(16, 20, rasterwriter::Pattern::kBlank);
  // Twenty rows of two bytes, blank but for a marker in row 0 (CD) and one in row 6 (AB). The
  // first image byte then tells which row the window began with. A height of 102 is 8.15 dots, cut
  // to 8, and centring it gives (20 - 8) / 2 = 6.
  page.bits.assign(40, 0);
  page.bits[6 * 2] = 0xAB;
  page.bits[0] = 0xCD;
  struct Case {
    std::string top;
    std::string first;
  };
  // The value -1 centres just as the word Centre does. The word is compared with its case, so
  // centre is no keyword and the window starts at row 0.
  for (const Case& c : {Case{"Centre", "AB"}, Case{"-1", "AB"}, Case{"centre", "CD"}}) {
    TempDir dir;
    const FilterResult r = RunFilter(Raster({page}), PpdEnv(dir, 76,
                                                            {{"ppExtrac", "On"},
                                                             {"ppWidth", "254"},
                                                             {"ppHeight", "102"},
                                                             {"pTMarg", c.top},
                                                             {"pLMarg", "0"}}));
    EXPECT_NE(r.out.find("~DGR:GFX1.GRF,6,1," + c.first), std::string::npos) << c.top;
  }
}

// ---------------------------------------------------------------------------------------
// Raw-command hand-off file

TEST(HandOff, FileIsTheWholeOutput) {
  TempDir dir;
  const std::string raw = dir.File("rawout.txt");
  // The length 9 is given because the data holds a NUL after the line end. The test thus also
  // shows that the file is passed on as bytes and not cut at the first NUL.
  labeltest::WriteFile(raw, std::string("~WC\r\n\0raw", 9));
  auto env = PpdEnv(dir, 76);
  env["LABELFILTER_RAWOUT"] = raw;
  const FilterResult r = RunFilter(Raster({MakePage(), MakePage()}), env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("~WC\r\n\0raw", 9));
  EXPECT_FALSE(labeltest::FileExists(raw));
  // The pages are still read and counted on standard error although none of them reaches the
  // printer, so CUPS sees an ordinary finished job.
  EXPECT_EQ(r.err, "PAGE: 1 1\nPAGE: 2 1\nINFO: Ready to print.\n");
}

TEST(HandOff, SentEvenWithoutPages) {
  TempDir dir;
  const std::string raw = dir.File("rawout.txt");
  labeltest::WriteFile(raw, "RAW");
  const FilterResult r = RunFilter("", {{"LABELFILTER_RAWOUT", raw}});
  // The raw commands go out and the file is used up even though the job itself then fails for want
  // of pages. The status reports the raster, not the hand-off.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "RAW");
  EXPECT_FALSE(labeltest::FileExists(raw));
  EXPECT_EQ(r.err, "ERROR: No pages found!\n");
}

// A hand-off file that is not taken is left exactly as it was, with a line that says why,
// and the job prints normally.
struct RefusedCase {
  const char* name;
  // Puts something at raw (in the folder dir) and returns what must stay there.
  std::function<std::string(const TempDir& dir, const std::string& raw)> prepare;
  std::string reason;
  // Giving a file to another user takes root rights, so these cases are skipped for other users
  // instead of failing in their preparation.
  bool needsRoot = false;
};

std::string PlainFile(const std::string& raw, const std::string& data) {
  labeltest::WriteFile(raw, data);
  return data;
}

class HandOffRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(HandOffRefused, LeftAloneAndJobPrints) {
  const RefusedCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs to give files to another user";
  TempDir dir;
  const std::string raw = dir.File("rawout.txt");
  const std::string kept = c.prepare(dir, raw);
  const FilterResult r = RunFilter(Raster({MakePage()}), {{"LABELFILTER_RAWOUT", raw}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("\x02n\r", 0), 0u);  // the job printed normally
  EXPECT_NE(r.err.find("ERROR: Raw-command file " + raw + " is not sent: " + c.reason +
                       "; the job prints normally.\n"),
            std::string::npos)
      << r.err;
  // lstat looks at the entry itself, so a symbolic link that was replaced or removed would be
  // noticed. The content is read back for regular files alone: opening a FIFO that has no writer
  // would block the test.
  struct stat info;
  EXPECT_EQ(lstat(raw.c_str(), &info), 0);
  if (S_ISREG(info.st_mode)) {
    EXPECT_EQ(labeltest::ReadFile(raw), kept);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandOffRefused,
    testing::Values(RefusedCase{"TooLong",
                                [](const TempDir&, const std::string& raw) {
                                  // The marker sits at index 65535, the first byte beyond the
                                  // limit of 65535 bytes. Together with LongestFileIsSentWhole
                                  // this covers both sides of the limit: a file over it is refused
                                  // as a whole and not sent cut short.
                                  std::string data(70000, 'x');
                                  data[65535] = 'y';
                                  return PlainFile(raw, data);
                                },
                                "it holds more than 65535 bytes"},
                    RefusedCase{"SymbolicLink",
                                [](const TempDir& dir, const std::string& raw) {
                                  const std::string target = dir.File("secret");
                                  labeltest::WriteFile(target, "SECRET");
                                  EXPECT_EQ(symlink(target.c_str(), raw.c_str()), 0);
                                  return std::string();
                                },
                                "it is a symbolic link"},
                    RefusedCase{"Fifo",
                                [](const TempDir&, const std::string& raw) {
                                  // A plain open of a FIFO for reading waits for a writer, and
                                  // none comes here. The filter has to tell the file type without
                                  // hanging on it.
                                  EXPECT_EQ(mkfifo(raw.c_str(), 0600), 0);
                                  return std::string();
                                },
                                "it is not a regular file"},
                    RefusedCase{"Folder",
                                [](const TempDir&, const std::string& raw) {
                                  EXPECT_EQ(mkdir(raw.c_str(), 0700), 0);
                                  return std::string();
                                },
                                "it is not a regular file"},
                    RefusedCase{"WritableByOthers",
                                [](const TempDir&, const std::string& raw) {
                                  PlainFile(raw, "RAW");
                                  // The mode is set with chmod because the mode given at creation
                                  // is reduced by the umask, which could take away the write bits
                                  // that this case needs.
                                  EXPECT_EQ(chmod(raw.c_str(), 0666), 0);
                                  return std::string("RAW");
                                },
                                "it is writable by other users"},
                    RefusedCase{"FolderWritableByOthers",
                                [](const TempDir& dir, const std::string& raw) {
                                  // Mode 01777 is that of a shared temporary folder. The sticky
                                  // bit keeps users from removing each other's files, yet the
                                  // folder is refused all the same.
                                  EXPECT_EQ(chmod(dir.path().c_str(), 01777), 0);
                                  return PlainFile(raw, "RAW");
                                },
                                "its folder is writable by other users"},
                    RefusedCase{"OtherUsersFile",
                                [](const TempDir&, const std::string& raw) {
                                  PlainFile(raw, "RAW");
                                  // The test runs as root here, which can read the file whoever
                                  // owns it, so the refusal must come from comparing the owner and
                                  // not from a failed open. The line gives the user as a number.
                                  EXPECT_EQ(chown(raw.c_str(), 65534, 65534), 0);
                                  return std::string("RAW");
                                },
                                "it belongs to user 65534", true},
                    RefusedCase{"OtherUsersFolder",
                                [](const TempDir& dir, const std::string& raw) {
                                  PlainFile(raw, "RAW");
                                  EXPECT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
                                  return std::string("RAW");
                                },
                                "its folder belongs to user 65534", true}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(HandOff, EmptyFileIsLeftAndJobPrints) {
  TempDir dir;
  const std::string raw = dir.File("rawout.txt");
  // An empty file holds nothing to send, so the label is printed and the file stays. The test
  // makes no demand on the status lines.
  labeltest::WriteFile(raw, "");
  const FilterResult r = RunFilter(Raster({MakePage()}), {{"LABELFILTER_RAWOUT", raw}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("\x02n\r", 0), 0u);
  EXPECT_TRUE(labeltest::FileExists(raw));
}

TEST(HandOff, LongestFileIsSentWhole) {
  TempDir dir;
  const std::string raw = dir.File("rawout.txt");
  std::string data(65535, 'x');
  // Exactly 65535 bytes, the largest size that is sent. The different last byte proves that the
  // end of the file arrives too.
  data.back() = 'y';
  labeltest::WriteFile(raw, data);
  const FilterResult r = RunFilter(Raster({MakePage()}), {{"LABELFILTER_RAWOUT", raw}});
  EXPECT_EQ(r.out, data);
  EXPECT_FALSE(labeltest::FileExists(raw));
}

// Jobs that start together: exactly one of them sends the file, the others print.
TEST(HandOff, OneOfSeveralJobsSendsIt) {
  for (int round = 0; round < 10; ++round) {
    TempDir dir;
    const std::string raw = dir.File("rawout.txt");
    labeltest::WriteFile(raw, "RAW");
    // All three filters are started before the first one gets its raster, so that their start-ups
    // overlap and they compete for the file. Which one wins is up to the scheduler; the round is
    // repeated ten times to meet different orders.
    std::vector<std::unique_ptr<FilterProcess>> filters;
    for (int i = 0; i < 3; ++i) {
      filters.push_back(std::make_unique<FilterProcess>(
          std::map<std::string, std::string>{{"LABELFILTER_RAWOUT", raw}},
          std::vector<std::string>{}));
    }
    int sent = 0;
    for (auto& filter : filters) {
      filter->Write(Raster({MakePage()}));
      const FilterResult r = filter->Finish();
      EXPECT_EQ(r.status, 0);
      if (r.out == "RAW") {
        ++sent;
      } else {
        EXPECT_EQ(r.out.rfind("\x02n\r", 0), 0u);
      }
    }
    EXPECT_EQ(sent, 1) << "round " << round;
    EXPECT_FALSE(labeltest::FileExists(raw));
    // A directory iterator on an empty folder equals the end iterator. The folder must hold
    // neither the file nor any other name under which a filter might have taken it.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path()),
              std::filesystem::directory_iterator())
        << "a claimed copy was left behind";
  }
}

TEST(HandOff, FileThatCannotBeRemovedIsNotSent) {
  // A file on a read-only file system: sending it would repeat it in every later job.
  const std::string raw = "/proc/version";
  ASSERT_TRUE(labeltest::FileExists(raw));
  const FilterResult r = RunFilter(Raster({MakePage()}), {{"LABELFILTER_RAWOUT", raw}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("\x02n\r", 0), 0u);  // the job printed normally
  // The match stops at the dash because the text after it is the system's reason for the failed
  // removal, which may differ between systems.
  EXPECT_NE(r.err.find("ERROR: Unable to remove raw-command file /proc/version - "),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(labeltest::FileExists(raw));
}

// ---------------------------------------------------------------------------------------
// Bad input

struct BadInputCase {
  const char* name;
  int model;
  // A function and not a finished string, so a raster is built when its case runs and not for all
  // cases while the tests are being registered.
  std::function<std::string()> raster;
  int status;
  std::string errorLine;  // a line that must appear on standard error ("" for none)
  std::map<std::string, std::string> options = {};  // description options
};

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, NoCrashAndClearStatus) {
  TempDir dir;
  const BadInputCase& c = GetParam();
  const FilterResult r = RunFilter(c.raster(), PpdEnv(dir, c.model, c.options));
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (!c.errorLine.empty()) {
    EXPECT_NE(r.err.find(c.errorLine), std::string::npos) << r.err;
  } else {
    // A case without an error line demands that no error is reported at all, so input that is cut
    // short but still printable has to pass quietly with status 0.
    EXPECT_EQ(r.err.find("ERROR:"), std::string::npos) << r.err;
  }
}

std::string Truncated(int model_rows_written, rasterwriter::Pattern pattern) {
  Page page = MakePage(832, 300, pattern);
  // The second page announces 300 rows but the stream ends after the given number of them. The
  // first page is whole, so the cut is met in the middle of a job that is already printing.
  page.rowsToWrite = model_rows_written;
  return Raster({MakePage(832, 300, pattern), page}, rasterwriter::Format::kUncompressed);
}

std::string CutInHeader() {
  rasterwriter::Options options;
  options.format = rasterwriter::Format::kUncompressed;
  // The sync word takes 4 bytes, a page header 1796 and the ten rows of the first page 80, so the
  // second header starts at 1880 and the stream ends 100 bytes into it, at 1980.
  options.truncateAt = 4 + 1796 + 10 * 8 + 100;  // inside the second page's header
  return rasterwriter::Write({MakePage(), MakePage()}, options);
}

std::string Absurd() {
  // A whole page of this size would be 500,000 bytes x 4,000,000 rows, or 2 x 10^12 bytes, while
  // the stream holds a single row. The filter must refuse it from the header and not try to set
  // aside room for it.
  Page page = MakePage(4000000, 4000000, rasterwriter::Pattern::kBlank);
  page.rowsToWrite = 1;
  return Raster({page}, rasterwriter::Format::kUncompressed);
}

// A page too wide to print between two good pages: its rows are read through in chunks
// and the next page still prints.
std::string TooWideBetweenGoodPages() {
  return Raster({MakePage(), MakePage(8 * 70000, 3, rasterwriter::Pattern::kRandom), MakePage()});
}

// The page too wide to print stops the job: the label before it is complete, the page
// after it is not read, and only the label that printed is counted.
TEST(BadInputPages, TooWidePageStopsTheJob) {
  TempDir dir;
  const FilterResult r = RunFilter(TooWideBetweenGoodPages(), PpdEnv(dir, 76));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LinesStartingWith(r.err, "PAGE:"), std::vector<std::string>{"PAGE: 1 1"});
  EXPECT_EQ(Count(r.out, "~DGR:GFX1.GRF,"), 1u);
  // ^ID deletes a stored graphic, which the label does once it has printed. One ^IDR for one ~DGR
  // shows that the label before the refused page was carried through to its end.
  EXPECT_EQ(Count(r.out, "^IDR:GFX1.GRF"), 1u);
}

std::string SmallPage() {
  return Raster({MakePage(832, 50)});
}

// Description options of a label window: width, height, left and top choices.
std::map<std::string, std::string> Window(const char* width, const char* height, const char* left,
                                          const char* top) {
  return {{"ppExtrac", "On"},
          {"ppWidth", width},
          {"ppHeight", height},
          {"pLMarg", left},
          {"pTMarg", top}};
}

std::string Wide() {
  // Rows of 1300 bytes are far wider than the 832 dots of the ordinary pages but below the 32767
  // bytes at which a page is refused, so this page has to print.
  return Raster({MakePage(8 * 1300, 40, rasterwriter::Pattern::kRandom)});
}

// Window lengths are cut down to whole dots at 203 per inch: 500 is 39.96 and gives 39, and 30000
// is 2397.6 and gives 2397. The left margin 20000 is 1598 dots, reported as 1592, the byte
// boundary below it (199 x 8). A top margin of 300 skips 23 rows, and the 159 rows of a height of
// 2000 then reach beyond the 50 rows of the page.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        BadInputCase{"ZplTruncatedPage", 76,
                     [] { return Truncated(120, rasterwriter::Pattern::kRandom); }, 0, ""},
        BadInputCase{"DplTruncatedPage", 1,
                     [] { return Truncated(120, rasterwriter::Pattern::kRandom); }, 0, ""},
        BadInputCase{"EzplTruncatedPage", 44,
                     [] { return Truncated(120, rasterwriter::Pattern::kRandom); }, 0, ""},
        BadInputCase{"TsplTruncatedPage", 400,
                     [] { return Truncated(120, rasterwriter::Pattern::kRandom); }, 0, ""},
        BadInputCase{"CutInsideHeader", 76, CutInHeader, 0, ""},
        BadInputCase{"ZplAbsurdPage", 76, Absurd, 1,
                     "ERROR: Page 1: the page is too large to print (4000000 x 4000000 dots"},
        BadInputCase{"DplAbsurdPage", 1, Absurd, 1,
                     "ERROR: Page 1: the label image (4000000 x 4000000 dots) cannot be sent as a "
                     "DPL picture"},
        BadInputCase{"ZplWideRows", 76, Wide, 0, ""},
        BadInputCase{"ZplTooWideMiddlePage", 76, TooWideBetweenGoodPages, 1,
                     "ERROR: Page 2: the page is too large to print (560000 x 3 dots, 70000 bytes "
                     "per row; at most 32767); the job is stopped.\n"},
        BadInputCase{"DplWideRows", 1, Wide, 0, ""},
        // Label windows beside, wider than, above and below the page: clipped to the page.
        BadInputCase{"ZplWindowBesideRow", 76, SmallPage, 1,
                     "ERROR: Page 1: the label window of the queue's settings (812 x 39 dots, 1592 "
                     "dots from the left, 0 from the top) holds no whole byte and row of the page "
                     "(832 x 50 dots); the job is stopped.\n",
                     Window("10160", "500", "20000", "0")},
        BadInputCase{"DplWindowWiderThanPage", 1, SmallPage, 0, "",
                     Window("30000", "500", "Centre", "0")},
        BadInputCase{"DplWindowReachesBelowPage", 1, SmallPage, 0, "",
                     Window("5080", "2000", "0", "300")},
        BadInputCase{"TsplWindowReachesBelowPage", 400, SmallPage, 0, "",
                     Window("5080", "2000", "0", "300")},
        BadInputCase{"DplWindowBelowPage", 1, SmallPage, 1,
                     "ERROR: Page 1: the label window of the queue's settings (406 x 39 dots, 0 "
                     "dots from the left, 2397 from the top) holds no whole byte and row of the "
                     "page (832 x 50 dots); the job is stopped.\n",
                     Window("5080", "500", "0", "30000")},
        BadInputCase{"ZplWindowAbovePage", 76, SmallPage, 0, "",
                     Window("5080", "2000", "-3000", "-3000")}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

// A raster of a few hundred bytes that announces a page of 2,000,000,000 rows, and with a
// label window a resolution that makes the window as large: in no language does the output
// grow with what the header announces. The languages whose images cannot hold that many
// rows (or whose page buffer would) refuse the page and stop the job; the others print the
// one row the raster holds.
class HugeAnnouncedPage : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(HugeAnnouncedPage, OutputStaysSmall) {
  const auto [model, window] = GetParam();
  Page page = MakePage(64, 2000000000u);
  page.rowsToWrite = 1;
  // At this resolution the two-inch window is 8,000,000,000 dots on each side, more than 32 bits
  // can hold, and the resolution itself is already beyond a signed 32-bit integer. The sizes must
  // be worked out without wrapping to a small number that looks printable.
  if (window) page.xres = page.yres = 4000000000u;
  std::map<std::string, std::string> options;
  if (window) options = Window("5080", "5080", "0", "0");
  TempDir dir;
  const FilterResult r =
      RunFilter(Raster({page}, rasterwriter::Format::kUncompressed), PpdEnv(dir, model, options));
  EXPECT_EQ(r.signal, 0);
  // These models print the one row that exists and end with 0; for the others the status must be 1
  // and the stop line must appear. Both are tied to the same condition, so a refusal without its
  // message, or a message with status 0, fails.
  const bool prints = model == 45 || model == 30 || model == 100;
  EXPECT_EQ(r.status, prints ? 0 : 1) << r.err;
  EXPECT_EQ(r.err.find("; the job is stopped.\n") != std::string::npos, !prints) << r.err;
  EXPECT_LT(r.out.size(), 10000u);
}

// Twelve models, each with and without a label window, make 24 runs; the name of a run gives the
// model number and which of the two it is.
INSTANTIATE_TEST_SUITE_P(Languages, HugeAnnouncedPage,
                         testing::Combine(testing::Values(1, 4, 47, 76, 44, 45, 60, 20, 30, 100,
                                                          200, 400),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           return "Model" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Window" : "Page");
                         });

// Rasters that are not one bit per dot (grey, colour) would print as garbage: the job is
// stopped with a clear line at the first such page, before anything of it is written.
struct DepthCase {
  const char* name;
  unsigned bitsPerColor, bitsPerPixel, colorSpace, colorOrder;
  std::string format;  // the pixel format as the error line gives it
};

class PixelDepth : public testing::TestWithParam<DepthCase> {
 protected:
  // The complete line that a refused page must produce. A job made of that page alone must write
  // nothing else, which also shows that the page is refused before its PAGE line.
  static std::string Line(int page, const std::string& format) {
    return "ERROR: Page " + std::to_string(page) + " is not one bit per dot " + format +
           "; the printer takes one bit per dot, so the job is stopped.\n";
  }
};

TEST_P(PixelDepth, JobIsStopped) {
  const DepthCase& c = GetParam();
  Page deep = MakePage(64, 10);
  deep.bitsPerColor = c.bitsPerColor;
  deep.bitsPerPixel = c.bitsPerPixel;
  deep.colorSpace = c.colorSpace;
  deep.colorOrder = c.colorOrder;
  TempDir dir;
  for (int model : {1, 76}) {
    const FilterResult alone = RunFilter(Raster({deep}), PpdEnv(dir, model));
    EXPECT_EQ(alone.status, 1) << model;
    EXPECT_EQ(alone.out, "") << model;
    EXPECT_EQ(alone.err, Line(1, c.format)) << model;

    // After a page that printed: that label is complete, then the job stops.
    const FilterResult after =
        RunFilter(Raster({MakePage(), deep, MakePage()}), PpdEnv(dir, model));
    // A job with just the good page serves as the reference. Equal output means that the refused
    // page added no byte, and that the good page behind it was not printed.
    const FilterResult first = RunFilter(Raster({MakePage()}), PpdEnv(dir, model));
    EXPECT_EQ(after.status, 1) << model;
    EXPECT_EQ(after.out, first.out) << model;
    EXPECT_EQ(LinesStartingWith(after.err, "PAGE:"), std::vector<std::string>{"PAGE: 1 1"});
    EXPECT_NE(after.err.find(Line(2, c.format)), std::string::npos) << after.err;
    EXPECT_EQ(after.err.find("INFO: Ready to print."), std::string::npos) << after.err;
  }
}

// The banded CMYK page does have one bit per pixel, so depth alone does not let a page through:
// the colour space and the colour order count as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelDepth,
    testing::Values(DepthCase{"Grey8", 8, 8, CUPS_CSPACE_K, CUPS_ORDER_CHUNKED,
                              "(colour space 3, 8 bits per colour, 8 bits per pixel, colour "
                              "order 0)"},
                    DepthCase{"Rgb24", 8, 24, CUPS_CSPACE_RGB, CUPS_ORDER_CHUNKED,
                              "(colour space 1, 8 bits per colour, 24 bits per pixel, colour "
                              "order 0)"},
                    DepthCase{"BandedCmyk", 1, 1, CUPS_CSPACE_CMYK, CUPS_ORDER_BANDED,
                              "(colour space 6, 1 bits per colour, 1 bits per pixel, colour "
                              "order 1)"}),
    [](const testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// SIGTERM

// Writes the first part of a job, waits until the filter is in the state asked for, sends
// SIGTERM, then writes the rest.
FilterResult CancelAt(int model, const std::string& job, size_t first_part,
                      const std::string& state) {
  TempDir dir;
  FilterProcess filter(PpdEnv(dir, model), {});
  EXPECT_TRUE(filter.Write(job.substr(0, first_part)));
  // The states are named after the signal masks in /proc/<pid>/status: SigCgt for caught signals,
  // SigIgn for ignored ones. Waiting matters because a SIGTERM that arrives before the filter has
  // changed its disposition would simply kill it.
  EXPECT_TRUE(filter.WaitForSigterm(state));
  kill(filter.pid(), SIGTERM);
  // The rest is sent so that a filter waiting for rows can go on. The result is not checked, as
  // the filter may already have stopped reading.
  filter.Write(job.substr(first_part));
  return filter.Finish();
}

// Two pages of 64 x 200 dots, uncompressed so that byte offsets are rows.
std::string TwoPages() {
  return Raster({MakePage(64, 200), MakePage(64, 200)}, rasterwriter::Format::kUncompressed);
}

TEST(Sigterm, DuringDplPage) {
  // The first part is the sync word, the first header and 50 of its 200 rows, 4 + 1796 + 400 =
  // 2200 bytes. The filter is therefore inside the page, waiting for row 51, when the signal
  // arrives.
  const FilterResult r = CancelAt(1, TwoPages(), 4 + 1796 + 50 * 8, "SigCgt");
  EXPECT_EQ(r.status, 0);
  const std::string setup =
      "\x02n\r\x02M9999\r\x02O0220\r\x02V0\r\x02SG\r\x01"
      "D\r";
  // Cancelled while the page was read: its picture, and the store command that would
  // announce it, were never written.
  EXPECT_EQ(r.out, setup + std::string(1200, '\0'));
  EXPECT_EQ(r.err, "PAGE: 1 1\n");
}

TEST(Sigterm, DuringZplPage) {
  const FilterResult r = CancelAt(76, TwoPages(), 4 + 1796 + 50 * 8, "SigCgt");
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.out.size(), 1200u);
  // The 1200 NUL bytes must be the very last output, with no label end after them. Unlike in DPL,
  // the bytes before them are left open here, since part of the image may have been written by
  // then.
  EXPECT_EQ(r.out.substr(r.out.size() - 1200), std::string(1200, '\0'));
  EXPECT_EQ(r.out.find("^XZ\r\n^XA\r\n^IDR"), std::string::npos);  // the label was not ended
  EXPECT_EQ(r.err.find("INFO: Ready to print."), std::string::npos);
  EXPECT_EQ(r.err.find("PAGE: 2"), std::string::npos);
}

TEST(Sigterm, DuringEzplPageWritesNoNul) {
  const FilterResult r = CancelAt(44, TwoPages(), 4 + 1796 + 50 * 8, "SigCgt");
  EXPECT_EQ(r.status, 0);
  // The other languages end a cancelled page with NUL bytes; for this one a single NUL anywhere in
  // the stream is a failure.
  EXPECT_EQ(r.out.find('\0'), std::string::npos);
  // The band finder reads the page's rows itself: it had begun when the signal came.
  EXPECT_EQ(r.err, "PAGE: 1 1\nDEBUG: rastertokestrane, _optimizeImg() - BEGIN.\n");
}

TEST(Sigterm, DuringEpl2PageEndsTheLabel) {
  Page page = MakePage(64, 200);
  page.cutMedia = 1;
  const std::string job = Raster({page, page}, rasterwriter::Format::kUncompressed);
  const FilterResult r = CancelAt(4, job, 4 + 1796 + 50 * 8, "SigCgt");
  EXPECT_EQ(r.status, 0);
  // 600 NUL bytes, the page end (a cut every label), 600 more.
  EXPECT_EQ(r.out.substr(r.out.size() - 1205),
            std::string(600, '\0') + "C\r\n\r\n" + std::string(600, '\0'));
}

TEST(Sigterm, BetweenPagesIsIgnored) {
  for (int model : {1, 76, 44, 4}) {
    TempDir dir;
    const FilterResult plain = RunFilter(TwoPages(), PpdEnv(dir, model));
    // The filter is held in the status line of the second page, after the first page's end.
    const size_t room = plain.err.find("PAGE: 2");
    ASSERT_NE(room, std::string::npos);
    FilterProcess filter(PpdEnv(dir, model), {}, static_cast<int>(room));
    ASSERT_TRUE(filter.Write(TwoPages()));
    ASSERT_TRUE(filter.WaitForSigterm("SigIgn")) << model;
    // The system discards a signal that is ignored at the time and does not keep it for later. The
    // second page must therefore print in full, with output and status lines equal to those of the
    // undisturbed run.
    kill(filter.pid(), SIGTERM);
    const FilterResult cancelled = filter.Finish();
    EXPECT_EQ(cancelled.status, 0) << model;
    EXPECT_EQ(cancelled.out, plain.out) << model;
    EXPECT_EQ(cancelled.err, plain.err) << model;
  }
}

TEST(Sigterm, BeforeFirstPageKeepsStartingDisposition) {
  TempDir dir;
  FilterProcess filter(PpdEnv(dir, 76), {});
  // Nothing written: the filter waits for its first header with SIGTERM at its default.
  kill(filter.pid(), SIGTERM);
  const FilterResult r = filter.Finish();
  // The process is ended by the signal itself, unlike the cancelled pages above, which exit with
  // status 0. No label has been started, so there is nothing for the printer to finish.
  EXPECT_EQ(r.signal, SIGTERM);
}

}  // namespace
