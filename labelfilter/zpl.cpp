// Zebra ZPL II label: the page downloaded as graphic R:GFX1.GRF in compressed hex, placed
// by a label format and deleted after the label.
#include "zpl.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "labelfilter.h"
#include "output.h"
#include "rowbytes.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Longest run the count letters can express: 20 + 40 + ... + 400, plus 19.
constexpr int kMaxRun = 4200 + 19;

// The letters g to z for n x 20 digits (n from 0 to 210), each letter at most once, the
// largest first.
struct TwentyLetters {
  uint8_t length;
  char letters[20];
};

constexpr std::array<TwentyLetters, 211> MakeTwentyLetters() {
  std::array<TwentyLetters, 211> table{};
  for (int n = 0; n <= 210; ++n) {
    int left = n;
    TwentyLetters& t = table[n];
    for (int value = 20; value >= 1; --value) {
      if (left >= value) {
        t.letters[t.length++] = static_cast<char>('g' + value - 1);
        left -= value;
      }
    }
  }
  return table;
}

constexpr std::array<TwentyLetters, 211> kTwentyLetters = MakeTwentyLetters();

// Writes a run of n (>= 1) equal hex digits c: the count letters and the digit, as several
// runs when the letters cannot count that far.
inline uint8_t* PutRun(uint8_t* out, int c, int64_t n) {
  const uint8_t digit = static_cast<uint8_t>(kHexDigits[c]);
  if (n == 1) {
    *out++ = digit;
    return out;
  }
  while (n > 0) {
    const int chunk = static_cast<int>(n < kMaxRun ? n : kMaxRun);
    const TwentyLetters& t = kTwentyLetters[chunk / 20];
    for (int i = 0; i < t.length; ++i) *out++ = static_cast<uint8_t>(t.letters[i]);
    if (chunk % 20 != 0) *out++ = static_cast<uint8_t>('F' + chunk % 20);
    *out++ = digit;
    n -= chunk;
  }
  return out;
}

}  // namespace

int ZebraEncodeScanLine(const uint8_t* row, uint8_t* out, int length, ZebraPrevRow& prev) {
  const int bytes = std::max(length - 1, 0);
  if (prev.valid && prev.row.size() == static_cast<size_t>(bytes) &&
      (bytes == 0 || memcmp(row, prev.row.data(), static_cast<size_t>(bytes)) == 0)) {
    out[0] = ':';
    return 1;
  }
  prev.row.assign(row, row + bytes);
  prev.valid = true;

  // Runs of equal digits, nibble by nibble; whole bytes of the run's digit (0x00, 0x11, ...
  // 0xFF) are stepped over 8 at a time.
  uint8_t* const start = out;
  int c = -1;     // digit of the open run
  int64_t n = 0;  // its length
  for (int i = 0; i < bytes;) {
    const int hi = row[i] >> 4;
    const int lo = row[i] & 0x0F;
    if (hi == c) {
      if (lo == c) {
        const int same = static_cast<int>(ByteRun(row, i, bytes, row[i]));
        n += 2 * static_cast<int64_t>(same);
        i += same;
        continue;
      }
      ++n;
    } else {
      if (n > 0) out = PutRun(out, c, n);
      c = hi;
      n = 1;
      if (lo == hi) {
        const int same = static_cast<int>(ByteRun(row, i, bytes, row[i]));
        n = 2 * static_cast<int64_t>(same);
        i += same;
        continue;
      }
    }
    out = PutRun(out, c, n);
    c = lo;
    n = 1;
    ++i;
  }
  if (n >= 2 && (c == 0 || c == 15)) {
    *out++ = c == 0 ? ',' : '!';  // the rest of the row is zeros (ones)
  } else if (n > 0) {
    out = PutRun(out, c, n);
  }
  return static_cast<int>(out - start);
}

int ZebraEncodeScanLine(const uint8_t* row, std::string& out, int length, ZebraPrevRow& prev) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(ZebraEncodedMax(length)));
  const int n = ZebraEncodeScanLine(row, reinterpret_cast<uint8_t*>(out.data() + at), length, prev);
  out.resize(at + static_cast<size_t>(n));
  return n;
}

namespace {

// Sizes a label format can place: at most 32000 dots each way.
constexpr int32_t kMaxDots = 32000;

// The download leaves out the image's last two rows and its last byte of every row, and
// needs a row and a byte to send.
bool ZplImageFits(const cups_page_header_t&, const Geometry& geometry, Refusal* why) {
  const int32_t rows = geometry.rows - 2;
  const int32_t bytes = geometry.bytesPerRow - 1;
  if (rows >= 1 && bytes >= 1 && rows <= kMaxDots && bytes <= kMaxDots / 8) return true;
  return Refuse(why,
                "the label image (%d rows of %d bytes) cannot be sent as a ZPL II graphic (at "
                "most %d dots each way)",
                geometry.rows, geometry.bytesPerRow, kMaxDots);
}

// The graphic download announces its bytes, and the printer reads that many before it looks
// for the next command, so a raster stream that ends inside the image is completed with
// white rows.
class ZplImage : public RowImage {
 public:
  ZplImage(const cups_page_header_t& header, const Geometry& geometry)
      : RowImage(header, geometry), rows_(geometry.rows - 2), bytes_(geometry.bytesPerRow - 1) {}

  void Header() override {
    prev_ = ZebraPrevRow{};
    Emit("~DGR:GFX1.GRF,%lld,%d,", static_cast<long long>(rows_) * bytes_, bytes_);
  }

  void Row(const RasterRow& row, int32_t r) override {
    if (r >= rows_) return;
    Send(row.image());
  }

  bool Trailer(int32_t r) override {
    if (r < rows_) {
      const std::vector<uint8_t> white(static_cast<size_t>(geometry_.bytesPerRow), 0);
      for (; r < rows_; ++r) {
        CheckCancel();
        Send(white.data());
      }
    }
    Emit("\r\n");
    return true;
  }

 private:
  void Send(const uint8_t* row) {
    EmitEncoded(static_cast<size_t>(ZebraEncodedMax(geometry_.bytesPerRow)), [&](uint8_t* out) {
      return ZebraEncodeScanLine(row, out, geometry_.bytesPerRow, prev_);
    });
  }

  int32_t rows_;   // rows sent: the last two rows of the image are not
  int32_t bytes_;  // bytes sent of each row: the last byte is not
  ZebraPrevRow prev_;
};

std::unique_ptr<RowImage> MakeZplImage(const cups_page_header_t& header, const Geometry& geometry) {
  return std::make_unique<ZplImage>(header, geometry);
}

void ZplDoStart(const cups_page_header_t&, int32_t) {
  Emit("^XA\r%c", LF);
}

void ZplDoSendGraphic(const cups_page_header_t&) {
  Emit("^FO0,0\r\n^XGR:GFX1.GRF,1,1\r%c^FS\r\n", LF);
}

void ZplDoPrin(const cups_page_header_t&, int32_t copies) {
  if (job.Peeler == 2 && job.CutAction == 0)
    Emit("^PQ%d,0,1,Y\r%c", copies, LF);
  else if (job.CutAction == 0 || job.CutAction == 999)
    Emit("^PQ%d\r%c", copies, LF);
  else
    Emit("^PQ%d,%d,1,Y\r%c", copies, job.CutAction, LF);
  Emit("^XZ\r%c", LF);
  Emit("^XA\r%c", LF);
  Emit("^IDR:GFX1.GRF\r%c", LF);
  Emit("^XZ\r%c", LF);
}

}  // namespace

const LanguageOps kZplOps = {
    .DoGraphics = nullptr,
    .DoStart = ZplDoStart,
    .DoSendGraphic = ZplDoSendGraphic,
    .DoPrin = ZplDoPrin,
    .MakeRowImage = MakeZplImage,
    .PageImage = nullptr,
    .ImageFits = ZplImageFits,
};
