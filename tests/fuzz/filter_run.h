// Runs labelfilter's own main code (RunFilter) inside the calling process, on a raster
// stream and a printer description held in memory, for the fuzz targets of the filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzfilter {

struct Result {
  int status = 0;         // RunFilter's exit status
  uint64_t written = 0;   // bytes written to the printer stream
  std::string output;     // the first bytes of the printer stream (see Run)
};

// The most a single job may write to the printer stream. No label job comes near it; an input
// that makes the filter write more is reported as a fault (output without bound).
inline constexpr uint64_t kOutputCap = 1ull << 30;

// Runs the filter as CUPS would (labelfilter 1 user title 1 OPTIONS FILE) with the raster in
// FILE and the description in the file named by PPD; what it writes to the printer is counted,
// and its first `keep` bytes are kept in Result::output. Every job setting starts from its
// initial value, and the process's SIGTERM disposition is restored afterwards, so that runs
// do not leak into each other.
Result Run(std::string_view raster, std::string_view ppd, const std::string& options,
           size_t keep = 0);

// A minimal printer description for the model number with the label-window options as
// defaults; an empty choice leaves the option out.
struct Window {
  std::string extract;  // ppExtrac: "On", "Off"
  std::string width, height, top, left, bar_offset;  // ppWidth, ppHeight, pTMarg, pLMarg, barOffset
};
std::string MakePpd(int model, const Window& window);

// The model numbers that together select every printer language and variant of the filter.
inline constexpr int kModels[] = {1,  4,  46, 47,  76,  77,  44,  45,  60,  61,
                                  20, 30, 304, 312, 100, 200, 400, 424};

}  // namespace fuzzfilter
