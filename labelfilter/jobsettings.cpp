// Job settings and the model-number table of labelfilter.
#include "jobsettings.h"

#include <cmath>
#include <limits>

// Holds the settings record shared by the whole filter and maps a model number to a printer
// language in it. ModelToLanguage writes only the fields its branch names; the others keep their
// earlier values until ResetJobSettings runs.
JobSettings job;

void ResetJobSettings() {
  job = JobSettings{};
}

void ModelToLanguage(int32_t model) {
  if (model >= 400 && model <= 499) {
    job.thermalIte = kTspl;
  } else if (model >= 300 && model <= 399) {
    job.thermalIte = kSato;
    // Model 384 gives head width 4 from its last digit and variant 8 from its middle one.
    job.headwidth = static_cast<int16_t>(model % 10);
    job.thermalmod = static_cast<int16_t>((model / 10) % 10);
  } else if (model >= 100 && model <= 199) {
    job.thermalIte = kIpl;
  } else {
    switch (model) {
      case 4:
      case 46:
      case 47:
        job.thermalIte = kEpl2;
        job.thermalmod = model == 4 ? 0 : (model == 46 ? 1 : 2);
        break;
      case 76:
      case 77:
        job.thermalIte = kZpl;
        job.thermalmod = model == 77 ? 1 : 0;
        break;
      case 44:
        job.thermalIte = kEzpl;
        job.thermalmod = 0;
        break;
      case 45:
        job.thermalIte = kEzpl2;
        job.thermalmod = 0;
        break;
      case 60:
      case 61:
        job.thermalIte = kTec;
        break;
      case 20:
        job.thermalIte = kCpcl;
        job.thermalmod = 0;
        break;
      case 30:
        job.thermalIte = kSato;
        job.thermalmod = 0;
        break;
      case 200:
        job.thermalIte = kIntermecDp;
        job.thermalmod = 0;
        break;
      // Unlisted numbers, such as 0 or 250, become DPL with thermalmod left as it was.
      default:
        job.thermalIte = kDpl;
        break;
    }
  }
}

int32_t TruncToInt(double value) {
  // NaN would fail both comparisons below and reach the cast, which is undefined for NaN and
  // out-of-range values.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
