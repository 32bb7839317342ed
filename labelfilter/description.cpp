// Printer description options of labelfilter.
#include "description.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Opens the description at path; on failure says why in *reason.
ppd_file_t* OpenDescription(const char* path, std::string* reason) {
  struct stat info;
  if (stat(path, &info) != 0) {
    *reason = strerror(errno);
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    *reason = "it is a folder";
    return nullptr;
  }
  errno = 0;
  ppd_file_t* ppd = ppdOpenFile(path);
  if (ppd == nullptr) {
    int line = 0;
    const ppd_status_t status = ppdLastError(&line);
    if (status == PPD_FILE_OPEN_ERROR && errno != 0)
      *reason = strerror(errno);
    else
      *reason = std::string(ppdErrorString(status)) + " on line " + std::to_string(line);
  }
  return ppd;
}

}  // namespace

bool ReadDescription(const char* ppd_path, const char* options) {
  job.thermalmod = 0;
  // Without a description (a filter run by hand, a queue without one) the job is DPL.
  if (ppd_path == nullptr || *ppd_path == '\0') return true;
  std::string reason;
  ppd_file_t* ppd = OpenDescription(ppd_path, &reason);
  if (ppd == nullptr) {
    // The description names the printer language; guessing one would send the printer
    // commands it does not understand.
    fprintf(stderr,
            "ERROR: Unable to read the printer description %s - %s; the printer language is "
            "unknown, so the job is not printed.\n",
            ppd_path, reason.c_str());
    return false;
  }
  cups_option_t* option_list = nullptr;
  const int num_options = cupsParseOptions(options, 0, &option_list);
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
  cupsFreeOptions(num_options, option_list);
  return true;
}
