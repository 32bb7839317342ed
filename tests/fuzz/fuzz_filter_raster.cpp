// Fuzz target: labelfilter on raster streams, for every printer language, with and without a
// label window.
//
// Input: one byte choosing the model number (and so the language) from kModels, one byte
// whose low bit turns the label window on, five little-endian 16-bit numbers for the window's
// width, height, top and left offsets and the bar offset (1/100 mm; -1 for an offset means
// "Centre"), then the raster stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "filter_run.h"
#include "fuzz_input.h"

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
  fuzzfilter::Run(in.Rest(), fuzzfilter::MakePpd(model, window), "");
  return 0;
}
