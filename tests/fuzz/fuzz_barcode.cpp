// Fuzz target: every barcode method of barcodeplugin, CreateWidthString and EAN128Encode,
// called through the host runtime.
//
// Input: one byte choosing the method from kMethods; for a Barcode_* method four
// little-endian 32-bit numbers (size, height, bwrs, hu); then the data text. Each call is
// made twice: the engine keeps state between calls, and the same call must give the same
// glyph text whatever ran before it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "plugin_call.h"

namespace {

const char* const kMethods[] = {
    "Barcode_EAN13",    "Barcode_EAN8",     "Barcode_ITF",      "Barcode_Code39",
    "Barcode_Code128",  "Barcode_ISBN",     "Barcode_Code93",   "Barcode_RoyalMail",
    "Barcode_Postnet",  "Barcode_KIX",      "Barcode_UPCa",     "Barcode_DYNIXCodabar",
    "Barcode_ISSN",     "Barcode_ISMN",     "Barcode_Codabar",  "Barcode_Plessey",
    "Barcode_ITFNoCheck", "Barcode_EAN128", "Barcode_Code128A", "Barcode_Code128B",
    "CreateWidthString", "EAN128Encode",
};
constexpr size_t kBarcodeMethods = 20;

const std::vector<runtime::Method>& Methods() {
  static const std::vector<runtime::Method> methods = [] {
    std::vector<runtime::Method> list;
    for (const char* name : kMethods) list.push_back(fuzzplugin::Bind(name));
    return list;
  }();
  return methods;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Methods();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::Reader in(data, size);
  const size_t which = in.Byte() % std::size(kMethods);
  std::vector<fuzzplugin::Value> args;
  if (which < kBarcodeMethods) {
    const int32_t size_arg = in.Int32(), height = in.Int32(), bwrs = in.Int32(), hu = in.Int32();
    args = {fuzzplugin::Str(in.Rest()), size_arg, height, bwrs, hu};
  } else {
    args = {fuzzplugin::Str(in.Rest())};
  }
  const runtime::Method& method = Methods()[which];
  const std::string first = fuzzplugin::Bytes(fuzzplugin::Call(method, args));
  const std::string second = fuzzplugin::Bytes(fuzzplugin::Call(method, args));
  if (first != second) {
    fprintf(stderr, "%s answered differently to the same call (%zu then %zu bytes)\n",
            kMethods[which], first.size(), second.size());
    abort();
  }
  return 0;
}
