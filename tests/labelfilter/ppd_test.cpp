// The generated printer descriptions: the contract labelfilter and the setup utility read,
// and the page-header fields their options set.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "jobsettings.h"

namespace {

std::vector<std::string> PpdFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(LABELFILTER_PPD_DIR, ec)) {
    if (entry.path().extension() == ".ppd") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Ppd {
  explicit Ppd(const std::string& path) : ppd(ppdOpenFile(path.c_str())) {}
  ~Ppd() {
    if (ppd != nullptr) ppdClose(ppd);
  }
  ppd_file_t* ppd;
};

// An enumerated header field read as the number it holds (it may lie outside the enum).
template <typename Enum>
unsigned Raw(const Enum& field) {
  unsigned value;
  memcpy(&value, &field, sizeof value);
  return value;
}

const char* DefaultChoice(ppd_file_t* ppd, const char* keyword) {
  ppd_option_t* option = ppdFindOption(ppd, keyword);
  return option != nullptr ? option->defchoice : nullptr;
}

// The Talk code that the setup utility expects for a language.
std::set<std::string> TalkCodes(int32_t language) {
  switch (language) {
    case kEpl2:
      return {"E", "E1"};
    case kZpl:
      return {"Z"};
    case kIpl:
    case kIntermecDp:
      return {"I"};
    case kSato:
      return {"S"};
    case kEzpl:
    case kEzpl2:
      return {"EZ"};
    case kTspl:
      return {};
    default:
      return {"D"};
  }
}

TEST(Descriptions, EveryLanguageHasOne) {
  std::set<int32_t> languages;
  for (const std::string& file : PpdFiles()) {
    Ppd p(file);
    ASSERT_NE(p.ppd, nullptr) << file;
    ResetJobSettings();
    ModelToLanguage(p.ppd->model_number);
    languages.insert(job.thermalIte);
  }
  EXPECT_EQ(languages, (std::set<int32_t>{kDpl, kEpl2, kZpl, kEzpl, kTec, kEzpl2, kCpcl, kSato,
                                          kIntermecDp, kIpl, kTspl}));
}

TEST(Descriptions, Contract) {
  const std::vector<std::string> files = PpdFiles();
  ASSERT_FALSE(files.empty()) << LABELFILTER_PPD_DIR;
  bool ups = false, fedex = false;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Ppd p(file);
    ASSERT_NE(p.ppd, nullptr);
    const std::string nick = p.ppd->nickname;
    EXPECT_EQ(nick.rfind("Quorvelle ", 0), 0u);
    ASSERT_GT(nick.size(), 21u);
    EXPECT_EQ(nick.substr(nick.size() - 21), ", Quorvelle Label 1.0");
    ups |= nick.find("UPS Driver") != std::string::npos;
    fedex |= nick.find("Fedex Driver") != std::string::npos;

    ASSERT_EQ(p.ppd->num_filters, 1);
    EXPECT_STREQ(p.ppd->filters[0], "application/vnd.cups-raster 0 labelfilter");

    for (const char* keyword : {"ppExtrac", "ppWidth", "ppHeight", "pTMarg", "pLMarg", "barOffset"})
      EXPECT_NE(ppdFindOption(p.ppd, keyword), nullptr) << keyword;

    ResetJobSettings();
    ModelToLanguage(p.ppd->model_number);
    const std::set<std::string> codes = TalkCodes(job.thermalIte);
    const char* talk = DefaultChoice(p.ppd, "Talk");
    if (job.thermalIte == kTspl) {
      EXPECT_EQ(talk, nullptr);
      EXPECT_NE(std::filesystem::path(file).filename().string().find("TSC"), std::string::npos);
    } else {
      ASSERT_NE(talk, nullptr);
      EXPECT_TRUE(codes.count(talk)) << talk;
    }
  }
  EXPECT_TRUE(ups);
  EXPECT_TRUE(fedex);
}

// Options and the page-header fields they must set, as the raster filters of CUPS apply them.
struct OptionCase {
  const char* option;
  const char* choice;
  unsigned cups_page_header_t::*field;
  unsigned expected;
};

TEST(Descriptions, OptionsSetHeaderFields) {
  const OptionCase cases[] = {
      {"Speed", "4", &cups_page_header_t::cupsCompression, 4},
      {"Darkness", "15", &cups_page_header_t::MediaPosition, 15},
      {"PrintMode", "1000", &cups_page_header_t::cupsRowCount, 1000},
      {"Ribbon", "0", &cups_page_header_t::cupsMediaType, 0},
      {"MediaSensing", "3", &cups_page_header_t::MediaWeight, 3},
  };
  for (const std::string& file : PpdFiles()) {
    SCOPED_TRACE(file);
    Ppd p(file);
    ASSERT_NE(p.ppd, nullptr);
    ppdMarkDefaults(p.ppd);
    cups_option_t* options = nullptr;
    int n = 0;
    for (const OptionCase& c : cases) n = cupsAddOption(c.option, c.choice, n, &options);
    n = cupsAddOption("Cutter", "999", n, &options);
    n = cupsAddOption("Gap", "2", n, &options);
    n = cupsAddOption("Rotate", "1", n, &options);
    n = cupsAddOption("Resolution", "300dpi", n, &options);
    n = cupsAddOption("PageSize", "w288h432", n, &options);
    cupsMarkOptions(p.ppd, n, options);
    cups_page_header2_t header;
    ASSERT_EQ(cupsRasterInterpretPPD(&header, p.ppd, n, options, nullptr), 0)
        << cupsRasterErrorString();
    cupsFreeOptions(n, options);
    cups_page_header_t h1;
    memcpy(&h1, &header, sizeof h1);
    for (const OptionCase& c : cases) EXPECT_EQ(h1.*(c.field), c.expected) << c.option;
    EXPECT_EQ(Raw(header.CutMedia), 999u);
    EXPECT_EQ(Raw(header.AdvanceMedia), 2u);
    EXPECT_EQ(Raw(header.Jog), 1u);
    EXPECT_EQ(header.HWResolution[0], 300u);
    EXPECT_EQ(header.cupsBitsPerPixel, 1u);
    EXPECT_EQ(header.cupsWidth, 1200u);
    EXPECT_EQ(header.cupsHeight, 1800u);
  }
}

TEST(Descriptions, BackfeedAndLabelLength) {
  struct Case {
    const char* file;
    const char* option;
    const char* choice;
    unsigned advanceDistance;
    unsigned rowStep;
  };
  const Case cases[] = {
      {"quorvelle-zebra-zpl.ppd", "Backfeed", "2", 2, 0},
      {"quorvelle-zebra-zpl.ppd", "Backfeed", "1000", 1000, 0},
      {"quorvelle-zebra-epl2.ppd", "Backfeed", "1", 1, 0},
      {"quorvelle-zebra-epl2.ppd", "LabelLength", "1016", 0, 1016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.option + "=" + c.choice);
    Ppd p(std::string(LABELFILTER_PPD_DIR) + "/" + c.file);
    ASSERT_NE(p.ppd, nullptr);
    ppdMarkDefaults(p.ppd);
    cups_option_t* options = nullptr;
    const int n = cupsAddOption(c.option, c.choice, 0, &options);
    cupsMarkOptions(p.ppd, n, options);
    cups_page_header2_t header;
    ASSERT_EQ(cupsRasterInterpretPPD(&header, p.ppd, n, options, nullptr), 0);
    cupsFreeOptions(n, options);
    EXPECT_EQ(header.AdvanceDistance, c.advanceDistance);
    EXPECT_EQ(header.cupsRowStep, c.rowStep);
  }
}

}  // namespace
