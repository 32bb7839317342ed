// SATO SBPL label: the page as PCX graphics of at most 599 rows each, placed one below the
// other and aligned to the far end of the print head.
//
// A chunk's graphic command carries its byte count, so a chunk's encoded rows are collected
// in a fixed buffer of 32,768 bytes before it is written. A chunk is written when it holds
// 599 rows, or earlier when the next row would no longer fit in the buffer; the next chunk
// is placed directly below the rows of the one before. A page with rows so wide that a
// single encoded row might not fit stops the job with an error line.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "labelfilter.h"
#include "output.h"
#include "pcx.h"

namespace {

constexpr int32_t kChunkRows = 599;
constexpr size_t kChunkBytes = 32768;

// PCX keeps the last column in 16 bits, and the longest coding of a row must fit in a
// chunk.
bool SatoImageFits(const cups_page_header_t&, const Geometry& geometry, Refusal* why) {
  if (geometry.WholeBytesWidth() <= kMaxPcxDots &&
      static_cast<size_t>(PcxEncodedMax(geometry.bytesPerRow)) <= kChunkBytes)
    return true;
  return Refuse(why, "the label image (%d bytes per row) is too wide for a SATO graphic",
                geometry.bytesPerRow);
}

class SatoImage : public RowImage {
 public:
  SatoImage(const cups_page_header_t& header, const Geometry& geometry)
      : RowImage(header, geometry),
        width_(geometry.WholeBytesWidth()),
        chunk_(kChunkBytes),
        encoded_(static_cast<size_t>(PcxEncodedMax(geometry.bytesPerRow))) {}

  void Header() override {
    x_ = TruncToInt(job.headwidth * static_cast<double>(header_.HWResolution[0]) - width_);
    if (x_ < 0) x_ = 0;
  }

  void Row(const RasterRow& row, int32_t) override {
    if (rows_ < kChunkRows && used_ + encoded_.size() <= kChunkBytes) {
      // Room for the longest encoding: straight into the chunk.
      used_ += static_cast<size_t>(
          PcxEncodeScanLine(row.image(), chunk_.data() + used_, geometry_.bytesPerRow));
    } else {
      const int n = PcxEncodeScanLine(row.image(), encoded_.data(), geometry_.bytesPerRow);
      if (rows_ == kChunkRows || used_ + static_cast<size_t>(n) > kChunkBytes) WriteChunk();
      std::copy_n(encoded_.data(), n, chunk_.data() + used_);
      used_ += static_cast<size_t>(n);
    }
    ++rows_;
  }

  bool Trailer(int32_t) override {
    if (rows_ > 0) WriteChunk();
    Emit("\r\n");
    return true;
  }

 private:
  void WriteChunk() {
    CheckCancel();
    Emit("%cH%d", ESC, x_);
    Emit("%cV%d\r\n", ESC, y_);
    Emit("%cGP%05d,", ESC, static_cast<int>(128 + used_));
    PCXHeader(static_cast<int16_t>(width_ - 1), static_cast<int16_t>(rows_ - 1),
              static_cast<int16_t>(geometry_.bytesPerRow));
    EmitBytes(chunk_.data(), used_);
    y_ += rows_;
    rows_ = 0;
    used_ = 0;
  }

  int32_t width_;
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t rows_ = 0;  // rows in the chunk
  size_t used_ = 0;   // encoded bytes in the chunk
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> encoded_;
};

std::unique_ptr<RowImage> MakeSatoImage(const cups_page_header_t& header,
                                        const Geometry& geometry) {
  return std::make_unique<SatoImage>(header, geometry);
}

void SatoDoStart(const cups_page_header_t&, int32_t) {
  Emit("%c%cA", STX, ESC);
}

void SatoDoPrin(const cups_page_header_t&, int32_t copies) {
  Emit("%cQ%d\r\n", ESC, copies);
  if (job.CutAction > 0) Emit("%c~%04d\r\n", ESC, job.CutAction);
  Emit("%cZ%c\r\n", ESC, ETX);
}

}  // namespace

const LanguageOps kSatoOps = {
    .DoGraphics = nullptr,
    .DoStart = SatoDoStart,
    .DoSendGraphic = nullptr,
    .DoPrin = SatoDoPrin,
    .MakeRowImage = MakeSatoImage,
    .PageImage = nullptr,
    .ImageFits = SatoImageFits,
};
