// Printer description options of labelfilter.
#include "description.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdlib>
#include <cstring>

#include "jobsettings.h"

namespace {

// The marked choice of an option, or nullptr when the description has no such option.
const char* Marked(ppd_file_t* ppd, const char* keyword) {
  const ppd_choice_t* choice = ppdFindMarkedChoice(ppd, keyword);
  return choice != nullptr ? choice->choice : nullptr;
}

// A decimal number stored into a 16-bit setting keeps its low 16 bits.
int16_t Decimal(const char* text) {
  return static_cast<int16_t>(static_cast<uint16_t>(strtol(text, nullptr, 10)));
}

// "Centre" means centred (-1); anything else is read as a number.
int16_t MarginChoice(const char* text) {
  return strcmp(text, "Centre") == 0 ? static_cast<int16_t>(-1) : Decimal(text);
}

}  // namespace

void ReadDescription(const char* ppd_path, const char* options) {
  cups_option_t* option_list = nullptr;
  const int num_options = cupsParseOptions(options, 0, &option_list);
  ppd_file_t* ppd = ppd_path != nullptr ? ppdOpenFile(ppd_path) : nullptr;
  job.thermalmod = 0;
  if (ppd != nullptr) {
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, num_options, option_list);
    job.ModelNumber = ppd->model_number;
    ModelToLanguage(job.ModelNumber);

    if (const char* v = Marked(ppd, "ppExtrac")) {
      if (strcmp(v, "On") == 0)
        job.extract = 1;
      else if (strcmp(v, "Off") == 0)
        job.extract = 0;
    }
    if (const char* v = Marked(ppd, "ppWidth")) job.gwid = Decimal(v);
    if (const char* v = Marked(ppd, "ppHeight")) job.ghei = Decimal(v);
    if (const char* v = Marked(ppd, "pTMarg")) job.gtop = MarginChoice(v);
    if (const char* v = Marked(ppd, "pLMarg")) job.gleft = MarginChoice(v);
    if (const char* v = Marked(ppd, "barOffset")) job.baroffset = Decimal(v);
    ppdClose(ppd);
  }
  cupsFreeOptions(num_options, option_list);
}
