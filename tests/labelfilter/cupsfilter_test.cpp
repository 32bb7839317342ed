// labelfilter run the way CUPS runs it: cupsfilter turns a PDF into raster with the
// system's filters and a generated description, and runs our filter on the result.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "filter_harness.h"
#include "labelsettings.h"
#include "minipdf.h"

namespace {

namespace fs = std::filesystem;
using labeltest::TempDir;

std::string FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// A one-page PDF of the given size in points with a filled rectangle.
std::string MakePdf(int width, int height) {
  return minipdf::MakePdf(
      {{static_cast<double>(width), static_cast<double>(height), "36 36 144 144 re f\n"}});
}

struct ChainRun {
  int status = -1;
  std::string out, err;
};

// Runs cupsfilter with a private server-bin folder: the system's filters plus ours.
ChainRun CupsFilter(const std::string& cupsfilter, const TempDir& dir, const std::string& ppd,
                    const std::string& input) {
  const fs::path serverbin = fs::path(dir.path()) / "serverbin";
  fs::create_directories(serverbin / "filter");
  std::error_code ec;
  // The system's filters but an installed labelfilter: the chain runs the one under test.
  for (const auto& entry : fs::directory_iterator(LABEL_CUPS_FILTER_DIR, ec)) {
    if (entry.path().filename() == "labelfilter") continue;
    fs::create_symlink(entry.path(), serverbin / "filter" / entry.path().filename(), ec);
  }
  fs::create_symlink(LABELFILTER_BIN, serverbin / "filter" / "labelfilter", ec);
  const std::string conf = dir.File("cups-files.conf");
  labeltest::WriteFile(conf, "ServerBin " + serverbin.string() +
                                 "\nDataDir " LABEL_CUPS_DATADIR "\nServerRoot /etc/cups\n");

  const std::string out = dir.File("out"), err = dir.File("err");
  const pid_t pid = fork();
  if (pid == 0) {
    freopen(out.c_str(), "w", stdout);
    freopen(err.c_str(), "w", stderr);
    execl(cupsfilter.c_str(), "cupsfilter", "-c", conf.c_str(), "-p", ppd.c_str(), "-m",
          "printer/foo", "-e", input.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChainRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = labeltest::ReadFile(out);
  run.err = labeltest::ReadFile(err);
  return run;
}

struct Case {
  const char* ppd;
  std::string start;  // the job set-up the output begins with
  std::string image;  // the image announcement of the 4 x 6 inch page at 203 dpi
  std::string end;    // the output ends with it
};

class CupsFilterChain : public testing::TestWithParam<Case> {};

TEST_P(CupsFilterChain, PdfToPrinterLanguage) {
  const std::string cupsfilter = FindProgram("cupsfilter");
  if (cupsfilter.empty()) GTEST_SKIP() << "cupsfilter is not installed (package cups)";
  if (!fs::exists(fs::path(LABEL_CUPS_FILTER_DIR) / "gstoraster") &&
      !fs::exists(fs::path(LABEL_CUPS_FILTER_DIR) / "pdftoraster"))
    GTEST_SKIP() << "no PDF to raster filter in " LABEL_CUPS_FILTER_DIR " (package cups-filters)";
  if (FindProgram("gs").empty()) GTEST_SKIP() << "ghostscript is not installed";

  TempDir dir;
  const std::string pdf = dir.File("label.pdf");
  labeltest::WriteFile(pdf, MakePdf(288, 432));
  const ChainRun run =
      CupsFilter(cupsfilter, dir, std::string(LABELFILTER_PPD_DIR) + "/" + GetParam().ppd, pdf);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("PAGE: 1 1"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("INFO: Ready to print."), std::string::npos) << run.err;
  EXPECT_EQ(run.out.rfind(GetParam().start, 0), 0u) << run.out.substr(0, 80);
  EXPECT_NE(run.out.find(GetParam().image), std::string::npos);
  ASSERT_GE(run.out.size(), GetParam().end.size());
  EXPECT_EQ(run.out.substr(run.out.size() - GetParam().end.size()), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, CupsFilterChain,
    testing::Values(Case{"quorvelle-zebra-zpl.ppd", "^XA\r\n^MTT\r\n^PR2,2,2\r\n",
                         "~DGR:GFX1.GRF,122816,101,", "^IDR:GFX1.GRF\r\n^XZ\r\n"},
                    Case{"quorvelle-datamax-dpl.ppd", "\x02n\r\x02M9999\r",
                         std::string("\x02ICPgfx1\r\x0A\x05\x01\x01\0\0\0\0\x2B\x03\xC1\x04", 21),
                         "\x02xCGgfx1\r\x02zC\r"}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.ppd;
      name = name.substr(10, name.find('.') - 10);
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
