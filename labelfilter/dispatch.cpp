// Per-language dispatch: the label commands of the page loop switch on job.thermalIte.
#include "labelfilter.h"

// Routes the page loop's label commands to the operation table of the job's language. Each wrapper
// looks the table up again from job.thermalIte, so that setting must hold the language before the
// first call. An unknown language or an empty table entry makes the call do nothing and reports no
// error.
const LanguageOps* LanguageFor(int32_t thermalIte) {
  switch (thermalIte) {
    case kDpl:
      return &kDplOps;
    case kZpl:
      return &kZplOps;
    case kEpl2:
      return &kEpl2Ops;
    case kCpcl:
      return &kCpclOps;
    case kTec:
      return &kTecOps;
    case kSato:
      return &kSatoOps;
    case kIpl:
      return &kIplOps;
    case kEzpl:
      return &kEzplOps;
    case kEzpl2:
      return &kEzpl2Ops;
    case kTspl:
      return &kTsplOps;
    case kIntermecDp:
      return &kIntermecDpOps;
    default:
      // Callers must test for nullptr before using the table, as the wrappers below do.
      return nullptr;
  }
}

void DoGraphics(const cups_page_header_t& header) {
  const LanguageOps* ops = LanguageFor(job.thermalIte);
  if (ops != nullptr && ops->DoGraphics != nullptr) ops->DoGraphics(header);
}

void DoStart(const cups_page_header_t& header, int32_t copies) {
  const LanguageOps* ops = LanguageFor(job.thermalIte);
  // kCpclOps, for one, has no DoStart, so a CPCL job passes through here without output.
  if (ops != nullptr && ops->DoStart != nullptr) ops->DoStart(header, copies);
}

void DoSendGraphic(const cups_page_header_t& header) {
  const LanguageOps* ops = LanguageFor(job.thermalIte);
  if (ops != nullptr && ops->DoSendGraphic != nullptr) ops->DoSendGraphic(header);
}

void DoPrin(const cups_page_header_t& header, int32_t copies) {
  const LanguageOps* ops = LanguageFor(job.thermalIte);
  if (ops != nullptr && ops->DoPrin != nullptr) ops->DoPrin(header, copies);
}
