// Fuzz target: FaxDecode of barcodeplugin on G3 fax data, called through the host runtime.
//
// Input: one byte choosing the Options argument, one byte choosing the Scale text from
// kScales, then the contents of the fax file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "plugin_call.h"
#include "runtime/graphics.h"

namespace {

const char* const kScales[] = {"1", "0.5", "2", "0.25", "3.7", "0", "-1", "1e10", "nan", "", "x"};
const int32_t kOptions[] = {0, 1, 2, 3, -1};

// The fax file: a file in memory, opened by the method through its name.
struct FaxFile {
  int fd = memfd_create("fax", 0);
  std::string path = "/proc/self/fd/" + std::to_string(fd);
};

FaxFile& File() {
  static FaxFile* file = [] {
    auto* f = new FaxFile;
    if (f->fd < 0) abort();
    return f;
  }();
  return *file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzplugin::Bind("FaxDecode");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const runtime::Method method = fuzzplugin::Bind("FaxDecode");
  fuzzinput::Reader in(data, size);
  const int32_t options = kOptions[in.Byte() % std::size(kOptions)];
  const char* scale = kScales[in.Byte() % std::size(kScales)];
  const std::string_view fax = in.Rest();
  FaxFile& file = File();
  if (ftruncate(file.fd, 0) != 0 ||
      pwrite(file.fd, fax.data(), fax.size(), 0) != static_cast<ssize_t>(fax.size()))
    abort();
  runtime::Graphics graphics;
  fuzzplugin::Call(method, {&graphics, fuzzplugin::Str(file.path), fuzzplugin::Str(scale), options});
  return 0;
}
