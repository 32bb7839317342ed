// PCX writer of labelfilter.
#include "pcx.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "output.h"
#include "rowbytes.h"
#include "rowencoder.h"

namespace {

constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
      if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    }
    table[b] = r;
  }
  return table;
}

}  // namespace

const std::array<uint8_t, 256> BitReverseTable = MakeReverseTable();

void PCXHeader(int16_t xmax, int16_t ymax, int16_t bytes_per_line) {
  PutByte(0x0A);  // manufacturer
  PutByte(5);     // version
  PutByte(1);     // run-length encoding
  PutByte(1);     // bits per pixel
  PutWord(0);     // Xmin
  PutWord(0);     // Ymin
  PutWord(static_cast<uint16_t>(xmax));
  PutWord(static_cast<uint16_t>(ymax));
  PutWord(203);   // horizontal resolution
  PutWord(203);   // vertical resolution
  PutByte(0xFF);  // palette: white, then black
  PutByte(0xFF);
  PutByte(0xFF);
  for (int i = 0; i < 45; ++i) PutByte(0);
  PutByte(0);  // reserved
  PutByte(1);  // colour planes
  PutWord(static_cast<uint16_t>(bytes_per_line));
  PutWord(1);  // palette information
  PutWord(0);
  PutWord(0);
  for (int i = 0; i < 54; ++i) PutByte(0);
}

namespace {

// One byte that is not part of a run, inverted: alone below 0x40, else as a run of one.
// Writes two bytes and keeps one of them when it stands alone.
inline uint8_t* PutSingle(uint8_t* out, uint8_t raw) {
  const uint8_t b = static_cast<uint8_t>(~raw);
  const bool pair = b > 0x3F;
  out[0] = pair ? 0xC1 : b;
  out[1] = b;
  return out + 1 + (pair ? 1 : 0);
}

// The portable encoder: singles found 8 at a time, runs a word at a time.
int EncodeScalar(const uint8_t* in, uint8_t* out, int length) {
  uint8_t* const start = out;
  const size_t end = length > 0 ? static_cast<size_t>(length) : 0;
  size_t i = 0;
  while (i < end) {
    if (end - i >= 9) {
      // Bytes that differ from the byte after them are singles, found 8 at a time: byte k
      // of a ^ b is 0 where byte i + k equals byte i + k + 1.
      uint64_t a, b;
      memcpy(&a, in + i, sizeof a);
      memcpy(&b, in + i + 1, sizeof b);
      const uint64_t x = a ^ b;
      const uint64_t zero = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
      const size_t singles = zero == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(zero)) / 8;
      for (size_t k = 0; k < singles; ++k) out = PutSingle(out, in[i + k]);
      i += singles;
      if (singles == 8) continue;
    } else if (i + 1 == end || in[i + 1] != in[i]) {
      out = PutSingle(out, in[i]);
      ++i;
      continue;
    }
    // A run of at most 63 equal bytes (equal before inversion, equal after).
    const uint8_t raw = in[i];
    const size_t n = ByteRun(in, i, std::min(end, i + 63), raw);
    *out++ = static_cast<uint8_t>(0xC0 + n);
    *out++ = static_cast<uint8_t>(~raw);
    i += n;
  }
  return static_cast<int>(out - start);
}

#if defined(__x86_64__)

// Writes a group of `length` equal bytes raw: runs of 63, then the rest as a run or a
// single.
inline uint8_t* PutGroup(uint8_t raw, size_t length, uint8_t* out) {
  const uint8_t value = static_cast<uint8_t>(~raw);
  for (; length >= 63; length -= 63) {
    out[0] = 0xC0 + 63;
    out[1] = value;
    out += 2;
  }
  if (length == 1) return PutSingle(out, raw);
  if (length > 1) {
    out[0] = static_cast<uint8_t>(0xC0 + length);
    out[1] = value;
    out += 2;
  }
  return out;
}

// Shuffle indices that gather the bytes an 8-bit mask picks, in order, to the front of the
// low (lo, bytes 0-7) or high (hi, bytes 8-15) half of a 16-byte register.
struct PackTables {
  uint64_t lo[256];
  uint64_t hi[256];
};

constexpr PackTables MakePackTables() {
  PackTables t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned b = 0; b < 8; ++b) {
      if ((m & (1u << b)) == 0) continue;
      t.lo[m] |= static_cast<uint64_t>(b) << (8 * n);
      t.hi[m] |= static_cast<uint64_t>(b + 8) << (8 * n);
      ++n;
    }
  }
  return t;
}

alignas(64) constexpr PackTables kPack = MakePackTables();

// SSSE3: the row is coded 16 bytes at a time. A byte equal to the next one is inside a
// group of equal bytes, any other byte ends one; in a window every group end is coded at
// once: its value byte (inverted), and before it a header 0xC0 + the group's length, left
// out for a single below 0x40. The length comes from the end before it, found by a running
// maximum of the end positions. The two bytes of each end are interleaved into 32, and the
// kept ones gathered 8 at a time with a shuffle from the tables above. A group that runs on
// past the window's end is carried into the next window (`open` bytes of it, at most 15, so
// no group coded here exceeds 31 bytes); a window without any end is a long run, written by
// PutGroup.
#define PCX_SSSE3 __attribute__((target("ssse3,popcnt")))

// Writes the bytes of pairs that keep picks (bit k for byte k) to out, 8 bytes at a time:
// up to 16 bytes from out on may be written.
PCX_SSSE3 inline uint8_t* PackSsse3(__m128i pairs, unsigned keep, uint8_t* out) {
  const __m128i shuffle = _mm_set_epi64x(static_cast<long long>(kPack.hi[keep >> 8]),
                                         static_cast<long long>(kPack.lo[keep & 0xFF]));
  const __m128i packed = _mm_shuffle_epi8(pairs, shuffle);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  out += __builtin_popcount(keep & 0xFF);
  _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(packed));
  return out + __builtin_popcount(keep >> 8);
}

// Codes the group ends of a window. v: its 16 bytes; same: 0xFF where a byte equals the
// next one. floor: the end before the window's first group, counted as positions are here
// (17 for byte 0). keep: bits of the 32 interleaved bytes that may be written (those of
// bytes already written are not). Up to 32 bytes from out on may be written.
PCX_SSSE3 inline uint8_t* WindowSsse3(__m128i v, __m128i same, int floor, uint32_t keep,
                                      uint8_t* out) {
  const __m128i pos = _mm_setr_epi8(17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32);
  const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
  __m128i last = _mm_andnot_si128(same, pos);
  last = _mm_max_epu8(last, _mm_slli_si128(last, 1));
  last = _mm_max_epu8(last, _mm_slli_si128(last, 2));
  last = _mm_max_epu8(last, _mm_slli_si128(last, 4));
  last = _mm_max_epu8(last, _mm_slli_si128(last, 8));
  const __m128i before =
      _mm_max_epu8(_mm_slli_si128(last, 1), _mm_set1_epi8(static_cast<char>(floor)));
  const __m128i len = _mm_sub_epi8(pos, before);
  const __m128i header = _mm_or_si128(len, top);
  const __m128i value = _mm_xor_si128(v, _mm_set1_epi8(-1));
  const __m128i alone = _mm_and_si128(_mm_cmpeq_epi8(len, _mm_set1_epi8(1)),
                                      _mm_cmpeq_epi8(_mm_and_si128(v, top), top));
  const __m128i no_header = _mm_or_si128(same, alone);
  const uint32_t dropped =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_unpacklo_epi8(no_header, same))) |
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_unpackhi_epi8(no_header, same))) << 16;
  keep &= ~dropped;
  out = PackSsse3(_mm_unpacklo_epi8(header, value), keep & 0xFFFF, out);
  return PackSsse3(_mm_unpackhi_epi8(header, value), keep >> 16, out);
}

// The first byte from in[j] on, before in[end], that differs from raw, or end.
PCX_SSSE3 inline size_t GroupEndSsse3(const uint8_t* in, size_t j, size_t end, uint8_t raw) {
  const __m128i fill = _mm_set1_epi8(static_cast<char>(raw));
  for (; end - j >= 16; j += 16) {
    const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j)), fill))) ^
                           0xFFFF;
    if (other != 0) return j + static_cast<size_t>(__builtin_ctz(other));
  }
  while (j < end && in[j] == raw) ++j;
  return j;
}

PCX_SSSE3 int EncodeSsse3(const uint8_t* in, uint8_t* out, int length) {
  if (length < 16) return EncodeScalar(in, out, length);
  uint8_t* const start = out;
  const size_t end = static_cast<size_t>(length);
  size_t i = 0;
  size_t open = 0;  // bytes before i of a group that goes on at i
  while (end - i >= 17) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i same =
        _mm_cmpeq_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1)));
    const unsigned ends = ~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFFF;
    if (ends == 0) {
      // One group through the window and on: in[i] to in[i + 16] are equal.
      const size_t group_end = GroupEndSsse3(in, i + 17, end, in[i]);
      out = PutGroup(in[i], group_end - (i - open), out);
      i = group_end;
      open = 0;
      continue;
    }
    out = WindowSsse3(v, same, 16 - static_cast<int>(open), ~0u, out);
    open = static_cast<size_t>(__builtin_clz(ends)) - 16;
    i += 16;
  }
  // The last 16 bytes, of which the first `skip` are done; the last one ends a group.
  const size_t skip = i - (end - 16);
  if (skip < 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + end - 16));
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_srli_si128(v, 1)),
                                       _mm_srli_si128(_mm_set1_epi8(-1), 1));
    const int floor = static_cast<int>(16 + skip - open);
    const uint32_t keep = ~0u << (2 * skip);
    if (static_cast<size_t>(out - start) + 32 <= 2 * end) {
      out = WindowSsse3(v, same, floor, keep, out);
    } else {
      // Too near the end of out for whole 8-byte stores.
      uint8_t coded[32];
      const size_t n = static_cast<size_t>(WindowSsse3(v, same, floor, keep, coded) - coded);
      memcpy(out, coded, n);
      out += n;
    }
  }
  return static_cast<int>(out - start);
}

#undef PCX_SSSE3

// AVX-512 (VBMI2): the row is coded 32 bytes at a time, with the group ends found as above.
// The window's end positions are compressed to the front of a register: each group's
// length is the difference of its end and the one before, without a running maximum, and
// the ends' values are gathered by them with a byte permute. Headers and values are
// interleaved into 64 bytes and the kept ones compressed to the front. A group carried into
// the next window has at most 31 bytes there, so none coded here exceeds 63. The last
// window of a row is read and written with masks, so rows of any length are coded without
// a byte-wise tail.
#define PCX_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

// The first byte from in[j] on, before in[end], that differs from raw, or end.
PCX_AVX512 inline size_t GroupEndAvx512(const uint8_t* in, size_t j, size_t end, uint8_t raw) {
  const __m512i fill = _mm512_set1_epi8(static_cast<char>(raw));
  for (; end - j >= 64; j += 64) {
    const uint64_t other = _mm512_cmpneq_epu8_mask(_mm512_loadu_si512(in + j), fill);
    if (other != 0) return j + static_cast<size_t>(__builtin_ctzll(other));
  }
  const uint64_t live = _bzhi_u64(~0ull, static_cast<unsigned>(end - j));
  const uint64_t other =
      _mm512_cmpneq_epu8_mask(_mm512_maskz_loadu_epi8(live, in + j), fill) & live;
  return other != 0 ? j + static_cast<size_t>(__builtin_ctzll(other)) : end;
}

PCX_AVX512 int EncodeAvx512(const uint8_t* in, uint8_t* out, int length) {
  uint8_t* const start = out;
  const size_t end = length > 0 ? static_cast<size_t>(length) : 0;
  const __m256i pos = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                       18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  // Byte 2k of the pairs: header k (first table), byte 2k + 1: value k (second table).
  alignas(64) static constexpr uint8_t kInterleave[64] = {
      0,  64, 1,  65, 2,  66, 3,  67, 4,  68, 5,  69, 6,  70, 7,  71, 8,  72, 9,  73, 10, 74,
      11, 75, 12, 76, 13, 77, 14, 78, 15, 79, 16, 80, 17, 81, 18, 82, 19, 83, 20, 84, 21, 85,
      22, 86, 23, 87, 24, 88, 25, 89, 26, 90, 27, 91, 28, 92, 29, 93, 30, 94, 31, 95};
  const __m512i interleave = _mm512_load_si512(kInterleave);
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i back = _mm256_sub_epi8(pos, one);
  size_t i = 0;
  size_t open = 0;  // bytes before i of a group that goes on at i
  while (i < end) {
    const size_t left = end - i;
    __m256i v;
    uint32_t ends;
    if (left > 32) {
      v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
      ends = _mm256_cmpneq_epu8_mask(
          v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 1)));
    } else {
      // The last bytes of the row; the last one ends a group.
      const uint32_t live = static_cast<uint32_t>(_bzhi_u64(~0ull, static_cast<unsigned>(left)));
      v = _mm256_maskz_loadu_epi8(live, in + i);
      const __m256i w = _mm256_maskz_loadu_epi8(live >> 1, in + i + 1);
      ends = (_mm256_cmpneq_epu8_mask(v, w) | (1u << (left - 1))) & live;
    }
    if (ends == 0) {
      // One group through the window and on: in[i] to in[i + 32] are equal.
      const size_t group_end = GroupEndAvx512(in, i + 33, end, in[i]);
      out = PutGroup(in[i], group_end - (i - open), out);
      i = group_end;
      open = 0;
      continue;
    }
    const __m256i last = _mm256_maskz_compress_epi8(ends, pos);
    const __m256i before = _mm256_maskz_permutexvar_epi8(~1u, back, last);
    __m256i len = _mm256_sub_epi8(last, before);
    len = _mm256_mask_add_epi8(len, 1, len, _mm256_set1_epi8(static_cast<char>(open + 1)));
    const __m256i value =
        _mm256_maskz_permutexvar_epi8(~0u, last, _mm256_xor_si256(v, _mm256_set1_epi8(-1)));
    const __m256i header = _mm256_or_si256(len, _mm256_set1_epi8(static_cast<char>(0xC0)));
    const uint32_t alone =
        _mm256_cmpeq_epi8_mask(len, one) & _mm256_cmple_epu8_mask(value, _mm256_set1_epi8(0x3F));
    const __m512i pairs = _mm512_permutex2var_epi8(_mm512_castsi256_si512(header), interleave,
                                                   _mm512_castsi256_si512(value));
    const unsigned groups = static_cast<unsigned>(__builtin_popcount(ends));
    const uint64_t keep = (_pdep_u64(~alone, 0x5555555555555555ull) | 0xAAAAAAAAAAAAAAAAull) &
                          _bzhi_u64(~0ull, 2 * groups);
    const __m512i packed = _mm512_maskz_compress_epi8(keep, pairs);
    const unsigned n = static_cast<unsigned>(__builtin_popcountll(keep));
    if (left > 32) {
      _mm512_storeu_si512(out, packed);
      open = static_cast<size_t>(__builtin_clz(ends));
      i += 32;
    } else {
      _mm512_mask_storeu_epi8(out, _bzhi_u64(~0ull, n), packed);
      i = end;
    }
    out += n;
  }
  return static_cast<int>(out - start);
}

#undef PCX_AVX512

#endif  // __x86_64__

}  // namespace

std::vector<RowEncoder> PcxRowEncoders() {
  std::vector<RowEncoder> encoders = {{"portable", EncodeScalar}};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"))
    encoders.push_back({"ssse3", EncodeSsse3});
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2"))
    encoders.push_back({"avx512", EncodeAvx512});
#endif
  return encoders;
}

int PcxEncodeScanLine(const uint8_t* in, uint8_t* out, int length) {
  static std::atomic<RowEncodeFn> chosen{nullptr};
  return ChosenRowEncoder(chosen, PcxRowEncoders)(in, out, length);
}
