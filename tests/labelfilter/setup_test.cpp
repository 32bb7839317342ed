// Job settings, model-number table and the job set-up commands of every language.
#include <gtest/gtest.h>

#include <functional>

#include "filter_harness.h"
#include "jobsettings.h"
#include "labelfilter.h"
#include "pageloop.h"

namespace {

using labeltest::PrinterCapture;

// Checks three stages of a label filter's job set-up: model number to printer language, CUPS page
// header to job settings, and those settings to the command bytes sent to the printer. The stages
// share the global `job`, so each test resets the filter state before it sets its own values. The
// set-up tests bypass the first two stages and write `job` directly, which lets one setting vary
// while the rest keep their reset values. Unless a case changes it, the header describes a 1-bit
// page of 812 x 1218 dots at 203 dpi, which is 4 x 6 inches with 102 bytes per line, and its
// remaining fields are zero.
cups_page_header_t Header(unsigned width = 812, unsigned height = 1218, unsigned res = 203) {
  cups_page_header_t h = {};
  h.cupsWidth = width;
  h.cupsHeight = height;
  h.cupsBytesPerLine = (width + 7) / 8;
  h.HWResolution[0] = res;
  h.HWResolution[1] = res;
  h.cupsBitsPerPixel = 1;
  return h;
}

// One model number with the three job settings it must produce. The field order matters because
// the table fills the struct by position, and the last two fields have the same type, so swapping
// them would still compile.
struct ModelCase {
  int model;
  int32_t language;
  int16_t variant;
  int16_t head;
};

class ModelTable : public testing::TestWithParam<ModelCase> {};

// The reset comes first because `job` outlives a test: a variant or head width left by the
// previous model could otherwise satisfy the checks by accident.
TEST_P(ModelTable, ChoosesLanguage) {
  labeltest::ResetFilterState();
  const ModelCase& c = GetParam();
  ModelToLanguage(c.model);
  EXPECT_EQ(job.thermalIte, c.language);
  EXPECT_EQ(job.thermalmod, c.variant);
  EXPECT_EQ(job.headwidth, c.head);
}

// The rows sit on range edges: 100 and 199 are IPL, 200 is Intermec Direct Protocol, 201 is DPL
// again, 400 and 499 are TSPL. In the 300 range the tens digit is the variant and the last digit
// the head width, so 314 gives variant 1 and head 4, while 300 gives 0 for both. Numbers outside
// the known ones, such as 0, 500 and -76, fall back to DPL; the sign is not dropped, or -76 would
// be ZPL. Without a name generator these tests are numbered by position, so a row inserted in the
// middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Models, ModelTable,
                         testing::Values(ModelCase{4, kEpl2, 0, 4}, ModelCase{46, kEpl2, 1, 4},
                                         ModelCase{47, kEpl2, 2, 4}, ModelCase{76, kZpl, 0, 4},
                                         ModelCase{77, kZpl, 1, 4}, ModelCase{44, kEzpl, 0, 4},
                                         ModelCase{45, kEzpl2, 0, 4}, ModelCase{60, kTec, 0, 4},
                                         ModelCase{61, kTec, 0, 4}, ModelCase{20, kCpcl, 0, 4},
                                         ModelCase{30, kSato, 0, 4}, ModelCase{300, kSato, 0, 0},
                                         ModelCase{314, kSato, 1, 4}, ModelCase{399, kSato, 9, 9},
                                         ModelCase{100, kIpl, 0, 4}, ModelCase{199, kIpl, 0, 4},
                                         ModelCase{200, kIntermecDp, 0, 4},
                                         ModelCase{201, kDpl, 0, 4}, ModelCase{400, kTspl, 0, 4},
                                         ModelCase{499, kTspl, 0, 4}, ModelCase{500, kDpl, 0, 4},
                                         ModelCase{0, kDpl, 0, 4}, ModelCase{-76, kDpl, 0, 4}));

struct HeaderCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique within the table
  // and made of letters, digits and underscores.
  const char* name;
  int model;
  // Edits the default header in place, before the settings are read from it.
  std::function<void(cups_page_header_t&)> header;
  // Holds the expectations of the case. It takes no arguments because the results are in the
  // global `job`.
  std::function<void()> check;
};

class SettingsFromHeader : public testing::TestWithParam<HeaderCase> {};

// The model must be resolved to a language before the header is read, because the same header
// value is treated differently per language: darkness 20 becomes 10 for EPL2, while ZPL keeps even
// 30.
TEST_P(SettingsFromHeader, Table) {
  labeltest::ResetFilterState();
  const HeaderCase& c = GetParam();
  job.ModelNumber = c.model;
  ModelToLanguage(c.model);
  cups_page_header_t h = Header();
  c.header(h);
  JobSettingsFromHeader(h);
  c.check();
}

// Speed 2 becomes 65, the letter A, for DPL, but ZPL keeps speed 4 as a number. A darkness over
// the limit is replaced by 10, not lowered to the limit: EPL2 keeps 15 and EZPL keeps 19, yet 20
// turns into 10 for both. Model 47 ends up rotated even though its header asks for no jog; model
// 76 is rotated by a jog value.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFromHeader,
    testing::Values(
        HeaderCase{"DplSpeedLetter", 1, [](cups_page_header_t& h) { h.cupsCompression = 2; },
                   [] { EXPECT_EQ(job.feed, 65); }},
        HeaderCase{"ZplSpeedAsIs", 76, [](cups_page_header_t& h) { h.cupsCompression = 4; },
                   [] { EXPECT_EQ(job.feed, 4); }},
        HeaderCase{"Epl2DarknessLimit", 4, [](cups_page_header_t& h) { h.MediaPosition = 20; },
                   [] { EXPECT_EQ(job.Temp, 10); }},
        HeaderCase{"Epl2DarknessKept", 4, [](cups_page_header_t& h) { h.MediaPosition = 15; },
                   [] { EXPECT_EQ(job.Temp, 15); }},
        HeaderCase{"EzplKeeps19", 44, [](cups_page_header_t& h) { h.MediaPosition = 19; },
                   [] { EXPECT_EQ(job.Temp, 19); }},
        HeaderCase{"EzplLimit", 45, [](cups_page_header_t& h) { h.MediaPosition = 20; },
                   [] { EXPECT_EQ(job.Temp, 10); }},
        HeaderCase{"ZplNoLimit", 76, [](cups_page_header_t& h) { h.MediaPosition = 30; },
                   [] { EXPECT_EQ(job.Temp, 30); }},
        HeaderCase{"Model47Rotates", 47, [](cups_page_header_t& h) { h.Jog = CUPS_JOG_NONE; },
                   [] { EXPECT_EQ(job.orientat, 1); }},
        HeaderCase{"JogRotates", 76, [](cups_page_header_t& h) { h.Jog = CUPS_JOG_FILE; },
                   [] { EXPECT_EQ(job.orientat, 1); }},
        HeaderCase{"AllFields", 76,
                   [](cups_page_header_t& h) {
                     // The driver's own number travels in a CUPS enum field. C++ does not convert
                     // an integer to an enum implicitly, hence the cast, and 999 must come out
                     // unchanged.
                     h.CutMedia = static_cast<cups_cut_t>(999);
                     h.cupsRowCount = 1000;
                     // Zero is a meaningful value here and has to overwrite the setting, not be
                     // taken for a missing one.
                     h.cupsMediaType = 0;
                     h.MediaWeight = 3;
                     // One header field feeds two settings, the integer `gap` and the
                     // floating-point `gap2`, so both are checked below.
                     h.AdvanceMedia = static_cast<cups_adv_t>(2);
                     h.NumCopies = 7;
                   },
                   [] {
                     EXPECT_EQ(job.CutAction, 999);
                     EXPECT_EQ(job.Peeler, 1000);
                     EXPECT_EQ(job.Thermal, 0);
                     EXPECT_EQ(job.sensor, 3);
                     EXPECT_EQ(job.gap, 2);
                     EXPECT_EQ(job.gap2, 2.0);
                     EXPECT_EQ(job.copies, 7);
                   }}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// One job set-up: the settings and header to start from, and the exact bytes expected.
struct SetupCase {
  const char* name;
  int32_t language;
  // Runs after the language is set and may change both `job` and the header. What it leaves alone
  // keeps the reset value, which is why 18 for darkness and 2 for speed recur in the expected
  // bytes.
  std::function<void(cups_page_header_t&)> prepare;
  // A std::string and not a C string, because the TEC commands contain NUL bytes that would cut a
  // C string short.
  std::string expected;
};

class SetupCommands : public testing::TestWithParam<SetupCase> {};

// Compares the whole output, so an extra, missing or reordered command fails the case as surely as
// a wrong value does.
TEST_P(SetupCommands, WritesExactBytes) {
  labeltest::ResetFilterState();
  const SetupCase& c = GetParam();
  // Set directly and not through a model number, so the variant stays at its reset value and cases
  // that need another one set `thermalmod` themselves.
  job.thermalIte = c.language;
  cups_page_header_t h = Header();
  c.prepare(h);
  // Created before the call whose output it has to collect. That call is written with a leading
  // `::` because testing::Test declares a member named Setup to catch misspellings of SetUp, and
  // inside a test body that member would hide the filter's function.
  PrinterCapture capture;
  ::Setup(h);
  EXPECT_EQ(capture.Take(), c.expected);
}

// For cases that want the reset settings and the default header as they are.
void Nothing(cups_page_header_t&) {}

// The literal is split before the D because a hex escape takes in every hex digit that follows:
// "\x01D" would be a single escape with the value 0x1D. The same split recurs below wherever a
// letter from A to F or a digit follows an escape.
const std::string kDplPlain =
    "\x02n\r\x02M9999\r\x02O0220\r\x02V0\r\x02SG\r\x01"
    "D\r";
// Differs from the plain set-up in two places: V1 replaces V0, and an f295 command appears before
// SG.
const std::string kDplCut =
    "\x02n\r\x02M9999\r\x02O0220\r\x02V1\r\x02"
    "f295\r\x02SG\r\x01"
    "D\r";
// Ends where the Q command goes, since that line depends on the sensor and the page length. The
// backfeed case spells the head out because there JF replaces JB.
const std::string kEplHead = "I8,1,001\r\nJB\r\nWN\r\n";
// Stops short of the final O command, whose letters depend on ribbon, peeler and variant.
const std::string kEplTail = "q812\r\nS2\r\nD18\r\nZT\r\n";
// Holds the default ribbon, speed, darkness and width. Cases that change one of the first three
// write the head out in full.
const std::string kZplHead =
    "^XA\r\n^MTT\r\n^PR2,2,2\r\n^SZ2\r\n~SD18\r\n^JMA\r\n^MCY\r\n^PMN\r\n^PW812\r\n";
// What varies between head and tail is, in this order, the media tracking, the ~JS backfeed
// command and the ^MM print mode.
const std::string kZplTail = "^JZY\r\n^LH0,0\r\n^LRN\r\n^XZ\r\n";
// Two complete SATO blocks, each from STX ESC A to ESC Z ETX, that are sent whatever the settings
// are. Speed, darkness and variant commands follow, each in a block of its own.
const std::string kSatoFixed =
    "\x02\x1b"
    "A\x1b"
    "AX\x1bZ\x03\r\n\x02\x1b"
    "A\x1b"
    "A3H0000V0000\x1bZ\x03\r\n";

INSTANTIATE_TEST_SUITE_P(
    Languages, SetupCommands,
    testing::Values(
        // Datamax DPL
        SetupCase{"DplPlain", kDpl, Nothing, kDplPlain},
        SetupCase{"DplContinuous", kDpl, [](cups_page_header_t&) { job.sensor = 1; },
                  kDplPlain + "\x02"
                              "c0152\r"},
        SetupCase{"DplCutIgnoresSensor4", kDpl,
                  [](cups_page_header_t&) {
                    // Cutting and sensor 4 each call for the f295 command. With both set it must
                    // appear once, so the result equals the set-up for cutting alone.
                    job.CutAction = 2;
                    job.sensor = 4;
                  },
                  kDplCut},
        SetupCase{"DplCutThenSensor", kDpl,
                  [](cups_page_header_t&) {
                    // Cutting does not suppress the other sensor commands: sensor 2 still adds its
                    // own after the common part.
                    job.CutAction = 2;
                    job.sensor = 2;
                  },
                  kDplCut + "\x02r\r"},
        SetupCase{"DplSensor4", kDpl, [](cups_page_header_t&) { job.sensor = 4; },
                  "\x02n\r\x02M9999\r\x02O0220\r\x02V0\r\x02"
                  "f295\r\x02SG\r\x01"
                  "D\r"},
        SetupCase{"DplBlackMark", kDpl, [](cups_page_header_t&) { job.sensor = 3; },
                  kDplPlain + "\x02r\r"},
        // Zebra EPL2
        SetupCase{"Epl2RowStep", kEpl2, [](cups_page_header_t& h) { h.cupsRowStep = 1000; },
                  kEplHead + "Q799,24\r\n" + kEplTail + "O\r\n"},
        SetupCase{"Epl2PageLength", kEpl2, Nothing, kEplHead + "Q1218,24\r\n" + kEplTail + "O\r\n"},
        SetupCase{"Epl2Continuous", kEpl2, [](cups_page_header_t&) { job.sensor = 1; },
                  kEplHead + "Q1,0\r\n" + kEplTail + "O\r\n"},
        SetupCase{"Epl2BlackMark", kEpl2, [](cups_page_header_t&) { job.sensor = 3; },
                  kEplHead + "Q1218,B24+4\r\n" + kEplTail + "O\r\n"},
        SetupCase{"Epl2OtherSensor", kEpl2, [](cups_page_header_t&) { job.sensor = 7; },
                  kEplHead + kEplTail + "O\r\n"},
        SetupCase{"Epl2Window", kEpl2,
                  [](cups_page_header_t& h) {
                    // The window wins over the header's row step. Its size is in hundredths of a
                    // millimetre, so 5080 is 2 inches or 406 dots and 2540 is 1 inch or 203 dots.
                    // Had the row step of 1000 tenths of a millimetre been used, the length would
                    // be 799, as in the first EPL2 case.
                    job.extract = 1;
                    job.gwid = 5080;
                    job.ghei = 2540;
                    h.cupsRowStep = 1000;
                  },
                  kEplHead + "Q203,24\r\nq406\r\nS2\r\nD18\r\nZT\r\nO\r\n"},
        SetupCase{"Epl2Backfeed", kEpl2, [](cups_page_header_t& h) { h.AdvanceDistance = 1; },
                  "I8,1,001\r\nJF\r\nWN\r\nQ1218,24\r\n" + kEplTail + "O\r\n"},
        SetupCase{"Epl2Model47", kEpl2,
                  [](cups_page_header_t&) {
                    // The values that the earlier stages produce for model 47: variant 2 and a
                    // rotated page. Together they add the R0,0 line and turn ZT into ZB.
                    job.thermalmod = 2;
                    job.orientat = 1;
                  },
                  kEplHead + "Q1218,24\r\nR0,0\r\nq812\r\nS2\r\nD18\r\nZB\r\nO\r\n"},
        SetupCase{"Epl2RibbonPeel", kEpl2, [](cups_page_header_t&) { job.Peeler = 1; },
                  kEplHead + "Q1218,24\r\n" + kEplTail + "OP\r\n"},
        SetupCase{"Epl2Model46Ribbon", kEpl2, [](cups_page_header_t&) { job.thermalmod = 1; },
                  kEplHead + "Q1218,24\r\n" + kEplTail + "ON\r\n"},
        SetupCase{"Epl2Model46RibbonPeel", kEpl2,
                  [](cups_page_header_t&) {
                    // Variant 1 marks the peeler the other way round: N is written when it is off
                    // and nothing when it is on. So ribbon with peeler gives a bare O here, where
                    // variant 0 gives OP.
                    job.thermalmod = 1;
                    job.Peeler = 1;
                  },
                  kEplHead + "Q1218,24\r\n" + kEplTail + "O\r\n"},
        SetupCase{"Epl2Direct", kEpl2, [](cups_page_header_t&) { job.Thermal = 0; },
                  kEplHead + "Q1218,24\r\n" + kEplTail + "OD\r\n"},
        SetupCase{"Epl2DirectPeel", kEpl2,
                  [](cups_page_header_t&) {
                    job.Thermal = 0;
                    job.Peeler = 1;
                  },
                  kEplHead + "Q1218,24\r\n" + kEplTail + "OD,P\r\n"},
        SetupCase{"Epl2Model46Direct", kEpl2,
                  [](cups_page_header_t&) {
                    job.Thermal = 0;
                    job.thermalmod = 1;
                  },
                  kEplHead + "Q1218,24\r\n" + kEplTail + "ON,D\r\n"},
        SetupCase{"Epl2Model46DirectPeel", kEpl2,
                  [](cups_page_header_t&) {
                    // The same inversion for direct thermal printing: OD here, where variant 0
                    // gives OD,P and variant 1 without a peeler gives ON,D.
                    job.Thermal = 0;
                    job.thermalmod = 1;
                    job.Peeler = 1;
                  },
                  kEplHead + "Q1218,24\r\n" + kEplTail + "OD\r\n"},
        // Zebra ZPL II
        SetupCase{"ZplDefaults", kZpl, Nothing, kZplHead + "~JSO\r\n^MMT\r\n" + kZplTail},
        SetupCase{"ZplModel77", kZpl, [](cups_page_header_t&) { job.thermalmod = 1; },
                  "\xEF\xBB\xBF" + kZplHead + "~JSO\r\n^MMT\r\n" + kZplTail},
        SetupCase{"ZplPrinterModeNoCut", kZpl,
                  [](cups_page_header_t& h) {
                    // A peeler value of 1000 leaves the print mode to the printer, so no ^MM
                    // command is written. With this header no ~JS command is written either, and
                    // the tail follows the head at once.
                    job.Peeler = 1000;
                    job.CutAction = 0;
                    h.AdvanceDistance = 1000;
                  },
                  kZplHead + kZplTail},
        SetupCase{"ZplPrinterModeCut", kZpl,
                  [](cups_page_header_t& h) {
                    // The value 1000 also overrides the cutter: CutAction 1 alone would give ^MMC.
                    // The backfeed command ends in the digit zero here, not in the letter O of the
                    // default.
                    job.Peeler = 1000;
                    job.CutAction = 1;
                    h.AdvanceDistance = 2;
                  },
                  kZplHead + "~JS0\r\n" + kZplTail},
        SetupCase{"ZplBackfeedN", kZpl, [](cups_page_header_t& h) { h.AdvanceDistance = 1; },
                  kZplHead + "~JSN\r\n^MMT\r\n" + kZplTail},
        SetupCase{"ZplBackfeedNumber", kZpl, [](cups_page_header_t& h) { h.AdvanceDistance = 50; },
                  kZplHead + "~JS50\r\n^MMT\r\n" + kZplTail},
        SetupCase{"ZplPeel", kZpl, [](cups_page_header_t&) { job.Peeler = 1; },
                  kZplHead + "~JSO\r\n^MMP,Y\r\n" + kZplTail},
        SetupCase{"ZplRewind", kZpl, [](cups_page_header_t&) { job.Peeler = 2; },
                  kZplHead + "~JSO\r\n^MMR\r\n" + kZplTail},
        SetupCase{"ZplCutter", kZpl, [](cups_page_header_t&) { job.CutAction = 1; },
                  kZplHead + "~JSO\r\n^MMC\r\n" + kZplTail},
        SetupCase{"ZplCutEveryTwo", kZpl, [](cups_page_header_t&) { job.CutAction = 2; },
                  kZplHead + "~JSO\r\n" + kZplTail},
        SetupCase{"ZplNoRibbonCommand", kZpl, [](cups_page_header_t&) { job.Thermal = 2; },
                  "^XA\r\n^PR2,2,2\r\n^SZ2\r\n~SD18\r\n^JMA\r\n^MCY\r\n^PMN\r\n^PW812\r\n~JSO\r\n^"
                  "MMT\r\n" +
                      kZplTail},
        SetupCase{
            "ZplDirectSpeed4NoSpeed0", kZpl,
            [](cups_page_header_t&) {
              // Three changes to the head at once: direct thermal gives ^MTD, speed 0 drops the
              // ^PR line, and darkness is padded to two digits, so 5 is written as ~SD05.
              job.Thermal = 0;
              job.feed = 0;
              job.Temp = 5;
            },
            "^XA\r\n^MTD\r\n^SZ2\r\n~SD05\r\n^JMA\r\n^MCY\r\n^PMN\r\n^PW812\r\n~JSO\r\n^MMT\r\n" +
                kZplTail},
        SetupCase{"ZplContinuous", kZpl, [](cups_page_header_t&) { job.sensor = 1; },
                  kZplHead + "^LL1218\r\n^MNN\r\n~JSO\r\n^MMT\r\n" + kZplTail},
        SetupCase{"ZplGaps", kZpl, [](cups_page_header_t&) { job.sensor = 2; },
                  kZplHead + "^MNY\r\n~JSO\r\n^MMT\r\n" + kZplTail},
        SetupCase{"ZplMark", kZpl, [](cups_page_header_t&) { job.sensor = 3; },
                  kZplHead + "^MNM\r\n~JSO\r\n^MMT\r\n" + kZplTail},
        // Toshiba TEC
        SetupCase{"TecWindow", kTec,
                  [](cups_page_header_t&) {
                    // The D command is in tenths of a millimetre: the window's 10160 and 10000
                    // hundredths become 1016 and 1000, and the first number is the height plus the
                    // gap, 1000 + 20 = 1020. In the page case below, 1218 rows at 203 dpi are 6
                    // inches or 1524, and a gap of 3 makes 1554. Each command ends with a newline
                    // and a NUL, which is appended separately because a C string literal would
                    // stop there.
                    job.extract = 1;
                    job.gwid = 10160;
                    job.ghei = 10000;
                    job.gap2 = 2;
                  },
                  std::string("\x1b"
                              "D1020,1016,1000\n",
                              17) +
                      std::string(1, '\0') +
                      std::string("\x1b"
                                  "AX;+000,+000,+00\n") +
                      std::string(1, '\0') +
                      "\x1b"
                      "AY;+18,0\n" +
                      std::string(1, '\0') +
                      "\x1b"
                      "C\n" +
                      std::string(1, '\0')},
        SetupCase{"TecPage", kTec, [](cups_page_header_t&) { job.gap2 = 3; },
                  std::string("\x1b"
                              "D1554,1016,1524\n",
                              17) +
                      std::string(1, '\0') +
                      std::string("\x1b"
                                  "AX;+000,+000,+00\n") +
                      std::string(1, '\0') +
                      "\x1b"
                      "AY;+18,0\n" +
                      std::string(1, '\0') +
                      "\x1b"
                      "C\n" +
                      std::string(1, '\0')},
        // Zebra CPCL
        SetupCase{"Cpcl", kCpcl,
                  [](cups_page_header_t& h) {
                    // Only the vertical resolution changes, so the expected 203 and 406 show that
                    // the two are written in the right order. The page length stays 1218, as it is
                    // already in dots.
                    h.HWResolution[1] = 406;
                    job.copies = 2;
                    job.Temp = 12;
                    job.feed = 3;
                  },
                  "! 0 203 406 1218 2\r\nTONE 12\r\nSPEED 3\r\n"},
        // SATO
        SetupCase{"SatoFixedOnly", kSato,
                  [](cups_page_header_t&) {
                    // Zero means that no command is sent, which leaves just the fixed blocks. The
                    // next case keeps the reset values and gets one block for speed and one for
                    // darkness.
                    job.feed = 0;
                    job.Temp = 0;
                  },
                  kSatoFixed},
        SetupCase{"SatoSpeedDarkness", kSato, Nothing,
                  kSatoFixed + "\x02\x1b"
                               "A\r\n\x1b"
                               "CS2\r\n\x1bZ\x03\r\n\x02\x1b"
                               "A\r\n\x1b"
                               "#E18\r\n\x1bZ\x03\r\n"},
        SetupCase{"SatoVariant1", kSato,
                  [](cups_page_header_t&) {
                    job.feed = 0;
                    job.Temp = 0;
                    // Variant 1 adds a CP and a CI block. This case and the next differ in both
                    // sensor and ribbon, and both digits go from 1 to 0, so the pair does not show
                    // which setting drives which command.
                    job.thermalmod = 1;
                    job.sensor = 2;
                  },
                  kSatoFixed + "\x02\x1b"
                               "A\r\n\x1b"
                               "CP1\r\n\x1bZ\x03\r\n\x02\x1b"
                               "A\r\n\x1b"
                               "CI1\r\n\x1bZ\x03\r\n"},
        SetupCase{"SatoVariant1Continuous", kSato,
                  [](cups_page_header_t&) {
                    job.feed = 0;
                    job.Temp = 0;
                    job.thermalmod = 1;
                    job.sensor = 1;
                    job.Thermal = 0;
                  },
                  kSatoFixed + "\x02\x1b"
                               "A\r\n\x1b"
                               "CP0\r\n\x1bZ\x03\r\n\x02\x1b"
                               "A\r\n\x1b"
                               "CI0\r\n\x1bZ\x03\r\n"},
        // Intermec Direct Protocol
        SetupCase{
            "IntermecDp", kIntermecDp, Nothing,
            "'Quorvelle:1.1:DP\r\nINPUT ON\r\nERROR 15,\"FONT NOT FOUND\"\r\nERROR 18,\"DISK "
            "FULL\"\r\nERROR 26,\"PARAMETER TOO LARGE\"\r\nERROR 27,\"PARAMETER TOO "
            "SMALL\"\r\nERROR 37,\"CUTTER DEVICE NOT FOUND\"\r\nERROR 1003,\"FIELD OUT OF "
            "LABEL\"\r\nSETUP \"SERVICE,MEDIA SIZE,XSTART,0\"\r\nSETUP \"SERVICE,PRINT "
            "DEFS,PAPER TYPE,UBI DT 110\"\r\nSETUP \"SERVICE,MEDIA TYPE,LABEL (w "
            "GAPS)\"\r\nSETUP \"DETECTION,FEEDADJ,STARTADJ,-114\"\r\nSETUP "
            "\"DETECTION,FEEDADJ,STOPADJ,0\"\r\nSETUP \"SERVICE,MEDIA SIZE,WIDTH,812\"\r\nSETUP "
            "\"SERVICE,MEDIA SIZE,LENGTH,1218\"\r\nSETUP \"CONTRAST,18\"\r\nSETUP "
            "\"SERVICE,PERFORMANCE,NORMAL\"\r\nLTS& OFF\r\nCUT OFF\r\nCLL\r\n"},
        SetupCase{
            "IntermecDpDirectMarkPeel", kIntermecDp,
            [](cups_page_header_t&) {
              // Together the three settings change four places against the default set-up: paper
              // type, media type, LTS& and CUT. The rest of the text must stay the same, including
              // the width, length and contrast.
              job.Thermal = 0;
              job.sensor = 3;
              job.Peeler = 1;
            },
            "'Quorvelle:1.1:DP\r\nINPUT ON\r\nERROR 15,\"FONT NOT FOUND\"\r\nERROR 18,\"DISK "
            "FULL\"\r\nERROR 26,\"PARAMETER TOO LARGE\"\r\nERROR 27,\"PARAMETER TOO "
            "SMALL\"\r\nERROR 37,\"CUTTER DEVICE NOT FOUND\"\r\nERROR 1003,\"FIELD OUT OF "
            "LABEL\"\r\nSETUP \"SERVICE,MEDIA SIZE,XSTART,0\"\r\nSETUP \"SERVICE,PRINT "
            "DEFS,PAPER TYPE,UBI GP 10\"\r\nSETUP \"SERVICE,MEDIA TYPE,TICKET (w "
            "MARK)\"\r\nSETUP \"DETECTION,FEEDADJ,STARTADJ,-114\"\r\nSETUP "
            "\"DETECTION,FEEDADJ,STOPADJ,0\"\r\nSETUP \"SERVICE,MEDIA SIZE,WIDTH,812\"\r\nSETUP "
            "\"SERVICE,MEDIA SIZE,LENGTH,1218\"\r\nSETUP \"CONTRAST,18\"\r\nSETUP "
            "\"SERVICE,PERFORMANCE,NORMAL\"\r\nLTS& ON\r\nCUT 294 ON\r\nCLL\r\n"},
        // Intermec IPL
        SetupCase{"IplWindow", kIpl,
                  [](cups_page_header_t&) {
                    // A window 10160 hundredths of a millimetre wide is 4 inches, or 812 dots at
                    // 203 dpi. The full page is just as wide, so this case and the next expect
                    // identical bytes.
                    job.extract = 1;
                    job.gwid = 10160;
                  },
                  "\x02R\x03\x02\x1b"
                  "C\x0fW812\x0fh\x0fI5\x03"},
        SetupCase{"IplPage", kIpl, Nothing,
                  "\x02R\x03\x02\x1b"
                  "C\x0fW812\x0fh\x0fI5\x03"},
        // Languages without a job set-up
        SetupCase{"EzplNothing", kEzpl, Nothing, ""},
        SetupCase{"Ezpl2Nothing", kEzpl2, Nothing, ""},
        SetupCase{"TsplNothing", kTspl, Nothing, ""}, SetupCase{"UnknownNothing", 11, Nothing, ""}),
    [](const testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

}  // namespace
