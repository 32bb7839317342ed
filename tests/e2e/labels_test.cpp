// The print road end to end, for every printer language: a queue with one of the package's
// printer descriptions on a private scheduler, a document printed with lp, CUPS rendering
// raster, labelfilter writing the printer language, the file device receiving it. Also the
// raw road: a file sent with lpr -l reaches the device byte for byte, labelfilter not run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "private_cups.h"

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
    if (DescriptionModels().empty()) GTEST_SKIP() << "printer descriptions not yet generated";
  }

  static std::string Fixture(const std::string& name, const std::string& bytes) {
    const std::string path = *work_ + "/" + name;
    EXPECT_TRUE(WriteFile(path, bytes)) << path;
    return path;
  }

  // Creates (once) a queue for `ppd` on a file device and prints `document` on it with
  // `options`; returns the printer stream, or "" after reporting a failure.
  static std::string PrintThrough(const std::string& queue, const std::string& ppd,
                                  const std::string& document,
                                  const std::vector<std::string>& options) {
    std::string error;
    if (queues_->insert(queue).second && !cups_->CreateQueue(queue, ppd, Device::kFile, &error)) {
      queues_->erase(queue);
      ADD_FAILURE() << error;
      return {};
    }
    cups_->ClearDevice(queue);
    const auto job = cups_->Print(queue, document, options, &error);
    if (!job) {
      ADD_FAILURE() << error;
      return {};
    }
    const JobOutcome outcome = cups_->WaitForJob(*job);
    if (outcome.Describe() != "completed") {
      ADD_FAILURE() << "job " << *job << " " << outcome.Describe() << "\n" << cups_->JobLog(*job);
      return {};
    }
    return cups_->ReadDevice(queue);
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

// Every language: a two-page 4 x 6 inch PDF becomes a job with the language's set-up once
// and two labels, each with its label commands and its image.
TEST_F(LabelsTest, EveryLanguagePrintsEachPageAsOneLabel) {
  const std::string pdf = Fixture("two_pages.pdf", MakeLabelPdf(288, 432, 2));
  for (const Language& lang : Languages()) {
    SCOPED_TRACE(lang.name);
    const std::string ppd = FindDescription(lang.models);
    ASSERT_FALSE(ppd.empty()) << "no description for " << lang.name << " in " << LABEL_PPD_DIR;
    const std::string out = PrintThrough(QueueName(lang.name), ppd, pdf, {"media=w288h432"});
    ASSERT_FALSE(out.empty());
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
