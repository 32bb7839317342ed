// The print road end to end, for every printer language: a queue with one of the package's
// printer descriptions on a private scheduler, a document printed with lp, CUPS rendering
// raster, labelfilter writing the printer language, the file device receiving it. Also the
// raw road: a file sent with lpr -l reaches the device byte for byte, labelfilter not run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "private_cups.h"
#include "rasterwriter.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Model numbers of the descriptions in the build's description folder, by file.
std::map<std::string, int> DescriptionModels() {
  std::map<std::string, int> models;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(LABEL_PPD_DIR, ec)) {
    if (entry.path().extension() != ".ppd") continue;
    std::ifstream in(entry.path());
    std::string line;
    const std::string key = "*cupsModelNumber:";
    while (std::getline(in, line)) {
      if (line.rfind(key, 0) != 0) continue;
      // *cupsModelNumber: 76 (the number may be quoted)
      std::string value = line.substr(key.size());
      value.erase(std::remove_if(value.begin(), value.end(),
                                 [](char c) {
                                   return c == '"' || std::isspace(static_cast<unsigned char>(c));
                                 }),
                  value.end());
      char* end = nullptr;
      const long number = std::strtol(value.c_str(), &end, 10);
      if (!value.empty() && *end == '\0') models[entry.path().string()] = static_cast<int>(number);
      break;
    }
  }
  return models;
}

// Model numbers that choose a language other than DPL.
bool IsDplModel(int model) {
  static const int others[] = {4, 46, 47, 76, 77, 44, 45, 60, 61, 20, 30, 200};
  if (model >= 100 && model <= 199) return false;
  if (model >= 300 && model <= 499) return false;
  return std::find(std::begin(others), std::end(others), model) == std::end(others);
}

// Model numbers from..to, both included.
struct ModelRange {
  int from, to;
};

bool ModelIn(int model, const std::vector<ModelRange>& ranges) {
  if (ranges.empty()) return IsDplModel(model);
  return std::any_of(ranges.begin(), ranges.end(),
                     [model](const ModelRange& r) { return model >= r.from && model <= r.to; });
}

// The first description (in file-name order) of a model in `ranges` ({} for DPL).
std::string FindDescription(const std::vector<ModelRange>& ranges) {
  for (const auto& [path, model] : DescriptionModels()) {
    if (ModelIn(model, ranges)) return path;
  }
  return {};
}

// One choice of a description option whose code sets a page-header field to a number,
// e.g. *Darkness 25/25: "<</MediaPosition 25>>setpagedevice".
struct FieldChoice {
  std::string option, choice;
  int value = 0;
  bool is_default = false;
};

// The choices of `ppd` that set the page-header field `field` ("MediaPosition", ...).
std::vector<FieldChoice> ChoicesSetting(const std::string& ppd, const std::string& field) {
  std::ifstream in(ppd);
  std::string line;
  std::vector<FieldChoice> choices;
  std::map<std::string, std::string> defaults;
  const std::string needle = "/" + field + " ";
  while (std::getline(in, line)) {
    if (line.rfind("*Default", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
        value.pop_back();
      }
      defaults[line.substr(8, colon - 8)] = value;
      continue;
    }
    const size_t at = line.find(needle);
    if (line.empty() || line[0] != '*' || at == std::string::npos) continue;
    // *Option Choice/Text: "code"
    const size_t space = line.find(' ');
    const size_t colon = line.find(':');
    if (space == std::string::npos || colon == std::string::npos || space > colon) continue;
    FieldChoice c;
    c.option = line.substr(1, space - 1);
    c.choice = line.substr(space + 1, colon - space - 1);
    if (const size_t slash = c.choice.find('/'); slash != std::string::npos) c.choice.resize(slash);
    char* end = nullptr;
    const char* number = line.c_str() + at + needle.size();
    c.value = static_cast<int>(std::strtol(number, &end, 10));
    if (end == number) continue;
    choices.push_back(c);
  }
  for (FieldChoice& c : choices) c.is_default = defaults[c.option] == c.choice;
  return choices;
}

// The choices of a plain option (no code), such as ppWidth, and its default.
std::vector<std::string> OptionChoices(const std::string& ppd, const std::string& option) {
  std::ifstream in(ppd);
  std::string line;
  std::vector<std::string> choices;
  const std::string prefix = "*" + option + " ";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string choice = line.substr(prefix.size());
    choice.resize(std::min(choice.find(':'), choice.find('/')));
    choices.push_back(choice);
  }
  return choices;
}

std::string Format(const char* format, int value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value, value, value);
  return text;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

const std::string STX = "\x02", ETX = "\x03", ESC = "\x1b", SI = "\x0f", RS = "\x1e", ETB = "\x17",
                  NUL = std::string(1, '\0');

// What a job of one language looks like on the printer line.
struct Language {
  const char* name;
  std::vector<ModelRange> models;     // descriptions of these model numbers; {} for DPL
  std::string starts_with;            // the job set-up's first bytes
  std::vector<std::string> once;      // set-up commands, once per job
  std::vector<std::string> per_page;  // label commands and image headers, once per label
};

const std::vector<Language>& Languages() {
  static const std::vector<Language> table = {
      {"DPL",
       {},
       STX + "n\r" + STX + "M9999\r" + STX + "O0220\r" + STX + "V",
       {STX + "SG\r\x01" + "D\r"},
       {STX + "ICPgfx1\r" + Bytes({0x0a, 5, 1, 1}), "\r" + STX + "L\rH",
        "1Y11000"
        "0000"
        "0000"
        "gfx1\r",
        STX + "xCGgfx1\r" + STX + "zC\r"}},
      {"EPL2",
       {{4, 4}, {46, 47}},
       "I8,1,001\r\n",
       {"\r\nWN\r\n", "\r\nZ"},
       {"\nN\r\nGW0,", "\r\nP1\r\n\r\n"}},
      {"ZPL II",
       {{76, 77}},
       "",
       {"^XA\r\n^MT", "^SZ2\r\n~SD", "^JMA\r\n^MCY\r\n^PMN\r\n^PW",
        "^JZY\r\n^LH0,0\r\n^LRN\r\n^XZ\r\n"},
       {"~DGR:GFX1.GRF,", "^XA\r\n^FO0,0\r\n^XGR:GFX1.GRF,1,1\r\n^FS\r\n",
        "^XZ\r\n^XA\r\n^IDR:GFX1.GRF\r\n^XZ\r\n"}},
      {"EZPL (model 44)", {{44, 44}}, "", {}, {"^W", "\r^L\rQ", "\rE\r"}},
      {"Toshiba TEC",
       {{60, 61}},
       ESC + "D",
       {ESC + "AX;+000,+000,+00\n" + NUL, ESC + "C\n" + NUL},
       {ESC + "SG;0000,0000,", ESC + "XS;I,0001,"}},
      {"EZPL (model 45)", {{45, 45}}, "", {}, {"^W", "^Q\r~G\rG", "\r@\r"}},
      {"CPCL",
       {{20, 20}},
       "! 0 ",
       {"\r\nTONE ", "\r\nSPEED "},
       {"PCX 0 0\r\n" + Bytes({0x0a, 5, 1, 1}), "FORM\r\nPRINT\r\n"}},
      {"SATO",
       {{30, 30}, {300, 399}},
       STX + ESC + "A" + ESC + "AX" + ESC + "Z" + ETX + "\r\n",
       {STX + ESC + "A" + ESC + "A3H0000V0000" + ESC + "Z" + ETX + "\r\n"},
       {STX + ESC + "A" + ESC + "H", ESC + "Q1\r\n"}},
      {"Intermec Direct Protocol",
       {{200, 200}},
       "'Quorvelle:1.1:DP\r\nINPUT ON\r\n",
       {"SETUP \"SERVICE,MEDIA SIZE,WIDTH,", "CLL\r\n"},
       {"IMAGE LOAD \"PGFX000.PCX\",", "PP2,3:PM\"PGFX000.PCX\"\r\n", "LAYOUT RUN \"\"\r\nPF\r\n",
        "REMOVE IMAGE \"PGFX000.PCX\"\r\n"}},
      {"Intermec IPL",
       {{100, 199}},
       STX + "R" + ETX + STX + ESC + "C" + SI + "W",
       {SI + "h" + SI + "I5" + ETX},
       {STX + ESC + "P" + ETX + STX + "F*" + ETX + STX + "D0" + ETX, STX + ESC + "E*,1\x18" + ETX,
        STX + RS + "1" + ETB + ETX}},
      {"TSPL",
       {{400, 499}},
       "",
       {},
       {"SIZE ", "\r\nSPEED ", "SET TEAR ON\r\nCLS\r\n", "PRINT 1,1\r\n"}},
  };
  return table;
}

class LabelsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new std::string(fs::temp_directory_path().string() + "/e2e-labels-" +
                            std::to_string(getpid()));
    fs::create_directories(*work_);
    cups_ = new PrivateCups();
    PrivateCups::Options options;
    options.filters.push_back(LABELFILTER_PATH);
    options.ppd_dir = LABEL_PPD_DIR;
    cups_->Start(options, start_error_);
  }

  static void TearDownTestSuite() {
    delete cups_;
    cups_ = nullptr;
    std::error_code ec;
    fs::remove_all(*work_, ec);
    delete work_;
  }

  void SetUp() override {
    if (!cups_ || !cups_->running()) FAIL() << "no private scheduler: " << *start_error_;
    ASSERT_FALSE(DescriptionModels().empty()) << "no printer descriptions in " << LABEL_PPD_DIR;
  }

  static std::string Fixture(const std::string& name, const std::string& bytes) {
    const std::string path = *work_ + "/" + name;
    EXPECT_TRUE(WriteFile(path, bytes)) << path;
    return path;
  }

  // A job handed to the scheduler; queues print in parallel, so tests submit all their
  // jobs first and collect them afterwards.
  struct Submitted {
    std::string queue;
    int job = 0;
  };

  // Creates (once) queue `queue` for `ppd` on a file device and prints `document` on it
  // with `options`; nullopt after reporting a failure.
  static std::optional<Submitted> Submit(const std::string& queue, const std::string& ppd,
                                         const std::string& document,
                                         const std::vector<std::string>& options) {
    std::string error;
    if (queues_->insert(queue).second && !cups_->CreateQueue(queue, ppd, Device::kFile, &error)) {
      queues_->erase(queue);
      ADD_FAILURE() << error;
      return std::nullopt;
    }
    cups_->ClearDevice(queue);
    const auto job = cups_->Print(queue, document, options, &error);
    if (!job) {
      ADD_FAILURE() << error;
      return std::nullopt;
    }
    return Submitted{queue, *job};
  }

  // Waits for a submitted job and returns the printer stream, or "" after reporting a
  // failure.
  static std::string Collect(const std::optional<Submitted>& submitted) {
    if (!submitted) return {};
    const JobOutcome outcome = cups_->WaitForJob(submitted->job);
    if (outcome.Describe() != "completed") {
      ADD_FAILURE() << "job " << submitted->job << " " << outcome.Describe() << "\n"
                    << cups_->JobLog(submitted->job);
      return {};
    }
    return cups_->ReadDevice(submitted->queue);
  }

  static inline PrivateCups* cups_ = nullptr;
  static inline std::string* work_ = nullptr;
  static inline std::string* start_error_ = new std::string;
  static inline std::set<std::string>* queues_ = new std::set<std::string>;
};

std::string QueueName(const std::string& language) {
  std::string name;
  for (char c : language) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The language of a model number, from the table.
const Language* LanguageOf(int model);

// Every description, and so every language: a two-page 4 x 6 inch PDF becomes a job with
// the language's set-up once and two labels, each with its label commands and its image.
TEST_F(LabelsTest, EveryDescriptionPrintsEachPageAsOneLabel) {
  const std::string pdf = Fixture("two_pages.pdf", MakeLabelPdf(288, 432, 2));
  struct Job {
    std::string ppd;
    const Language* lang;
    std::optional<Submitted> submitted;
  };
  std::vector<Job> jobs;
  std::set<std::string> languages_seen;
  for (const auto& [ppd, model] : DescriptionModels()) {
    const Language* lang = LanguageOf(model);
    languages_seen.insert(lang->name);
    const std::string queue = QueueName(fs::path(ppd).stem().string());
    jobs.push_back({ppd, lang, Submit(queue, ppd, pdf, {"media=w288h432"})});
  }
  for (const Language& lang : Languages()) {
    EXPECT_EQ(languages_seen.count(lang.name), 1u) << "no description for " << lang.name;
  }
  for (const Job& job : jobs) {
    const Language& lang = *job.lang;
    SCOPED_TRACE(fs::path(job.ppd).filename().string() + " (" + lang.name + ")");
    const std::string out = Collect(job.submitted);
    if (out.empty()) continue;
    if (!lang.starts_with.empty()) {
      EXPECT_EQ(out.rfind(lang.starts_with, 0), 0u)
          << "expected start " << Escape(lang.starts_with) << "\ngot " << Escape(out, 200);
    }
    for (const std::string& s : lang.once) {
      EXPECT_EQ(CountOf(out, s), 1u) << Escape(s) << " in " << Escape(out, 600);
    }
    for (const std::string& s : lang.per_page) {
      EXPECT_EQ(CountOf(out, s), 2u) << Escape(s) << " in " << Escape(out, 600);
    }
  }
}

// Images print as well as PDF documents: CUPS renders a PBM picture to raster and every
// language gets one label of it.
TEST_F(LabelsTest, ImagesPrintAsOneLabel) {
  const std::string pbm = Fixture("label.pbm", MakeLabelPbm(812, 1218));
  std::vector<std::optional<Submitted>> jobs;
  for (const Language& lang : Languages()) {
    const std::string ppd = FindDescription(lang.models);
    EXPECT_FALSE(ppd.empty()) << "no description for " << lang.name;
    jobs.push_back(ppd.empty() ? std::nullopt
                               : Submit(QueueName(lang.name) + "_image", ppd, pbm,
                                        {"media=w288h432", "fit-to-page"}));
  }
  for (size_t i = 0; i < Languages().size(); ++i) {
    const Language& lang = Languages()[i];
    SCOPED_TRACE(lang.name);
    const std::string out = Collect(jobs[i]);
    if (out.empty()) continue;
    for (const std::string& s : lang.per_page) {
      EXPECT_EQ(CountOf(out, s), 1u) << Escape(s) << " in " << Escape(out, 600);
    }
  }
}

// A job option that sets one page-header field shows in the language's commands.
struct FieldCase {
  const char* language;  // a name of the language table
  const char* field;     // page-header field set by the option's code
  std::string (*expected)(int value);
};

const FieldCase kFieldCases[] = {
    // Darkness (MediaPosition) and speed (cupsCompression) of every language that has them.
    {"DPL", "MediaPosition", [](int v) { return "\r" + STX + "L\r" + Format("H%02d\r", v); }},
    {"DPL", "cupsCompression",
     [](int v) {
       const char speed = static_cast<char>(static_cast<int16_t>(2 * v + 61));
       return std::string("\rP") + speed + "\rpE\rS" + speed + "\r";
     }},
    {"DPL", "CutMedia", [](int v) { return Format(":%04d\rA2\r", v); }},
    {"EPL2", "MediaPosition", [](int v) { return Format("\r\nD%d\r\n", v > 15 ? 10 : v); }},
    {"EPL2", "cupsCompression", [](int v) { return Format("\r\nS%d\r\n", v); }},
    {"ZPL II", "MediaPosition", [](int v) { return Format("~SD%02d\r\n", v); }},
    {"ZPL II", "cupsCompression",
     [](int v) {
       const char c = static_cast<char>(48 + v);
       return std::string("^PR") + c + "," + c + "," + c + "\r\n";
     }},
    {"ZPL II", "CutMedia",
     [](int v) { return v == 999 ? std::string("^PQ1\r\n") : Format("^PQ1,%d,1,Y\r\n", v); }},
    {"EZPL (model 44)", "MediaPosition", [](int v) { return Format("\r^H%d\r", v > 19 ? 10 : v); }},
    {"EZPL (model 44)", "cupsCompression", [](int v) { return Format("\r^S%d\r", v); }},
    {"Toshiba TEC", "MediaPosition", [](int v) { return ESC + Format("AY;+%02d,0\n", v) + NUL; }},
    {"EZPL (model 45)", "MediaPosition", [](int v) { return Format("\r^H%d\r", v > 19 ? 10 : v); }},
    {"EZPL (model 45)", "cupsCompression", [](int v) { return Format("\r^S%d\r", v); }},
    {"CPCL", "MediaPosition", [](int v) { return Format("\r\nTONE %d\r\n", v); }},
    {"CPCL", "cupsCompression", [](int v) { return Format("\r\nSPEED %d\r\n", v); }},
    {"SATO", "MediaPosition", [](int v) { return ESC + Format("#E%d\r\n", v); }},
    {"SATO", "cupsCompression", [](int v) { return ESC + Format("CS%d\r\n", v); }},
    {"SATO", "CutMedia", [](int v) { return ESC + Format("~%04d\r\n", v); }},
    {"EPL2", "CutMedia", [](int) { return std::string("\r\nC\r\n\r\n"); }},
    {"Toshiba TEC", "CutMedia", [](int) { return ESC + "IB\n" + NUL; }},
    {"CPCL", "CutMedia", [](int) { return std::string("\r\nCUT\r\nFORM\r\nPRINT\r\n"); }},
    {"Intermec Direct Protocol", "MediaPosition",
     [](int v) { return Format("SETUP \"CONTRAST,%d\"\r\n", v); }},
    {"TSPL", "MediaPosition", [](int v) { return Format("\r\nDENSITY %d\r\n", v); }},
    {"TSPL", "cupsCompression", [](int v) { return Format("\r\nSPEED %d\r\n", v); }},
};

const Language* LanguageOf(int model) {
  for (const Language& lang : Languages()) {
    if (!lang.models.empty() && ModelIn(model, lang.models)) return &lang;
  }
  return &Languages().front();  // DPL: every other model number
}

const Language* FindLanguage(const std::string& name) {
  for (const Language& lang : Languages()) {
    if (name == lang.name) return &lang;
  }
  return nullptr;
}

// Every choice that sets the field, other than the default, is printed once and must show.
TEST_F(LabelsTest, JobOptionsReachThePrinterCommands) {
  const std::string pdf = Fixture("one_page.pdf", MakeLabelPdf(288, 432, 1));
  struct Job {
    std::string what, expected, queue, ppd, option;
    std::optional<Submitted> submitted;
  };
  std::vector<Job> jobs;
  for (const FieldCase& c : kFieldCases) {
    const std::string what = std::string(c.language) + " " + c.field;
    const Language* lang = FindLanguage(c.language);
    if (lang == nullptr) {
      ADD_FAILURE() << what << ": no such language in the table";
      continue;
    }
    const std::string ppd = FindDescription(lang->models);
    if (ppd.empty()) {
      ADD_FAILURE() << what << ": no description";
      continue;
    }
    std::vector<FieldChoice> choices = ChoicesSetting(ppd, c.field);
    // Choices that zero the setting switch its command off in some languages (speed 0,
    // darkness 0, no cut); the cases check the commands that carry a value.
    choices.erase(std::remove_if(choices.begin(), choices.end(),
                                 [](const FieldChoice& f) { return f.is_default || f.value <= 0; }),
                  choices.end());
    if (choices.empty()) {
      ADD_FAILURE() << what << ": " << ppd << " has no choice that sets " << c.field;
      continue;
    }
    // The smallest and the largest of them, each on a queue of its own.
    const FieldChoice* picks[] = {&choices.front(), &choices.back()};
    for (size_t i = 0; i < (choices.size() > 1 ? 2u : 1u); ++i) {
      const FieldChoice& f = *picks[i];
      jobs.push_back({what + " " + f.option + "=" + f.choice, c.expected(f.value),
                      QueueName(what) + "_" + std::to_string(i), ppd, f.option + "=" + f.choice,
                      std::nullopt});
    }
  }
  // A few jobs at a time, so that a loaded machine is not flooded with renderers.
  const size_t kAtOnce = 8;
  for (size_t first = 0; first < jobs.size(); first += kAtOnce) {
    const size_t last = std::min(jobs.size(), first + kAtOnce);
    for (size_t i = first; i < last; ++i) {
      jobs[i].submitted =
          Submit(jobs[i].queue, jobs[i].ppd, pdf, {"media=w288h432", jobs[i].option});
    }
    for (size_t i = first; i < last; ++i) {
      SCOPED_TRACE(jobs[i].what);
      const std::string out = Collect(jobs[i].submitted);
      if (out.empty()) continue;
      EXPECT_NE(out.find(jobs[i].expected), std::string::npos)
          << "expected " << Escape(jobs[i].expected) << "\nin " << Escape(out, 700);
    }
  }
}

// The number of copies reaches the printer as the label quantity (the descriptions leave
// copies to the printer), in every language.
struct CopiesCase {
  const char* language;
  std::string expected;  // for three copies
};

const CopiesCase kCopiesCases[] = {
    {"DPL", "\rQ0003\rE\r"},
    {"EPL2", "\r\nP3\r\n\r\n"},
    {"ZPL II", "^PQ3\r\n^XZ\r\n"},
    {"EZPL (model 44)", "\r^P3\r"},
    {"Toshiba TEC", ESC + "XS;I,0003,"},
    {"EZPL (model 45)", "\r^P3\r"},
    {"CPCL", " 3\r\nTONE "},  // the last number of the "! 0" line
    {"SATO", ESC + "Q3\r\n"},
    {"Intermec Direct Protocol", "LAYOUT RUN \"\"\r\nPF 3\r\n"},
    {"Intermec IPL", STX + RS + "3" + ETB + ETX},
    {"TSPL", "PRINT 3,1\r\n"},
};

TEST_F(LabelsTest, CopiesBecomeTheLabelQuantity) {
  const std::string pdf = Fixture("copies.pdf", MakeLabelPdf(288, 432, 1));
  std::vector<std::optional<Submitted>> jobs;
  for (const CopiesCase& c : kCopiesCases) {
    const Language* lang = FindLanguage(c.language);
    const std::string ppd = lang ? FindDescription(lang->models) : std::string();
    EXPECT_FALSE(ppd.empty()) << "no description for " << c.language;
    jobs.push_back(ppd.empty() ? std::nullopt
                               : Submit(QueueName(c.language) + "_copies", ppd, pdf,
                                        {"media=w288h432", "copies=3"}));
  }
  for (size_t i = 0; i < std::size(kCopiesCases); ++i) {
    const CopiesCase& c = kCopiesCases[i];
    SCOPED_TRACE(c.language);
    const std::string out = Collect(jobs[i]);
    if (out.empty()) continue;
    EXPECT_NE(out.find(c.expected), std::string::npos)
        << "expected " << Escape(c.expected) << "\nin " << Escape(out, 600);
    // One label with a quantity, not three labels.
    EXPECT_EQ(CountOf(out, c.expected), 1u) << Escape(out, 600);
  }
}

// The default resolution of a description in dots per inch (its *DefaultResolution).
int DefaultResolution(const std::string& ppd) {
  std::ifstream in(ppd);
  std::string line;
  const std::string key = "*DefaultResolution:";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atoi(line.c_str() + key.size());
  }
  return 0;
}

std::string Le16(int value) {
  return Bytes({value & 0xff, (value >> 8) & 0xff});
}

// The label window: with ppExtrac On, the image is the ppWidth x ppHeight window of the
// page (offsets 0), W x H dots; each language announces that size in its own commands.
struct WindowCase {
  const char* language;
  std::vector<std::string> (*expected)(int w, int h, int gwid, int ghei);
};

const WindowCase kWindowCases[] = {
    {"ZPL II",
     [](int w, int h, int, int) {
       return std::vector<std::string>{"^PW" + std::to_string(w) + "\r\n",
                                       "~DGR:GFX1.GRF," + std::to_string((h - 2) * (w / 8 - 1)) +
                                           "," + std::to_string(w / 8 - 1) + ","};
     }},
    {"DPL",
     [](int w, int h, int, int) {
       // The PCX header: Xmin 0, Ymin 0, Xmax, Ymax.
       return std::vector<std::string>{STX + "ICPgfx1\r" + Bytes({0x0a, 5, 1, 1, 0, 0, 0, 0}) +
                                       Le16(w / 8 * 8 - 1) + Le16(h - 1)};
     }},
    {"EPL2",
     [](int w, int h, int, int) {
       // The first GW block: x 0, y (0, or 24 on model 47), bytes per row, rows.
       return std::vector<std::string>{
           "\r\nq" + std::to_string(w) + "\r\n",
           "," + std::to_string(w / 8 - 1) + "," + std::to_string(std::min(56, h - 2)) + ","};
     }},
    {"TSPL",
     [](int, int, int gwid, int ghei) {
       char size[64];
       std::snprintf(size, sizeof size, "SIZE %1.2f, %1.2f\r\n", gwid / 2540.0, ghei / 2540.0);
       return std::vector<std::string>{size};
     }},
};

TEST_F(LabelsTest, LabelWindowSetsTheImageSize) {
  const std::string pdf = Fixture("window.pdf", MakeLabelPdf(288, 432, 1));
  struct Job {
    std::string what;
    std::vector<std::string> expected;
    std::optional<Submitted> submitted;
  };
  std::vector<Job> jobs;
  for (const WindowCase& c : kWindowCases) {
    const Language* lang = FindLanguage(c.language);
    ASSERT_NE(lang, nullptr) << c.language;
    const std::string ppd = FindDescription(lang->models);
    if (ppd.empty()) {
      ADD_FAILURE() << "no description for " << c.language;
      continue;
    }
    const std::vector<std::string> widths = OptionChoices(ppd, "ppWidth");
    const std::vector<std::string> heights = OptionChoices(ppd, "ppHeight");
    const int dpi = DefaultResolution(ppd);
    if (OptionChoices(ppd, "ppExtrac").empty() || widths.empty() || heights.empty() || dpi <= 0) {
      ADD_FAILURE() << ppd << " has no label window options or no default resolution";
      continue;
    }
    // The smallest and the largest windows that fit the 4 x 6 inch page.
    int n = 0;
    for (const std::string& w : {widths.front(), widths.back()}) {
      for (const std::string& h : {heights.front(), heights.back()}) {
        const int gwid = std::atoi(w.c_str()), ghei = std::atoi(h.c_str());
        if (gwid <= 0 || ghei <= 0 || gwid > 10160 || ghei > 15240) continue;
        const int wd = static_cast<int>(gwid / 2540.0 * dpi);
        const int hd = static_cast<int>(ghei / 2540.0 * dpi);
        jobs.push_back({std::string(c.language) + " ppWidth=" + w + " ppHeight=" + h,
                        c.expected(wd, hd, gwid, ghei),
                        Submit(QueueName(c.language) + "_window_" + std::to_string(n++), ppd, pdf,
                               {"media=w288h432", "ppExtrac=On", "ppWidth=" + w, "ppHeight=" + h,
                                "pTMarg=0", "pLMarg=0"})});
      }
    }
  }
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.what);
    const std::string out = Collect(job.submitted);
    if (out.empty()) continue;
    for (const std::string& want : job.expected) {
      EXPECT_NE(out.find(want), std::string::npos)
          << "expected " << Escape(want) << "\nin " << Escape(out, 600);
    }
  }
}

// A page that labelfilter refuses stops the job: the scheduler stops it and does not count
// that page. A job whose first page is refused reaches the printer as nothing at all (neither
// the job set-up nor, in EPL2 with the cutter on, the cut that ends a job); one whose second
// page is refused, as its first label (as that label prints alone, up to what a language
// sends after a job's last label only), counted once. The jobs are CUPS raster, which the
// scheduler hands to labelfilter as it is.
TEST_F(LabelsTest, RefusedPagesAreNeitherSentNorCounted) {
  rasterwriter::Page label;  // 4 x 6 inches at 203 dpi, with the cutter on
  label.pattern = rasterwriter::Pattern::kBox;
  label.cutMedia = 1;
  rasterwriter::Page grey = label;  // eight bits per dot: refused in every language
  grey.bitsPerColor = grey.bitsPerPixel = 8;
  rasterwriter::Page two_rows = label;  // too short for an EPL2 image
  two_rows.height = 2;

  struct Case {
    std::string what;
    std::vector<rasterwriter::Page> pages;
    int printed;  // labels before the refused page (0 or 1), or -1 when none is refused
  };
  struct Job {
    const Language* lang;
    std::string what;
    int printed;
    std::optional<Submitted> submitted;
  };
  std::vector<std::vector<Job>> languages;  // the label alone first, then the refused jobs
  for (const Language& lang : Languages()) {
    const std::string ppd = FindDescription(lang.models);
    if (ppd.empty()) {
      ADD_FAILURE() << "no description for " << lang.name;
      continue;
    }
    std::vector<Case> cases = {
        {"label", {label}, -1}, {"grey page", {grey}, 0}, {"label, grey page", {label, grey}, 1}};
    if (std::string(lang.name) == "EPL2") {
      cases.push_back({"two-row page", {two_rows}, 0});
      cases.push_back({"label, two-row page", {label, two_rows}, 1});
    }
    std::vector<Job>& jobs = languages.emplace_back();
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::string queue = QueueName(lang.name) + "_refused_" + std::to_string(i);
      const std::string raster = Fixture(queue + ".ras", rasterwriter::Write(cases[i].pages));
      jobs.push_back({&lang, std::string(lang.name) + ": " + cases[i].what, cases[i].printed,
                      Submit(queue, ppd, raster, {})});
    }
  }
  for (const std::vector<Job>& jobs : languages) {
    std::string label_alone;
    for (const Job& job : jobs) {
      SCOPED_TRACE(job.what);
      if (!job.submitted) continue;
      const JobOutcome outcome =
          cups_->WaitForJob(job.submitted->job, std::chrono::seconds(180), true);
      const std::string out = cups_->ReadDevice(job.submitted->queue);
      const std::optional<int> counted = cups_->JobImpressions(job.submitted->job);
      const std::string log = cups_->JobLog(job.submitted->job);
      if (job.printed < 0) {
        ASSERT_EQ(outcome.Describe(), "completed") << log;
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(counted, 1) << log;
        label_alone = out;
        continue;
      }
      EXPECT_EQ(outcome.Describe(), "stopped") << log;
      EXPECT_EQ(counted, job.printed) << log;
      if (job.printed == 0) {
        EXPECT_TRUE(out.empty()) << Escape(out, 600);
        continue;
      }
      EXPECT_TRUE(!out.empty() && label_alone.rfind(out, 0) == 0) << Escape(out, 600);
      for (const std::string& s : job.lang->per_page) {
        EXPECT_EQ(CountOf(out, s), 1u) << Escape(s) << " in " << Escape(out, 600);
      }
    }
  }
}

// The raw road: lpr -l on a queue with one of our descriptions carries the file unchanged.
TEST_F(LabelsTest, RawJobsReachTheDeviceUnchanged) {
  const std::string ppd = FindDescription({{76, 77}});
  ASSERT_FALSE(ppd.empty()) << "no ZPL II description in " << LABEL_PPD_DIR;
  std::string error;
  ASSERT_TRUE(cups_->CreateQueue("raw_road", ppd, Device::kCapture, &error)) << error;
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  const Case cases[] = {
      {"zpl.txt", "^XA\r\n^FO50,50^A0N,40,40^FDTest print^FS\r\n^XZ\r\n"},
      {"epl.txt", "N\r\nA50,50,0,3,1,1,N,\"Test print\"\r\nP1\r\n"},
      {"binary.bin", all_bytes + all_bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto job = cups_->PrintRaw("raw_road", Fixture(c.name, c.bytes), &error);
    ASSERT_TRUE(job) << error;
    const JobOutcome outcome = cups_->WaitForJob(*job);
    ASSERT_EQ(outcome.Describe(), "completed") << cups_->JobLog(*job);
    EXPECT_EQ(cups_->ReadDevice("raw_road"), c.bytes);
    EXPECT_EQ(cups_->JobLog(*job).find("labelfilter"), std::string::npos) << cups_->JobLog(*job);
  }
}

}  // namespace
}  // namespace e2e
