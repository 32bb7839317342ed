// Zebra EPL2 label: the page as direct graphic (GW) commands in blocks of 56 rows.
//
// The label length L is the one the job set-up announces in its Q command; the first L - 2
// rows are sent, each without its last byte and inverted (EPL2 graphics use 0 for black).
// Every block announces its rows and bytes, and the printer reads exactly that many bytes
// before it looks for the next command, so the image always delivers what it announced:
// a label longer than the page sends only the rows the page has, and a raster stream that
// ends inside the image completes the block in progress with white rows and sends no
// further block (the rest of the label stays white). A label longer than the 65535 dots an
// EPL2 label can have stops the job with an error line.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "labelfilter.h"
#include "output.h"
#include "rowbytes.h"

namespace {

constexpr int32_t kBlockRows = 56;
constexpr int32_t kMaxLength = 65535;  // the label length of the Q command

// The label length in dots, as the job set-up works it out.
int32_t LabelLength(const cups_page_header_t& header, const Geometry& geometry) {
  if (job.extract == 1) return geometry.rows;
  if (header.cupsRowStep != 0)
    return TruncToInt(header.cupsRowStep / 10.0 * header.HWResolution[0] / 25.4);
  return TruncToInt(header.cupsHeight);
}

// The label needs room for an image, and EPL2 labels are at most 65535 dots long.
bool Epl2ImageFits(const cups_page_header_t& header, const Geometry& geometry, Refusal* why) {
  const int32_t length = LabelLength(header, geometry);
  if (length > kMaxLength) {
    return Refuse(why, "the label (%d rows) is longer than an EPL2 label can be (%d rows)", length,
                  kMaxLength);
  }
  if (std::min(length - 2, geometry.rows) < 1 || geometry.bytesPerRow - 1 < 1) {
    return Refuse(why, "the label (%d rows of %d bytes) is too small for an EPL2 image", length,
                  geometry.bytesPerRow);
  }
  return true;
}

class Epl2Image : public RowImage {
 public:
  Epl2Image(const cups_page_header_t& header, const Geometry& geometry)
      : RowImage(header, geometry) {
    length_ = LabelLength(header, geometry);
    // Rows sent: L - 2, but never more than the image holds.
    sent_ = std::min(length_ - 2, geometry.rows);
    bytes_ = geometry.bytesPerRow - 1;
    y0_ = job.thermalmod == 2 ? 24 : 0;
  }

  // The row loop runs over the label length; rows past the page end it by a failed read.
  int32_t RowCount() const override { return length_; }

  void Header() override { Emit("GW0,%d,%d,%d,", y0_, bytes_, std::min(kBlockRows, sent_)); }

  void Row(const RasterRow& row, int32_t r) override {
    if (r >= sent_) return;
    StartBlock(r);
    EmitEncoded(static_cast<size_t>(bytes_), [&](uint8_t* out) {
      InvertBytes(row.image(), out, static_cast<size_t>(bytes_));
      return bytes_;
    });
  }

  bool Trailer(int32_t r) override {
    if (r >= sent_) return true;
    // The stream ended inside the image: complete the block in progress with white. Its
    // header was written with its first row (row 0's with the image header).
    const int32_t block_end = std::min(sent_, (r == 0 ? 1 : (r - 1) / kBlockRows + 1) * kBlockRows);
    const std::vector<uint8_t> white(static_cast<size_t>(bytes_), 0xFF);
    for (; r < block_end; ++r) EmitBytes(white.data(), white.size());
    return true;
  }

 private:
  void StartBlock(int32_t r) {
    if (r > 0 && r % kBlockRows == 0)
      Emit("\r\nGW0,%d,%d,%d,", r + y0_, bytes_, std::min(kBlockRows, sent_ - r));
  }

  int32_t length_ = 0;
  int32_t sent_ = 0;
  int32_t bytes_ = 0;
  int32_t y0_ = 0;
};

std::unique_ptr<RowImage> MakeEpl2Image(const cups_page_header_t& header,
                                        const Geometry& geometry) {
  return std::make_unique<Epl2Image>(header, geometry);
}

void Epl2DoStart(const cups_page_header_t&, int32_t) {
  EmitLine("N\r");
}

void Epl2DoPrin(const cups_page_header_t&, int32_t copies) {
  EmitLine("\r");
  Emit("P%d\r\n\r\n", copies);
}

}  // namespace

const LanguageOps kEpl2Ops = {
    .DoGraphics = nullptr,
    .DoStart = Epl2DoStart,
    .DoSendGraphic = nullptr,
    .DoPrin = Epl2DoPrin,
    .MakeRowImage = MakeEpl2Image,
    .PageImage = nullptr,
    .ImageFits = Epl2ImageFits,
};
