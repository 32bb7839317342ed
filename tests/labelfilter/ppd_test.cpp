// The generated printer descriptions: the contract labelfilter and the setup utility read,
// and the page-header fields their options set.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <strings.h>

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

// The Talk code that the setup utility expects for a language. TEC and CPCL have none of
// the connection test's codes, so that it sends them nothing.
std::set<std::string> TalkCodes(int32_t language) {
  switch (language) {
    case kTec:
      return {"TEC"};
    case kCpcl:
      return {"CPCL"};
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
    if (job.thermalIte == kTec || job.thermalIte == kCpcl) {
      // The codes of the connection test's table, which compares ignoring case.
      for (const char* tested : {"E", "E1", "Z", "EZ", "D", "I", "S"})
        EXPECT_NE(strcasecmp(talk, tested), 0) << talk;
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
      {"PrintMode", "PrinterDefault", &cups_page_header_t::cupsRowCount, 1000},
      {"Ribbon", "DirectThermal", &cups_page_header_t::cupsMediaType, 0},
      {"MediaSensing", "BlackMark", &cups_page_header_t::MediaWeight, 3},
  };
  for (const std::string& file : PpdFiles()) {
    SCOPED_TRACE(file);
    Ppd p(file);
    ASSERT_NE(p.ppd, nullptr);
    ppdMarkDefaults(p.ppd);
    cups_option_t* options = nullptr;
    int n = 0;
    for (const OptionCase& c : cases) n = cupsAddOption(c.option, c.choice, n, &options);
    n = cupsAddOption("Cutter", "EndOfJob", n, &options);
    n = cupsAddOption("Gap", "2mm", n, &options);
    n = cupsAddOption("Rotate", "True", n, &options);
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
      {"quorvelle-zebra-zpl.ppd", "Backfeed", "Before", 2, 0},
      {"quorvelle-zebra-zpl.ppd", "Backfeed", "PrinterDefault", 1000, 0},
      {"quorvelle-zebra-zpl.ppd", "Backfeed", "Off", 0, 0},
      {"quorvelle-zebra-epl2.ppd", "Backfeed", "After", 1, 0},
      {"quorvelle-zebra-epl2.ppd", "LabelLength", "4in", 0, 1016},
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

// The values that a language's speed and darkness commands take, by its own scale, as the
// filter writes them from the header field (an int32 read of the unsigned field).
struct Scale {
  int low, high;  // both included; low > high: the language takes no such option
};

struct LanguageScales {
  Scale speed, darkness;
};

LanguageScales ScalesOf(int32_t language) {
  constexpr Scale kNone = {1, 0};
  switch (language) {
    case kDpl:  // the speed letter 2 x value + 61, from A (1 in/s) on; heat H00 to H30
      return {{2, 14}, {0, 30}};
    case kEpl2:  // S0 to S6; D0 to D15, where a larger darkness would print as 10
      return {{0, 6}, {0, 15}};
    case kZpl:  // ^PR takes one digit here, 1 to 9; ~SD00 to ~SD30
      return {{1, 9}, {0, 30}};
    case kEzpl:
    case kEzpl2:  // ^S in in/s; ^H0 to ^H19, where a larger darkness would print as 10
      return {{1, 9}, {0, 19}};
    case kTec:  // one digit in the issue command; the fine adjustment +00 to +10
      return {{0, 9}, {0, 10}};
    case kCpcl:  // SPEED 0 to 5; TONE 0 to 200 (written unsigned)
      return {{0, 5}, {0, 200}};
    case kSato:  // CS in in/s; #E1 to #E5
      return {{1, 10}, {1, 5}};
    case kIntermecDp:  // no speed; CONTRAST -10 to +10 per cent
      return {kNone, {-10, 10}};
    case kIpl:  // neither
      return {kNone, kNone};
    case kTspl:  // SPEED in in/s; DENSITY 0 to 15
      return {{1, 6}, {0, 15}};
    default:
      return {kNone, kNone};
  }
}

// Every speed and darkness choice of every description, its default included, sets a value
// that its language's command takes; a language without such a command has no such option.
TEST(Descriptions, SpeedAndDarknessFitTheLanguage) {
  const struct {
    const char* option;
    Scale LanguageScales::*scale;
    unsigned cups_page_header_t::*field;
  } options[] = {
      {"Speed", &LanguageScales::speed, &cups_page_header_t::cupsCompression},
      {"Darkness", &LanguageScales::darkness, &cups_page_header_t::MediaPosition},
  };
  for (const std::string& file : PpdFiles()) {
    Ppd p(file);
    ASSERT_NE(p.ppd, nullptr) << file;
    ResetJobSettings();
    ModelToLanguage(p.ppd->model_number);
    const LanguageScales scales = ScalesOf(job.thermalIte);
    for (const auto& o : options) {
      SCOPED_TRACE(file + " " + o.option);
      const Scale scale = scales.*(o.scale);
      ppd_option_t* option = ppdFindOption(p.ppd, o.option);
      if (scale.low > scale.high) {
        EXPECT_EQ(option, nullptr);
        continue;
      }
      ASSERT_NE(option, nullptr);
      EXPECT_GT(option->num_choices, 1);
      for (int i = 0; i < option->num_choices; ++i) {
        const char* choice = option->choices[i].choice;
        ppdMarkDefaults(p.ppd);
        cups_option_t* marked = nullptr;
        const int n = cupsAddOption(o.option, choice, 0, &marked);
        cupsMarkOptions(p.ppd, n, marked);
        cups_page_header2_t header2;
        ASSERT_EQ(cupsRasterInterpretPPD(&header2, p.ppd, n, marked, nullptr), 0) << choice;
        cupsFreeOptions(n, marked);
        cups_page_header_t header;
        memcpy(&header, &header2, sizeof header);
        const auto value = static_cast<int32_t>(header.*(o.field));
        EXPECT_GE(value, scale.low) << choice;
        EXPECT_LE(value, scale.high) << choice;
      }
    }
  }
}

// Peel-off and a cutter exclude each other; either goes with the other's neutral choice.
TEST(Descriptions, PeelAndCutterConflict) {
  const struct {
    const char* print_mode;
    const char* cutter;
    bool conflict;
  } cases[] = {
      {"Peel", "1", true},        {"Peel", "EndOfJob", true}, {"Peel", "None", false},
      {"Tear", "1", false},       {"Rewind", "5", false},
  };
  for (const std::string& file : PpdFiles()) {
    Ppd p(file);
    ASSERT_NE(p.ppd, nullptr) << file;
    for (const auto& c : cases) {
      ppdMarkDefaults(p.ppd);
      ppdMarkOption(p.ppd, "PrintMode", c.print_mode);
      ppdMarkOption(p.ppd, "Cutter", c.cutter);
      EXPECT_EQ(ppdConflicts(p.ppd) > 0, c.conflict)
          << file << " PrintMode=" << c.print_mode << " Cutter=" << c.cutter;
    }
  }
}

}  // namespace
