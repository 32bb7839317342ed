// Intermec Direct Protocol label: the page stored on the printer as the image
// "PGFX000.PCX", placed by the label layout, printed and removed again.
//
// Direct Protocol places stored images only, so every page is first downloaded under that
// name with the protocol's image download statement
//
//   IMAGE LOAD "PGFX000.PCX",<size>,""   (ended by CR alone)
//
// followed by exactly <size> bytes of a PCX file (the printer converts it into an image in
// its temporary memory; the empty flag keeps it out of the permanent one). The line ends
// with CR only, because the printer starts counting the file's bytes right after the
// statement's CR, and an LF there would be taken as the file's first byte. The PCX file is
// built from the page's rows by the row loop and written in one piece once its size is
// known, right before the layout line that places it: the header states the rows actually
// read, so a raster stream that ends inside the page still gives a consistent file. Nothing
// of the page (nor, on the job's first page, the job set-up) is written before the picture
// is complete, so a picture that cannot be sent leaves nothing behind.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "labelfilter.h"
#include "output.h"
#include "pagelimits.h"
#include "pcx.h"

namespace {

constexpr char kImageName[] = "PGFX000.PCX";

// The encoded rows of the page being built, kept from page to page so that every page
// after the first finds its room already there. It grows by doubling, without clearing
// the new room: the rows are written before they are read.
struct EncodedImage {
  std::unique_ptr<uint8_t[]> data;
  size_t capacity = 0;

  void Reserve(size_t used, size_t need) {
    if (need <= capacity) return;
    const size_t grown = std::max(2 * capacity, need);
    auto bigger = std::make_unique_for_overwrite<uint8_t[]>(grown);
    if (used > 0) memcpy(bigger.get(), data.get(), used);
    data = std::move(bigger);
    capacity = grown;
  }
};

EncodedImage encoded_image;

// The page's picture once its rows are coded: what its PCX header states, and the bytes of
// encoded_image it takes. DpDoSendGraphic stores it on the printer.
struct Picture {
  bool ready = false;
  int32_t width = 0;  // dots
  int32_t rows = 0;
  int32_t bytesPerRow = 0;
  size_t size = 0;  // bytes of the encoded rows
};

Picture picture;

// PCX keeps the last column and row in 16 bits.
bool DpImageFits(const cups_page_header_t&, const Geometry& geometry, Refusal* why) {
  if (geometry.WholeBytesWidth() <= kMaxPcxDots && geometry.rows <= kMaxPcxDots) return true;
  return Refuse(why,
                "the label image (%d rows of %d bytes) cannot be stored on the printer as a PCX "
                "picture (at most %d x %d dots)",
                geometry.rows, geometry.bytesPerRow, kMaxPcxDots, kMaxPcxDots);
}

class DpImage : public RowImage {
 public:
  DpImage(const cups_page_header_t& header, const Geometry& geometry)
      : RowImage(header, geometry), width_(geometry.WholeBytesWidth()) {}

  void Row(const RasterRow& row, int32_t) override {
    if (too_large_) return;
    encoded_image.Reserve(size_, size_ + static_cast<size_t>(PcxEncodedMax(geometry_.bytesPerRow)));
    size_ += static_cast<size_t>(
        PcxEncodeScanLine(row.image(), encoded_image.data.get() + size_, geometry_.bytesPerRow));
    if (size_ > kMaxPageBytes) {
      too_large_ = true;
      encoded_image = EncodedImage{};
      return;
    }
    ++rows_;
  }

  // The picture is sent (DpDoSendGraphic) only once it is complete; a picture that grew too
  // large, or that got no row before the raster stream ended, is not sent, and the label that
  // would place it is not written either.
  bool Trailer(int32_t) override {
    picture = Picture{};
    if (too_large_) {
      Refusal why;
      Refuse(&why,
             "the label image (%d rows of %d bytes) takes more than the %llu MiB that the filter "
             "holds for a picture to store on the printer",
             geometry_.rows, geometry_.bytesPerRow,
             static_cast<unsigned long long>(kMaxPageBytes >> 20));
      ReportRefusal(job.page, why);
      return false;
    }
    if (rows_ == 0) {
      Refusal why;
      Refuse(&why, "the raster data ended before the first row of the label image");
      ReportRefusal(job.page, why);
      return false;
    }
    picture = Picture{true, width_, rows_, geometry_.bytesPerRow, size_};
    return true;
  }

 private:
  int32_t width_;
  bool too_large_ = false;
  int32_t rows_ = 0;
  size_t size_ = 0;  // bytes of the encoded rows
};

std::unique_ptr<RowImage> MakeDpImage(const cups_page_header_t& header, const Geometry& geometry) {
  return std::make_unique<DpImage>(header, geometry);
}

// The picture's download statement and file, then the layout line that places it.
void DpDoSendGraphic(const cups_page_header_t&) {
  if (picture.ready) {
    Emit("IMAGE LOAD \"%s\",%zu,\"\"\r", kImageName, 128 + picture.size);
    PCXHeader(static_cast<int16_t>(picture.width - 1), static_cast<int16_t>(picture.rows - 1),
              static_cast<int16_t>(picture.bytesPerRow));
    EmitBytes(encoded_image.data.get(), picture.size);
    picture.ready = false;
  }
  EmitLine("PP2,3:PM\"PGFX000.PCX\"\r");
}

void DpDoPrin(const cups_page_header_t&, int32_t copies) {
  EmitLine("LAYOUT RUN \"\"\r");
  if (copies < 2)
    EmitLine("PF\r");
  else
    Emit("PF %d\r\n", copies);
  EmitLine("PRINT KEY OFF\r");
  EmitLine("REMOVE IMAGE \"PGFX000.PCX\"\r");
}

}  // namespace

const LanguageOps kIntermecDpOps = {
    .DoGraphics = nullptr,
    .DoStart = nullptr,
    .DoSendGraphic = DpDoSendGraphic,
    .DoPrin = DpDoPrin,
    .MakeRowImage = MakeDpImage,
    .PageImage = nullptr,
    .ImageFits = DpImageFits,
};
