// Fuzz target: labelfilter on raster streams, for every printer language, with and without a
// label window.
//
// Input: one byte choosing the model number (and so the language) from kModels, one byte
// whose low bit turns the label window on, five little-endian 16-bit numbers for the window's
// width, height, top and left offsets and the bar offset (1/100 mm; -1 for an offset means
// "Centre"), then the raster stream. Besides faults that the sanitizers see, a ZPL II printer
// stream whose downloaded graphic does not hold the bytes it announces is a finding, and so
// is a DPL or Intermec Direct Protocol label that places a picture which was not stored.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filter_run.h"
#include "fuzz_input.h"
#include "picture_check.h"
#include "zpl_check.h"

namespace {
constexpr size_t kKeep = 64 << 20;  // printer-stream bytes kept for the check
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::Reader in(data, size);
  const int model = fuzzfilter::kModels[in.Byte() % std::size(fuzzfilter::kModels)];
  const bool window_on = (in.Byte() & 1) != 0;
  auto number = [&in] { return std::to_string(in.Int16()); };
  auto offset = [&in] {
    const int16_t v = in.Int16();
    return v == -1 ? std::string("Centre") : std::to_string(v);
  };
  fuzzfilter::Window window;
  window.extract = window_on ? "On" : "Off";
  window.width = number();
  window.height = number();
  window.top = offset();
  window.left = offset();
  window.bar_offset = number();
  // ZPL II's downloaded graphics are checked against the sizes they announce, the stored
  // pictures of DPL and Intermec DP against the labels that place them.
  const bool zpl = model == 76 || model == 77;
  const bool dpl = model == 1, dp = model == 200;
  const fuzzfilter::Result result = fuzzfilter::Run(in.Rest(), fuzzfilter::MakePpd(model, window),
                                                    "", zpl || dpl || dp ? kKeep : 0);
  if (result.written > kKeep) return 0;
  std::string fault;
  if (zpl) fault = fuzzcheck::CheckZplGraphics(result.output);
  if (dpl) fault = fuzzcheck::CheckStoredPictures(result.output, fuzzcheck::kDplPicture);
  if (dp) fault = fuzzcheck::CheckStoredPictures(result.output, fuzzcheck::kDpPicture);
  if (!fault.empty()) {
    fprintf(stderr, "model %d printer stream: %s\n", model, fault.c_str());
    abort();
  }
  return 0;
}
