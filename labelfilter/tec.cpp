// Toshiba TEC label: the page as an SG graphic of raw rows, then the issue command with its
// cut count, and after the job's last label the command that ends cutting.
//
// Every TEC command is framed by ESC before it and LF NUL after it. The graphic announces
// its width and rows, and the printer reads (width + 7) / 8 bytes for every row, so the width
// sent is that of the whole bytes of a row, and a raster stream that ends inside the image
// is completed with white rows.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "labelfilter.h"
#include "output.h"

namespace {

// The graphic's width has four digits, its height four or five.
bool TecImageFits(const cups_page_header_t&, const Geometry& geometry, Refusal* why) {
  if (geometry.WholeBytesWidth() <= 9999 && geometry.rows <= 99999) return true;
  return Refuse(why, "the label image (%d x %d dots) cannot be sent as a TEC graphic",
                geometry.WholeBytesWidth(), geometry.rows);
}

class TecImage : public RowImage {
 public:
  TecImage(const cups_page_header_t& header, const Geometry& geometry)
      : RowImage(header, geometry), width_(geometry.WholeBytesWidth()) {}

  void Header() override { Emit("%cSG;0000,0000,%04d,%04d,1,", ESC, width_, geometry_.rows); }

  void Row(const RasterRow& row, int32_t) override {
    EmitBytes(row.image(), static_cast<size_t>(geometry_.bytesPerRow));
  }

  bool Trailer(int32_t r) override {
    if (r < geometry_.rows) {
      const std::vector<uint8_t> white(static_cast<size_t>(geometry_.bytesPerRow), 0);
      for (; r < geometry_.rows; ++r) {
        CheckCancel();
        EmitBytes(white.data(), white.size());
      }
    }
    Emit("\n%c", NUL);
    return true;
  }

 private:
  int32_t width_;
};

std::unique_ptr<RowImage> MakeTecImage(const cups_page_header_t& header, const Geometry& geometry) {
  return std::make_unique<TecImage>(header, geometry);
}

char SensorChar() {
  switch (job.sensor) {
    case 0:
      return '2';
    case 1:
      return '0';
    case 2:
      return '1';
    case 3:
    case 4:
      return '3';
    default:
      return '2';
  }
}

// Labels between two cuts: CutAction on every CutAction-th page and on the job's last
// (1 for a cut at the end of the job only), 0 elsewhere and when not tearing off.
int32_t CutCount() {
  if (job.Peeler != 0 || job.CutAction <= 0) return 0;
  const bool every_n = job.CutAction < 999 && job.page % job.CutAction == 0;
  if (every_n || job.lastpage == 1) return job.CutAction == 999 ? 1 : job.CutAction;
  return 0;
}

void TecDoPrin(const cups_page_header_t&, int32_t copies) {
  const char issue_mode = job.Peeler == 1 && job.CutAction == 0 ? 'D' : 'C';
  const char speed = job.feed >= 0 && job.feed <= 9 ? static_cast<char>('0' + job.feed) : 'A';
  const char ribbon = job.Thermal == 1 ? '1' : '0';
  const char rotation = job.orientat == 0 ? '0' : '1';
  Emit("%cXS;I,%04d,%03d%c%c%c%c%c0\n%c", ESC, copies, CutCount(), SensorChar(), issue_mode, speed,
       ribbon, rotation, NUL);
  if (job.CutAction > 0 && job.lastpage == 1) Emit("%cIB\n%c", ESC, NUL);
}

}  // namespace

const LanguageOps kTecOps = {
    .DoGraphics = nullptr,
    .DoStart = nullptr,
    .DoSendGraphic = nullptr,
    .DoPrin = TecDoPrin,
    .MakeRowImage = MakeTecImage,
    .PageImage = nullptr,
    .ImageFits = TecImageFits,
};
