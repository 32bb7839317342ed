// EZPL labels (Godex and C.Itoh printers), self-contained: the label settings go out with
// every label.
//
// Model 44 (language code 4) sends the page as bands of non-blank rows, each between its
// first and last used byte columns, from the page buffer; model 45 (code 6) sends every row
// of the page in a "~G" graphic. A "~G" row announces its length in one byte, so a page
// with rows of more than 255 bytes stops the job with an error line.
#include <cstdio>
#include <vector>

#include "bands.h"
#include "labelfilter.h"
#include "output.h"

namespace {

constexpr int32_t kMaxGraphicRow = 255;

// Splits the image into bands of non-blank rows and sends each.
void citohoptimizeImg(ImageRows& rows, uint8_t* buffer) {
  fputs("DEBUG: rastertokestrane, _optimizeImg() - BEGIN.\n", stderr);
  const int32_t bytes_per_row = rows.BytesPerRow();
  ForEachBand(
      buffer, bytes_per_row, rows.Count(), [&](uint8_t* into) { return rows.Next(into); },
      [&](const Band& band, const uint8_t* band_rows) {
        SendBand("Q%d,%d,%d,%d\r", band_rows, bytes_per_row, band);
      });
  fputs("DEBUG: rastertokestrane, _optimizeImg() - END.\n", stderr);
  fflush(stderr);
}

// Model 45: every row as CR, "G", its length in one byte and its bytes as they are.
// A "~G" row announces its length in one byte.
bool Ezpl2ImageFits(const cups_page_header_t&, const Geometry& geometry, Refusal* why) {
  if (geometry.bytesPerRow <= kMaxGraphicRow) return true;
  return Refuse(why,
                "the label image (%d bytes per row) is too wide for an EZPL graphic (at most %d "
                "bytes)",
                geometry.bytesPerRow, kMaxGraphicRow);
}

class Ezpl2Image : public RowImage {
 public:
  using RowImage::RowImage;

  void Header() override { Emit("~G"); }

  void Row(const RasterRow& row, int32_t) override {
    const uint8_t start[] = {'\r', 'G', static_cast<uint8_t>(geometry_.bytesPerRow & 0xFF)};
    EmitBytes(start, sizeof start);
    EmitBytes(row.image(), static_cast<size_t>(geometry_.bytesPerRow));
  }
};

std::unique_ptr<RowImage> MakeEzpl2Image(const cups_page_header_t& header,
                                         const Geometry& geometry) {
  return std::make_unique<Ezpl2Image>(header, geometry);
}

// The label settings of both variants. Model 45 puts the label size in the ^L line and
// ends with ^Q; model 44 puts it in the ^Q line and ends with ^L.
void LabelSettings(const cups_page_header_t& header, int32_t copies, bool model45) {
  int32_t sensor = job.sensor;
  if (!model45) {
    // Only the job's first label carries the ^G line: the setting keeps the new value.
    if (job.sensor == 10) {
      Emit("^G0\r");
      job.sensor = 0;
    } else if (job.sensor == 11) {
      Emit("^G1\r");
      job.sensor = 1;
    }
    sensor = job.sensor;
  } else if (sensor == 10 || sensor == 11) {
    // Model 45 has no ^G line; its size line follows the media these values stand for.
    sensor -= 10;
  }

  const int32_t gap = sensor == 0 || sensor == 2 || sensor == 3 ? job.gap : 0;
  int32_t width, height;
  if (job.extract == 1) {
    width = TruncToInt(job.gwid / 100.0);
    height = TruncToInt(job.ghei / 100.0);
  } else {
    width = TruncToInt(header.cupsWidth / static_cast<double>(header.HWResolution[0]) * 25.4);
    height = TruncToInt(header.cupsHeight / static_cast<double>(header.HWResolution[0]) * 25.4);
  }

  const char size = model45 ? 'L' : 'Q';
  switch (sensor) {
    case 0:
    case 2:
      Emit("^%c%d,%d\r", size, height, gap);
      break;
    case 1:
      Emit("^%c%d,%d,%d\r", size, height, 0, job.gap);
      break;
    case 3:
      Emit("^%c%d,%d,%d-\r", size, height, gap, 3);
      break;
    default:
      break;
  }
  Emit("^W%d\r", width);
  Emit("%s", job.Thermal == 1 ? "^AT\r" : "^AD\r");
  Emit("^S%d\r", job.feed);
  Emit("^H%d\r", job.Temp);
  Emit("^R%d\r", 10);
  Emit("^P%d\r", copies);
  Emit("^D%d\r", job.CutAction == 1 ? copies : 0);
  if (job.Peeler == 1) {
    Emit("^O%d\r", 1);
    Emit("^E%d\r", 10);
  } else {
    Emit("^O%d\r", 0);
    Emit("^E%d\r", 12);
  }
  Emit("%s", model45 ? "^Q\r" : "^L\r");
}

void EzplDoStart(const cups_page_header_t& header, int32_t copies) {
  LabelSettings(header, copies, false);
}

void Ezpl2DoStart(const cups_page_header_t& header, int32_t copies) {
  LabelSettings(header, copies, true);
}

void EzplDoPrin(const cups_page_header_t&, int32_t) {
  Emit("\rE\r");
}

void Ezpl2DoPrin(const cups_page_header_t&, int32_t) {
  Emit("\r@\r");
}

}  // namespace

const LanguageOps kEzplOps = {
    .DoGraphics = nullptr,
    .DoStart = EzplDoStart,
    .DoSendGraphic = nullptr,
    .DoPrin = EzplDoPrin,
    .MakeRowImage = nullptr,
    .PageImage = citohoptimizeImg,
    .ImageFits = nullptr,
};

const LanguageOps kEzpl2Ops = {
    .DoGraphics = nullptr,
    .DoStart = Ezpl2DoStart,
    .DoSendGraphic = nullptr,
    .DoPrin = Ezpl2DoPrin,
    .MakeRowImage = MakeEzpl2Image,
    .PageImage = nullptr,
    .ImageFits = Ezpl2ImageFits,
};
