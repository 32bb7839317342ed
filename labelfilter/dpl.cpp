// Datamax DPL label: the page as a PCX image stored under "gfx1", placed by a label format.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "labelfilter.h"
#include "output.h"
#include "pagelimits.h"
#include "pcx.h"

namespace {

void DplDoSendGraphic(const cups_page_header_t&) {
  const char speed = static_cast<char>(job.feed);
  if (job.CutAction < 1) {
    Emit("\r%cL\rH%02d\rD11\rP%c\rp%c\rS%c\rA2\r", STX, job.Temp, speed, 'E', speed);
  } else {
    Emit("\r%cL\rH%02d\rD11\rP%c\rp%c\rS%c\r:%04d\rA2\r", STX, job.Temp, speed, 'E', speed,
         job.CutAction);
  }
  Emit("1Y11000%04d%04dgfx1\r", 0, 0);
}

void DplDoPrin(const cups_page_header_t&, int32_t copies) {
  Emit("\rQ%04d\rE\r", copies);
  Emit("%cxCGgfx1\r%czC\r", STX, STX);
}

// Picture width in dots: the raster's width, or a window's whole bytes.
int32_t PictureWidth(const cups_page_header_t& header, const Geometry& geometry) {
  return job.extract == 1 ? 8 * geometry.bytesPerRow : TruncToInt(header.cupsWidth);
}

// PCX keeps the last column and row in 16 bits.
bool DplImageFits(const cups_page_header_t& header, const Geometry& geometry, Refusal* why) {
  const int32_t width = PictureWidth(header, geometry);
  if (width >= 1 && geometry.rows >= 1 && geometry.bytesPerRow >= 1 && width <= kMaxPcxDots &&
      geometry.rows <= kMaxPcxDots && static_cast<uint32_t>(geometry.bytesPerRow) <= kMaxRowBytes)
    return true;
  return Refuse(why,
                "the label image (%d x %d dots) cannot be sent as a DPL picture (at most %d x %d)",
                width, geometry.rows, kMaxPcxDots, kMaxPcxDots);
}

}  // namespace

// The DPL page image: the page's image rows read into the page buffer (rows that a raster
// stream ending inside the page does not deliver are white), then written as PCX, turned by
// 180 degrees when orientat is set, behind the command that stores it on the printer as
// "gfx1". The store command goes out only together with its picture: the printer takes
// whatever follows it as picture data.
void datamaxbuildpcx(ImageRows& rows, uint8_t* image) {
  const int32_t bytes_per_row = rows.BytesPerRow();
  const int32_t count = rows.Count();
  const size_t row_bytes = static_cast<size_t>(bytes_per_row);
  int32_t read = 0;
  while (read < count && rows.Next(image + static_cast<size_t>(read) * row_bytes)) ++read;
  std::fill(image + static_cast<size_t>(read) * row_bytes,
            image + static_cast<size_t>(count) * row_bytes, 0);

  const int32_t width = PictureWidth(rows.header(), rows.geometry());
  Emit("%cICPgfx1\r", STX);
  PCXHeader(static_cast<int16_t>(width - 1), static_cast<int16_t>(count - 1),
            static_cast<int16_t>(bytes_per_row));

  std::vector<uint8_t> turned(row_bytes);
  for (int32_t i = 0; i < count; ++i) {
    CheckCancel();
    const int32_t stored = job.orientat == 0 ? i : count - 1 - i;
    const uint8_t* row = image + static_cast<size_t>(stored) * row_bytes;
    if (job.orientat != 0) {
      for (int32_t j = 0; j < bytes_per_row; ++j)
        turned[j] = BitReverseTable[row[bytes_per_row - 1 - j]];
      row = turned.data();
    }
    EmitEncoded(static_cast<size_t>(PcxEncodedMax(bytes_per_row)),
                [&](uint8_t* out) { return PcxEncodeScanLine(row, out, bytes_per_row); });
  }
}

// The image store command that announces the picture is written by datamaxbuildpcx.
const LanguageOps kDplOps = {
    .DoGraphics = nullptr,
    .DoStart = nullptr,
    .DoSendGraphic = DplDoSendGraphic,
    .DoPrin = DplDoPrin,
    .MakeRowImage = nullptr,
    .PageImage = datamaxbuildpcx,
    .ImageFits = DplImageFits,
};
