// Zebra ZPL II label: the page downloaded as graphic R:GFX1.GRF in compressed hex, placed
// by a label format and deleted after the label.
#include "zpl.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

// The graphic download announces its bytes, and the printer reads that many before it looks
// for the next command, so a raster stream that ends inside the image is completed with
// white rows. Its sizes stay within what a label format can place: 32000 dots each way.
class ZplImage : public RowImage {
 public:
  ZplImage(const cups_page_header_t& header, const Geometry& geometry)
      : RowImage(header, geometry),
        rows_(geometry.rows - 2),
        bytes_(geometry.bytesPerRow - 1),
        printable_(rows_ >= 1 && bytes_ >= 1 && rows_ <= kMaxDots && bytes_ <= kMaxDots / 8) {}

  void Header() override {
    if (!printable_) {
      fprintf(stderr,
              "ERROR: Page %d: the label image (%d rows of %d bytes) cannot be sent as a ZPL II "
              "graphic (at most %d dots each way); current page will be blank.\n",
              job.page, geometry_.rows, geometry_.bytesPerRow, kMaxDots);
      return;
    }
    prev_ = ZebraPrevRow{};
    Emit("~DGR:GFX1.GRF,%lld,%d,", static_cast<long long>(rows_) * bytes_, bytes_);
  }

  void Row(const RasterRow& row, int32_t r) override {
    if (!printable_ || r >= rows_) return;
    Send(row.image());
  }

  void Trailer(int32_t r) override {
    if (!printable_) return;
    if (r < rows_) {
      const std::vector<uint8_t> white(static_cast<size_t>(geometry_.bytesPerRow), 0);
      for (; r < rows_; ++r) {
        CheckCancel();
        Send(white.data());
      }
    }
    Emit("\r\n");
  }

 private:
  static constexpr int32_t kMaxDots = 32000;

  void Send(const uint8_t* row) {
    encoded_.clear();
    ZebraEncodeScanLine(row, encoded_, geometry_.bytesPerRow, prev_);
    EmitBytes(encoded_.data(), encoded_.size());
  }

  int32_t rows_;   // rows sent: the last two rows of the image are not
  int32_t bytes_;  // bytes sent of each row: the last byte is not
  bool printable_;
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
