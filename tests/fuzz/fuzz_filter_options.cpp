// Fuzz target: labelfilter's job options and printer description.
//
// Input: the options argument (as CUPS passes it, "name=value name=value ...") up to the
// first NUL byte, then the text of the printer description. The raster is a fixed two-page
// job; the description picks its language.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filter_run.h"
#include "rasterwriter.h"

namespace {

const std::string& Raster() {
  static const std::string raster = [] {
    rasterwriter::Page page;
    page.width = 400;
    page.height = 240;
    page.pattern = rasterwriter::Pattern::kBox;
    rasterwriter::Page second = page;
    second.pattern = rasterwriter::Pattern::kChecker;
    return rasterwriter::Write({page, second});
  }();
  return raster;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string options(input.substr(0, nul));
  const std::string_view ppd = nul == std::string_view::npos ? "" : input.substr(nul + 1);
  fuzzfilter::Run(Raster(), ppd, options);
  return 0;
}
