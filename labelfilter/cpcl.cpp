// Zebra CPCL label: the page as a PCX picture placed at 0,0, then FORM and PRINT.
//
// A CPCL label starts with its "! 0 ..." line and ends with PRINT; the printer ignores
// everything between a PRINT and the next "!" line. The job set-up opens the first label,
// so every later page opens its own with the same line for its own header.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "labelfilter.h"
#include "output.h"
#include "pcx.h"

namespace {

// PCX holds 16-bit sizes.
bool CpclImageFits(const cups_page_header_t&, const Geometry& geometry, Refusal* why) {
  if (geometry.rows <= kMaxPcxDots && geometry.WholeBytesWidth() <= kMaxPcxDots) return true;
  return Refuse(why, "the label image (%d rows of %d bytes) cannot be sent as a CPCL picture",
                geometry.rows, geometry.bytesPerRow);
}

void CpclDoGraphics(const cups_page_header_t& header) {
  if (job.page > 1) {
    Emit("! 0 %u %u %u %u\r\n", header.HWResolution[0], header.HWResolution[1], header.cupsHeight,
         static_cast<unsigned>(job.copies));
  }
  EmitLine("PCX 0 0\r");
}

// The PCX picture of the page. Its header announces the rows, and the printer decodes
// that many before it reads the next command, so a raster stream that ends inside the
// image is completed with white rows.
class CpclImage : public RowImage {
 public:
  using RowImage::RowImage;

  void Header() override {
    PCXHeader(static_cast<int16_t>(geometry_.WholeBytesWidth() - 1),
              static_cast<int16_t>(geometry_.rows - 1),
              static_cast<int16_t>(geometry_.bytesPerRow));
  }

  void Row(const RasterRow& row, int32_t) override {
    EmitEncoded(static_cast<size_t>(PcxEncodedMax(geometry_.bytesPerRow)), [&](uint8_t* out) {
      return PcxEncodeScanLine(row.image(), out, geometry_.bytesPerRow);
    });
  }

  bool Trailer(int32_t r) override {
    if (r < geometry_.rows) {
      const std::vector<uint8_t> white(static_cast<size_t>(geometry_.bytesPerRow), 0);
      std::vector<uint8_t> encoded(static_cast<size_t>(PcxEncodedMax(geometry_.bytesPerRow)));
      const int n = PcxEncodeScanLine(white.data(), encoded.data(), geometry_.bytesPerRow);
      for (; r < geometry_.rows; ++r) {
        CheckCancel();
        EmitBytes(encoded.data(), static_cast<size_t>(n));
      }
    }
    Emit("\r\n");
    return true;
  }
};

std::unique_ptr<RowImage> MakeCpclImage(const cups_page_header_t& header,
                                        const Geometry& geometry) {
  return std::make_unique<CpclImage>(header, geometry);
}

void CpclDoPrin(const cups_page_header_t&, int32_t) {
  if (job.CutAction > 0) EmitLine("CUT\r");
  EmitLine("FORM\r");
  EmitLine("PRINT\r");
}

}  // namespace

const LanguageOps kCpclOps = {
    .DoGraphics = CpclDoGraphics,
    .DoStart = nullptr,
    .DoSendGraphic = nullptr,
    .DoPrin = CpclDoPrin,
    .MakeRowImage = MakeCpclImage,
    .PageImage = nullptr,
    .ImageFits = CpclImageFits,
};
