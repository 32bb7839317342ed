// TSC TSPL label, self-contained: size, gap, speed and density go out with every label, the
// page as BITMAP bands of non-blank rows with inverted bytes (0 for a black dot), then PRINT.
#include <cstdio>

#include "bands.h"
#include "labelfilter.h"
#include "output.h"
#include "rowbytes.h"

namespace {

// Splits the image into bands of non-blank rows and sends each, inverting every row with
// ink as soon as it has been looked at (a row without ink is never sent).
void optimizeImg(ImageRows& rows, uint8_t* buffer) {
  fputs("DEBUG: rastertokestrane, _optimizeImg() - BEGIN.\n", stderr);
  const int32_t bytes_per_row = rows.BytesPerRow();
  ForEachBand(
      buffer, bytes_per_row, rows.Count(), [&](uint8_t* into) { return rows.Next(into); },
      [&](const Band& band, const uint8_t* band_rows) {
        SendBand("BITMAP %d,%d,%d,%d,1,", band_rows, bytes_per_row, band);
      },
      [&](uint8_t* row) { InvertBytes(row, row, static_cast<size_t>(bytes_per_row)); });
  fputs("DEBUG: rastertokestrane, _optimizeImg() - END.\n", stderr);
  fflush(stderr);
}

void TsplDoStart(const cups_page_header_t& header, int32_t) {
  const int32_t gap = job.gap + 1;
  double width, height;
  if (job.extract == 1) {
    width = job.gwid / 2540.0;
    height = job.ghei / 2540.0;
  } else {
    width = header.cupsWidth / static_cast<double>(header.HWResolution[0]);
    height = header.cupsHeight / static_cast<double>(header.HWResolution[0]);
  }
  switch (job.sensor) {
    case 0:
    case 2:
      Emit("SIZE %1.2lf, %1.2lf\r\n", width, height);
      Emit("GAP %d mm, %d mm\r\n", gap, job.baroffset);
      break;
    case 1:
      Emit("SIZE %1.2lf, %1.2lf\r\n", width, height);
      EmitLine("GAP 0,0\r");
      break;
    case 3:
      Emit("BLINE %d mm, 0 mm\r\n", gap);
      Emit("SIZE %1.2lf, %1.2lf\r\n", width, height);
      break;
    default:
      break;
  }
  Emit("SPEED %d\r\n", job.feed);
  Emit("DENSITY %d\r\n", job.Temp);
  EmitLine("SET TEAR ON\r");
  EmitLine("CLS\r");
}

void TsplDoPrin(const cups_page_header_t&, int32_t copies) {
  Emit("PRINT %d,1\r\n", copies);
}

}  // namespace

const LanguageOps kTsplOps = {
    .DoGraphics = nullptr,
    .DoStart = TsplDoStart,
    .DoSendGraphic = nullptr,
    .DoPrin = TsplDoPrin,
    .MakeRowImage = nullptr,
    .PageImage = optimizeImg,
    .ImageFits = nullptr,
};
