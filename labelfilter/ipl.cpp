// Intermec IPL label: the page as a graphic of run lengths of white and black dots, one
// record per row and a repeat count for rows equal to the one before.
#include "ipl.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "labelfilter.h"
#include "output.h"
#include "rowbytes.h"
#include "rowencoder.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::array<uint8_t, 256> MakeRunTable(bool ones) {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    while (n < 8 && (((b << n) & 0x80) != 0) == ones) ++n;
    table[b] = static_cast<uint8_t>(n);
  }
  return table;
}

constexpr int32_t kMaxIplNumber = 8191;

// The run of bits equal to `fill`'s (0x00 or 0xFF) from bit s to at most bit e.
int32_t FindSpan(const uint8_t* row, int32_t s, int32_t e, uint8_t fill,
                 const std::array<uint8_t, 256>& table) {
  if (s >= e) return 0;
  int32_t p = s;
  // The rest of a partial first byte.
  if (p % 8 != 0) {
    const int shift = p % 8;
    const int32_t left = std::min<int32_t>(8 - shift, e - p);
    const int32_t n = std::min<int32_t>(table[static_cast<uint8_t>(row[p / 8] << shift)], left);
    p += n;
    if (n < left || p >= e) return p - s;
  }
  // Whole bytes of the fill value, 8 at a time while 64 bits remain.
  p += 8 * static_cast<int32_t>(ByteRun(row, static_cast<size_t>(p / 8),
                                        static_cast<size_t>(p / 8 + (e - p) / 8), fill));
  // The byte in which the run ends, or a last partial byte.
  if (p < e) p += std::min<int32_t>(table[row[p / 8]], e - p);
  return p - s;
}

}  // namespace

const std::array<uint8_t, 256> zeroruns = MakeRunTable(false);
const std::array<uint8_t, 256> oneruns = MakeRunTable(true);

int32_t find0span(const uint8_t* row, int32_t s, int32_t e) {
  return FindSpan(row, s, e, 0x00, zeroruns);
}

int32_t find1span(const uint8_t* row, int32_t s, int32_t e) {
  return FindSpan(row, s, e, 0xFF, oneruns);
}

int getintermecvalue(uint8_t* out, int32_t n) {
  n = std::clamp(n, 0, kMaxIplNumber);
  if (n < 128) {
    out[0] = static_cast<uint8_t>(0x80 + n);
    return 1;
  }
  out[0] = static_cast<uint8_t>(0x40 + n / 128);
  out[1] = static_cast<uint8_t>(0x80 + n % 128);
  return 2;
}

namespace {

// Writes a run of n dots as an IPL number. A run longer than an IPL number holds (only in
// rows of more than 1024 bytes) is written as runs of 8191 joined by empty runs of the
// other colour.
inline uint8_t* PutRun(uint8_t* out, int64_t n) {
  if (n < 128) [[likely]] {
    *out = static_cast<uint8_t>(0x80 + n);
    return out + 1;
  }
  for (; n > kMaxIplNumber; n -= kMaxIplNumber) {
    out += getintermecvalue(out, kMaxIplNumber);
    out += getintermecvalue(out, 0);
  }
  return out + getintermecvalue(out, static_cast<int32_t>(n));
}

// The row is taken 64 dots at a time as a word whose bit j is dot j (the bits of each
// byte reversed, bytes in row order). In the transition word t, bit j is set where dot j
// differs from the dot before it, so every set bit ends a run: the first one ends the open
// run, each later one a run wholly inside the word, shorter than 64 dots and so one byte
// long. The dots after the last set bit open the next run.
inline uint64_t ReverseBitsOfBytes(uint64_t w) {
  w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
  w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
  return ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
}

inline uint64_t LoadLittleEndian(const uint8_t* p, size_t n) {
  uint64_t w = 0;
  memcpy(&w, p, n);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// What a byte of a transition word holds: the runs that its set bits end (the first as if
// the one before ended at the byte's bit 0), as IPL numbers, their count, and the bit of the
// last one.
struct TransitionByte {
  uint8_t numbers[8];
  uint8_t count;
  uint8_t last;
};

constexpr std::array<TransitionByte, 256> MakeTransitionBytes() {
  std::array<TransitionByte, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int previous = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (((b >> bit) & 1) == 0) continue;
      table[b].numbers[table[b].count++] = static_cast<uint8_t>(0x80 + bit - previous);
      table[b].last = static_cast<uint8_t>(bit);
      previous = bit;
    }
  }
  return table;
}

constexpr std::array<TransitionByte, 256> kTransitionBytes = MakeTransitionBytes();

// Writes the runs between the set bits of a transition word, after its lowest one, and
// returns the new end of the output. A byte of the word at a time from the table, without
// a branch: 8 bytes are copied whatever the count, and the first number is corrected for
// where the run before it ended. Writes at most 8 bytes past the runs: every number takes
// at most one byte per dot of its run and the room for the longest record is two per dot,
// so they stay in it.
inline uint8_t* PutInnerRuns(uint8_t* out, uint64_t t) {
  int previous = std::countr_zero(t);
  t &= t - 1;
  for (int k = 0; k < 64; k += 8) {
    const TransitionByte& step = kTransitionBytes[(t >> k) & 0xFF];
    memcpy(out, step.numbers, 8);
    out[0] = static_cast<uint8_t>(step.numbers[0] + k - previous);
    out += step.count;
    previous = step.count != 0 ? k + step.last : previous;
  }
  return out;
}

// The walk over the words of a row, shared by the variants: Dots loads 64 dots as a word,
// Inner does what PutInnerRuns does. The last bytes of the row, less than a word, are a word
// of fewer dots.
template <typename Dots, typename Inner>
inline int EncodeWords(const uint8_t* row, uint8_t* out, int length, Dots dots, Inner inner) {
  uint8_t* const start = out;
  *out++ = '&';
  const size_t bytes = length > 1 ? static_cast<size_t>(length - 1) : 0;
  uint64_t carry = 0;  // the dot before the word: white before the first
  int64_t n = 0;       // the open run's dots before the word
  auto word = [&](uint64_t w, uint64_t valid, int count) {
    const uint64_t t = (w ^ ((w << 1) | carry)) & valid;
    carry = w >> 63;
    if (t == 0) {
      n += count;
      return;
    }
    out = PutRun(out, n + std::countr_zero(t));
    out = inner(out, t);
    n = count - (63 - std::countl_zero(t));
  };
  size_t i = 0;
  for (; bytes - i >= 8; i += 8) word(dots(row + i), ~0ull, 64);
  if (i < bytes) {
    const size_t rest = bytes - i;
    word(ReverseBitsOfBytes(LoadLittleEndian(row + i, rest)), (1ull << (8 * rest)) - 1,
         static_cast<int>(8 * rest));
  }
  out = PutRun(out, n);
  *out++ = '"';
  return static_cast<int>(out - start);
}

[[gnu::flatten]] int EncodePortable(const uint8_t* row, uint8_t* out, int length) {
  return EncodeWords(
      row, out, length,
      [](const uint8_t* p) { return ReverseBitsOfBytes(LoadLittleEndian(p, 8)); },
      PutInnerRuns);
}

#if defined(__x86_64__)
#define IPL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,gfni,bmi,bmi2,popcnt")))

// The bits of every byte reversed by one affine byte transform, and the positions of the
// set bits of a transition word gathered in one compress: the runs inside the word are the
// differences of neighbouring positions, all written with one masked store.
[[gnu::flatten]] IPL_AVX512 int EncodeAvx512(const uint8_t* row, uint8_t* out, int length) {
  const __m128i reverse = _mm_set1_epi64x(0x8040201008040201ll);
  alignas(64) static constexpr uint8_t kPositions[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  const __m512i positions = _mm512_load_si512(kPositions);
  const __m512i numbers = _mm512_add_epi8(positions, _mm512_set1_epi8(static_cast<char>(0x80)));
  return EncodeWords(
      row, out, length,
      [&](const uint8_t* p) IPL_AVX512 {
        const __m128i w = _mm_loadu_si64(p);
        return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_gf2p8affine_epi64_epi8(w, reverse, 0)));
      },
      [&](uint8_t* o, uint64_t t) IPL_AVX512 {
        const __m512i from = _mm512_maskz_compress_epi8(t, positions);
        const __m512i to = _mm512_maskz_compress_epi8(t & (t - 1), numbers);
        const int count = std::popcount(t) - 1;
        _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, count), _mm512_sub_epi8(to, from));
        return o + count;
      });
}
#endif

}  // namespace

std::vector<RowEncoder> IntermecRowEncoders() {
  std::vector<RowEncoder> encoders = {{"portable", EncodePortable}};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("gfni") &&
      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
      __builtin_cpu_supports("popcnt"))
    encoders.push_back({"avx512", EncodeAvx512});
#endif
  return encoders;
}

int IntermecEncodeScanLine(const uint8_t* row, uint8_t* out, int length) {
  static std::atomic<RowEncodeFn> chosen{nullptr};
  return ChosenRowEncoder(chosen, IntermecRowEncoders)(row, out, length);
}

namespace {

class IplImage : public RowImage {
 public:
  IplImage(const cups_page_header_t& header, const Geometry& geometry)
      : RowImage(header, geometry), previous_(std::max<uint32_t>(header.cupsBytesPerLine, 1)) {}

  void Header() override {
    Emit("%cR%c", STX, ETX);
    Emit("%c%cE*,1%c%c", STX, ESC, CAN, ETX);
    Emit("%c%cg0%c", STX, ESC, ETX);
    Emit("%c!%c", STX, static_cast<char>(0x80));
    WriteNumber(geometry_.width - 3);
  }

  void Row(const RasterRow& row, int32_t r) override {
    if (r == 0 || memcmp(row.data, previous_.data(), row.length) != 0) {
      memcpy(previous_.data(), row.data, row.length);
      FlushRepeats();
      EmitEncoded(static_cast<size_t>(IntermecEncodedMax(geometry_.bytesPerRow)),
                  [&](uint8_t* out) {
                    return IntermecEncodeScanLine(row.image(), out, geometry_.bytesPerRow);
                  });
    } else {
      // A repeat record holds at most 8191 rows; longer stretches take several.
      if (repeats_ == kMaxIplNumber) FlushRepeats();
      ++repeats_;
    }
  }

  bool Trailer(int32_t) override {
    FlushRepeats();
    Emit("%c", ETX);
    Emit("%c(%c", STX, ETX);
    return true;
  }

 private:
  void WriteNumber(int32_t n) {
    uint8_t bytes[2];
    EmitBytes(bytes, static_cast<size_t>(getintermecvalue(bytes, n)));
  }

  void FlushRepeats() {
    if (repeats_ <= 0) return;
    Emit("$");
    WriteNumber(repeats_);
    repeats_ = 0;
  }

  std::vector<uint8_t> previous_;
  int32_t repeats_ = 0;
};

std::unique_ptr<RowImage> MakeIplImage(const cups_page_header_t& header, const Geometry& geometry) {
  return std::make_unique<IplImage>(header, geometry);
}

void IplDoStart(const cups_page_header_t&, int32_t) {
  Emit("%c%cP%c", STX, ESC, ETX);
  Emit("%cF*%c", STX, ETX);
  Emit("%cD0%c", STX, ETX);
}

void IplDoPrin(const cups_page_header_t&, int32_t copies) {
  Emit("%c%c%d%c%c", STX, RS, copies, ETB, ETX);
}

}  // namespace

const LanguageOps kIplOps = {
    .DoGraphics = nullptr,
    .DoStart = IplDoStart,
    .DoSendGraphic = nullptr,
    .DoPrin = IplDoPrin,
    .MakeRowImage = MakeIplImage,
    .PageImage = nullptr,
    .ImageFits = nullptr,
};
