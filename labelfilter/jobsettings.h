// Job settings of labelfilter: one record of process-wide values, filled once per job from
// the printer description and the first page header, and read by every printer language.
#pragma once

#include <cstdint>

// Printer language codes held in JobSettings::thermalIte.
enum LanguageCode : int32_t {
  kDpl = 1,         // Datamax DPL
  kEpl2 = 2,        // Zebra EPL2
  kZpl = 3,         // Zebra ZPL II
  kEzpl = 4,        // EZPL (model 44)
  kTec = 5,         // Toshiba TEC
  kEzpl2 = 6,       // EZPL second variant (model 45)
  kCpcl = 7,        // Zebra CPCL
  kSato = 8,        // SATO SBPL
  kIntermecDp = 9,  // Intermec Direct Protocol
  kIpl = 10,        // Intermec IPL
  kTspl = 12,       // TSC TSPL
};

struct JobSettings {
  int32_t thermalIte = kDpl;  // language code
  int16_t thermalmod = 0;     // variant within the language
  int32_t ModelNumber = 0;    // the description's model number
  int16_t headwidth = 4;      // print-head width in inches (SATO)
  int16_t extract = 0;        // 1: print a label window cut out of the page
  int16_t gwid = 0;           // label window width, 1/100 mm
  int16_t ghei = 0;           // label window height, 1/100 mm
  int16_t gtop = 0;           // window top offset, 1/100 mm; -1 centred
  int16_t gleft = 0;          // window left offset, 1/100 mm; -1 centred
  int16_t baroffset = 0;      // offset after the gap (TSPL), mm
  int32_t copies = 1;         // quantity of each label
  int16_t feed = 2;           // print speed (DPL: the speed letter's character code)
  int32_t Temp = 18;          // darkness
  int32_t CutAction = 0;      // 0 no cut; n every n labels; 999 at the end of the job
  int32_t Peeler = 0;         // 0 tear-off, 1 peel-off, 2 rewind, 1000 printer's setting
  int32_t Thermal = 1;        // 1 thermal transfer, 0 direct thermal
  int16_t sensor = 0;         // media sensing
  int16_t gap = 3;            // gap between labels, mm
  double gap2 = 0;            // the same gap as a real number
  int16_t orientat = 0;       // 1: label turned by 180 degrees
  int32_t page = 0;           // current page, from 1
  int32_t lastpage = 0;       // 1 once the look-ahead read found no further page
  int32_t cpage = 0;          // labels ended so far (EPL2 cutting)
};

extern JobSettings job;

// Puts every job setting back to its initial value (a new job; the tests).
void ResetJobSettings();

// Chooses the language from a description's model number: sets thermalIte, thermalmod
// and headwidth.
void ModelToLanguage(int32_t model);

// Converts a length computed in double precision to an integer, truncating toward zero;
// values outside the 32-bit range are clamped and NaN gives 0.
int32_t TruncToInt(double value);
