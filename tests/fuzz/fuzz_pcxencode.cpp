// Fuzz target: PCXEncode of barcodeplugin, called through the host runtime.
//
// Input: a little-endian 32-bit len argument, then the string to code. The coded bytes must
// decode (PCX run-length decoding) to exactly the bytes that were to be coded: the first
// len (as a 16-bit number) bytes of the string, or all of it when it is shorter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "pcx_decode.h"
#include "plugin_call.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzplugin::Bind("PCXEncode");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const runtime::Method method = fuzzplugin::Bind("PCXEncode");
  fuzzinput::Reader in(data, size);
  const int32_t len = in.Int32();
  const std::string_view text = in.Rest();
  const std::string coded = fuzzplugin::Bytes(fuzzplugin::Call(method, {fuzzplugin::Str(text), len}));
  const int n = std::clamp<int>(static_cast<int16_t>(len), 0, static_cast<int>(text.size()));
  const std::optional<std::string> decoded =
      fuzzpcx::PcxDecode(reinterpret_cast<const uint8_t*>(coded.data()), coded.size());
  if (!decoded) {
    fputs("PCXEncode: a count byte ends the coded data\n", stderr);
    abort();
  }
  if (*decoded != text.substr(0, static_cast<size_t>(n))) {
    fprintf(stderr, "PCXEncode: %zu coded bytes do not decode to the %d bytes coded\n",
            coded.size(), n);
    abort();
  }
  if (coded.size() > 2 * static_cast<size_t>(n)) {
    fprintf(stderr, "PCXEncode: %zu coded bytes for %d bytes\n", coded.size(), n);
    abort();
  }
  return 0;
}
