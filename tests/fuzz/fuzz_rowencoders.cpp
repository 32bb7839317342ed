// Fuzz target: labelfilter's PCX and IPL row encoders, every version this processor runs.
//
// Input: one byte that places the row 0 to 63 bytes past the start of its own allocation
// (the vector versions load whole windows, aligned or not), then the row. Every version must
// write exactly what the portable one writes, stay within the room the callers give it (the
// bytes after it are checked), and its code must decode back to the row: PCX to the row's
// bytes inverted, IPL to the dots of all but the row's last byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ipl.h"
#include "pcx_decode.h"
#include "pcx.h"

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

[[noreturn]] void Fail(const char* what, const char* version, int length) {
  fprintf(stderr, "%s row encoder %s, row of %d bytes\n", what, version, length);
  abort();
}

// The dots of an IPL row record, one character '0' or '1' each; "" when it is malformed.
std::string IplDecode(const uint8_t* code, size_t n) {
  if (n < 2 || code[0] != '&' || code[n - 1] != '"') return "";
  std::string dots;
  char colour = '0';
  for (size_t i = 1; i + 1 < n; ++i) {
    size_t run;
    if (code[i] >= 0x80) {
      run = code[i] - 0x80u;
    } else if (code[i] >= 0x40 && i + 2 < n && code[i + 1] >= 0x80) {
      run = (code[i] - 0x40u) * 128 + (code[i + 1] - 0x80u);
      ++i;
    } else {
      return "";
    }
    dots.append(run, colour);
    colour = colour == '0' ? '1' : '0';
  }
  return dots;
}

// Runs every version on the row; expect(code, n) checks what the portable one wrote.
template <typename Expect>
void CheckVersions(const char* kind, const std::vector<RowEncoder>& versions, const uint8_t* row,
                   int length, size_t room, Expect expect) {
  std::vector<uint8_t> first;
  for (const RowEncoder& version : versions) {
    std::vector<uint8_t> out(room + kGuard, kGuardByte);
    const int n = version.encode(row, out.data(), length);
    if (n < 0 || static_cast<size_t>(n) > room) Fail("length out of room:", version.name, length);
    for (size_t i = room; i < out.size(); ++i) {
      if (out[i] != kGuardByte) Fail("write past the room:", version.name, length);
    }
    out.resize(static_cast<size_t>(n));
    if (&version == &versions.front()) {
      if (!expect(out.data(), out.size())) Fail(kind, version.name, length);
      first = out;
    } else if (out != first) {
      Fail("differs from the portable version:", version.name, length);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<RowEncoder> pcx = PcxRowEncoders();
  static const std::vector<RowEncoder> ipl = IntermecRowEncoders();
  if (size == 0) return 0;
  const size_t offset = data[0] % 64;
  const int length = static_cast<int>(size - 1);
  // Exactly the row's bytes after the offset, so that a read past its end is reported.
  std::unique_ptr<uint8_t[]> block(new uint8_t[offset + static_cast<size_t>(length)]);
  uint8_t* row = block.get() + offset;
  if (length > 0) memcpy(row, data + 1, static_cast<size_t>(length));

  CheckVersions("PCX code does not decode to the row:", pcx, row, length,
                static_cast<size_t>(PcxEncodedMax(length)), [&](const uint8_t* code, size_t n) {
                  std::string inverted(static_cast<size_t>(length), '\0');
                  for (int i = 0; i < length; ++i) inverted[i] = static_cast<char>(~row[i]);
                  return fuzzpcx::PcxDecode(code, n) == inverted;
                });
  CheckVersions("IPL record does not decode to the row:", ipl, row, length,
                static_cast<size_t>(IntermecEncodedMax(length)), [&](const uint8_t* code, size_t n) {
                  std::string dots;
                  for (int i = 0; i + 1 < length; ++i) {
                    for (int bit = 7; bit >= 0; --bit) dots += ((row[i] >> bit) & 1) ? '1' : '0';
                  }
                  return IplDecode(code, n) == dots;
                });
  return 0;
}
