// Zebra ZPL II label: the page downloaded as graphic R:GFX1.GRF in compressed hex, placed
// by a label format and deleted after the label.
#include "zpl.h"

#include <algorithm>

#include "labelfilter.h"
#include "output.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Longest run the count letters can express: 20 + 40 + ... + 400, plus 19.
constexpr int kMaxRun = 4200 + 19;

void AppendCount(int n, std::string& out) {
  for (char letter = 'z'; letter >= 'g'; --letter) {
    const int value = (letter - 'g' + 1) * 20;
    if (n >= value) {
      out += letter;
      n -= value;
    }
  }
  if (n >= 1 && n <= 19) out += static_cast<char>('F' + n);
}

}  // namespace

int ZebraEncodeScanLine(const uint8_t* row, std::string& out, int length, ZebraPrevRow& prev) {
  const int bytes = std::max(length - 1, 0);
  std::string hex(static_cast<size_t>(bytes) * 2, '0');
  for (int i = 0; i < bytes; ++i) {
    hex[2 * i] = kHexDigits[row[i] >> 4];
    hex[2 * i + 1] = kHexDigits[row[i] & 0x0F];
  }
  if (prev.valid && hex == prev.hex) {
    out += ':';
    return 1;
  }

  const size_t start = out.size();
  const size_t size = hex.size();
  size_t p = 0;
  while (p < size) {
    const char c = hex[p];
    size_t n = 1;
    while (p + n < size && hex[p + n] == c) ++n;
    if (n == 1) {
      out += c;
    } else if ((c == '0' || c == 'F') && p + n == size) {
      out += c == '0' ? ',' : '!';
    } else {
      // Runs longer than the count letters reach are written as several runs.
      for (size_t left = n; left > 0;) {
        const int chunk = static_cast<int>(std::min<size_t>(left, kMaxRun));
        AppendCount(chunk, out);
        out += c;
        left -= chunk;
      }
    }
    p += n;
  }
  prev.hex = std::move(hex);
  prev.valid = true;
  return static_cast<int>(out.size() - start);
}

namespace {

class ZplImage : public RowImage {
 public:
  using RowImage::RowImage;

  void Header() override {
    prev_ = ZebraPrevRow{};
    const int64_t rows = std::max(geometry_.rows - 2, 0);
    const int64_t bytes = std::max(geometry_.bytesPerRow - 1, 0);
    Emit("~DGR:GFX1.GRF,%lld,%lld,", static_cast<long long>(rows * bytes),
         static_cast<long long>(bytes));
  }

  void Row(const RasterRow& row, int32_t r) override {
    if (r >= geometry_.rows - 2) return;
    encoded_.clear();
    ZebraEncodeScanLine(row.image(), encoded_, geometry_.bytesPerRow, prev_);
    EmitBytes(encoded_.data(), encoded_.size());
  }

  void Trailer(int32_t) override { Emit("\r\n"); }

 private:
  ZebraPrevRow prev_;
  std::string encoded_;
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
};
