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
#include "pagelimits.h"
#include "pcx.h"

namespace {

// PCX holds 16-bit sizes; an image without a whole byte or a row has nothing to send.
bool Printable(const Geometry& geometry) {
  return geometry.bytesPerRow > 0 && geometry.rows > 0 && geometry.rows <= 65536 &&
         std::min(geometry.width, 8 * geometry.bytesPerRow) <= 65536;
}

void CpclDoGraphics(const cups_page_header_t& header) {
  if (job.page > 1) {
    Emit("! 0 %u %u %u %u\r\n", header.HWResolution[0], header.HWResolution[1], header.cupsHeight,
         static_cast<unsigned>(job.copies));
  }
  if (PageTooLarge(header)) return;  // the row loop reports it and sends no image
  const Geometry geometry = ComputeGeometry(header);
  if (!Printable(geometry)) {
    fprintf(stderr,
            "ERROR: Page %d: the label image (%d rows of %d bytes) cannot be sent as a CPCL "
            "picture; current page will be blank.\n",
            job.page, geometry.rows, geometry.bytesPerRow);
    return;
  }
  EmitLine("PCX 0 0\r");
}

// The PCX picture of the page. Its header announces the rows, and the printer decodes
// that many before it reads the next command, so a raster stream that ends inside the
// image is completed with white rows.
class CpclImage : public RowImage {
 public:
  CpclImage(const cups_page_header_t& header, const Geometry& geometry)
      : RowImage(header, geometry), printable_(Printable(geometry)) {}

  void Header() override {
    if (!printable_) return;
    // A window's image is its whole bytes: the dots beyond the last one are not sent.
    const int32_t width = std::min(geometry_.width, 8 * geometry_.bytesPerRow);
    PCXHeader(static_cast<int16_t>(width - 1), static_cast<int16_t>(geometry_.rows - 1),
              static_cast<int16_t>(geometry_.bytesPerRow));
  }

  void Row(const RasterRow& row, int32_t) override {
    if (!printable_) return;
    EmitEncoded(static_cast<size_t>(PcxEncodedMax(geometry_.bytesPerRow)), [&](uint8_t* out) {
      return PcxEncodeScanLine(row.image(), out, geometry_.bytesPerRow);
    });
  }

  void Trailer(int32_t r) override {
    if (!printable_) return;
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
  }

 private:
  bool printable_;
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
};
