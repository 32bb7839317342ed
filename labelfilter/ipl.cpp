// Intermec IPL label: the page as a graphic of run lengths of white and black dots, one
// record per row and a repeat count for rows equal to the one before.
#include "ipl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "labelfilter.h"
#include "output.h"
#include "rowbytes.h"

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

// What a byte does to an open run of one colour: the run takes the byte's leading dots of
// that colour (lead, 8 when the byte is all of it) and, unless it takes all 8, ends there;
// the runs that begin and end inside the byte follow as IPL numbers (inner, count of them),
// and the byte's last run stays open with last dots.
struct ByteStep {
  uint8_t lead;
  uint8_t count;
  uint8_t last;
  uint8_t unused;
  uint8_t inner[12];
};

constexpr std::array<ByteStep, 512> MakeByteSteps() {
  std::array<ByteStep, 512> table{};
  for (int colour = 0; colour < 2; ++colour) {
    for (int b = 0; b < 256; ++b) {
      // The runs of the byte, from its most significant bit.
      uint8_t lengths[8] = {};
      int runs = 0;
      for (int bit = 7; bit >= 0; --bit) {
        if (bit == 7 || ((b >> bit) & 1) != ((b >> (bit + 1)) & 1)) ++runs;
        ++lengths[runs - 1];
      }
      ByteStep& t = table[colour * 256 + b];
      const bool continues = ((b >> 7) & 1) == colour;
      t.lead = continues ? lengths[0] : 0;
      if (t.lead == 8) continue;  // the whole byte belongs to the open run
      t.last = lengths[runs - 1];
      for (int k = continues ? 1 : 0; k + 1 < runs; ++k)
        t.inner[t.count++] = static_cast<uint8_t>(0x80 + lengths[k]);
    }
  }
  return table;
}

constexpr std::array<ByteStep, 512> kByteSteps = MakeByteSteps();

// Writes a run of n dots as an IPL number. A run longer than an IPL number holds (only in
// rows of more than 1024 bytes) is written as runs of 8191 joined by empty runs of the
// other colour.
inline uint8_t* PutRun(uint8_t* out, int64_t n) {
  for (; n > kMaxIplNumber; n -= kMaxIplNumber) {
    out += getintermecvalue(out, kMaxIplNumber);
    out += getintermecvalue(out, 0);
  }
  if (n < 128) {
    *out++ = static_cast<uint8_t>(0x80 + n);
    return out;
  }
  return out + getintermecvalue(out, static_cast<int32_t>(n));
}

}  // namespace

// The runs are followed a byte at a time with a table of what each byte does to the open
// run, and over whole bytes of the open run's colour 8 bytes at a time.
int IntermecEncodeScanLine(const uint8_t* row, uint8_t* out, int length) {
  uint8_t* const start = out;
  *out++ = '&';
  const size_t bytes = length > 1 ? static_cast<size_t>(length - 1) : 0;
  int colour = 0;  // of the open run: white first
  int64_t n = 0;   // its dots so far
  for (size_t i = 0; i < bytes;) {
    const uint8_t b = row[i];
    const uint8_t fill = colour != 0 ? 0xFF : 0x00;
    if (b == fill) {
      const size_t same = ByteRun(row, i, bytes, fill);
      n += 8 * static_cast<int64_t>(same);
      i += same;
      continue;
    }
    ++i;
    const ByteStep& t = kByteSteps[colour * 256 + b];
    out = PutRun(out, n + t.lead);
    memcpy(out, t.inner, 8);  // at most 7 are used; the room for the longest record covers it
    out += t.count;
    n = t.last;
    colour = b & 1;
  }
  out = PutRun(out, n);
  *out++ = '"';
  return static_cast<int>(out - start);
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

  void Trailer(int32_t) override {
    FlushRepeats();
    Emit("%c", ETX);
    Emit("%c(%c", STX, ETX);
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
};
