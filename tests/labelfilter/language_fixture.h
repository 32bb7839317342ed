// Helpers of the per-language tests: raster pages with chosen rows, one page run through a
// language's label commands in-process, and a whole job run through the filter binary.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filter_harness.h"
#include "jobsettings.h"
#include "labelfilter.h"
#include "pageloop.h"
#include "pcx.h"
#include "rasterwriter.h"

namespace langtest {

using Bytes = std::vector<uint8_t>;

inline std::string Str(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A page of `rows` rows of `bytes_per_row` bytes, every row given by row(r).
inline rasterwriter::Page PageOf(unsigned bytes_per_row, unsigned rows,
                                 const std::function<Bytes(unsigned)>& row, unsigned res = 203) {
  rasterwriter::Page page;
  page.width = bytes_per_row * 8;
  page.height = rows;
  page.xres = page.yres = res;
  page.bytesPerLine = bytes_per_row;
  page.bits.reserve(static_cast<size_t>(bytes_per_row) * rows);
  for (unsigned r = 0; r < rows; ++r) {
    Bytes b = row(r);
    b.resize(bytes_per_row, 0);
    page.bits.insert(page.bits.end(), b.begin(), b.end());
  }
  return page;
}

// A page whose every row is the same bytes.
inline rasterwriter::Page UniformPage(const Bytes& row, unsigned rows, unsigned res = 203) {
  return PageOf(
      static_cast<unsigned>(row.size()), rows, [&](unsigned) { return row; }, res);
}

// Bytes of row r of a page made by PageOf.
inline Bytes RowOf(const rasterwriter::Page& page, unsigned r) {
  const unsigned bpl = rasterwriter::BytesPerLine(page);
  return Bytes(page.bits.begin() + static_cast<long>(r) * bpl,
               page.bits.begin() + static_cast<long>(r + 1) * bpl);
}

// Deterministic pseudo-random row bytes.
inline Bytes NoiseRow(unsigned seed, unsigned bytes) {
  Bytes b(bytes);
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// One page of a job run in-process through the label commands, in the order of the page
// loop, after the job settings have been taken from its header. `prepare` may change the
// job settings first. The job set-up is not written.
class PageRun {
 public:
  PageRun(int model, const rasterwriter::Page& page, const std::function<void()>& prepare = nullptr,
          const rasterwriter::Options& options = {})
      : raster_(rasterwriter::Write({page}, options)) {
    labeltest::ResetFilterState();
    job.ModelNumber = model;
    ModelToLanguage(model);
    header_ok_ = raster_.NextHeader(&header_);
    if (!header_ok_) return;
    job.page = 1;
    job.copies = static_cast<int32_t>(header_.NumCopies);
    JobSettingsFromHeader(header_);
    if (prepare) prepare();
  }

  const cups_page_header_t& header() const { return header_; }

  // The image only (BuildGraphic).
  std::string Image() {
    EXPECT_TRUE(header_ok_);
    labeltest::PrinterCapture capture;
    BuildGraphic(job.page, header_, raster_.raster());
    return capture.Take();
  }

  // The whole label: image and label commands in page-loop order. A page whose image is
  // refused (PrepareImage) gets nothing, as in the page loop.
  std::string Label() {
    EXPECT_TRUE(header_ok_);
    labeltest::PrinterCapture capture;
    if (!PrepareImage(job.page, header_)) return capture.Take();
    const bool image_first = job.thermalIte == kDpl || job.thermalIte == kZpl ||
                             job.thermalIte == kCpcl || job.thermalIte == kIntermecDp;
    if (image_first) {
      DoGraphics(header_);
      BuildGraphic(job.page, header_, raster_.raster());
    }
    DoStart(header_, job.copies);
    DoSendGraphic(header_);
    if (!image_first) BuildGraphic(job.page, header_, raster_.raster());
    DoPrin(header_, job.copies);
    return capture.Take();
  }

 private:
  labeltest::MemoryRaster raster_;
  cups_page_header_t header_ = {};
  bool header_ok_ = false;
};

// Runs a whole job through the filter binary with a description of the model number.
inline labeltest::FilterResult RunJob(int model, const std::vector<rasterwriter::Page>& pages,
                                      const std::map<std::string, std::string>& options = {}) {
  labeltest::TempDir dir;
  const std::string ppd = dir.File("test.ppd");
  labeltest::WriteFile(ppd, labeltest::MakePpd(model, options));
  return labeltest::RunFilter(rasterwriter::Write(pages), {{"PPD", ppd}});
}

// The 128-byte PCX header of a 1-bit image: Xmax, Ymax and bytes per line as given.
inline std::string PcxHeaderBytes(int xmax, int ymax, int bytes_per_line) {
  std::string h(128, '\0');
  auto word = [&h](size_t at, int v) {
    h[at] = static_cast<char>(v & 0xFF);
    h[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = 1;
  word(8, xmax);
  word(10, ymax);
  word(12, 203);
  word(14, 203);
  h[16] = h[17] = h[18] = static_cast<char>(0xFF);
  h[65] = 1;
  word(66, bytes_per_line);
  word(68, 1);
  return h;
}

// The PCX rows of the given raster rows (bytes [left, left + bytes) of each), as the
// filter's shared PCX encoder writes them.
inline std::string PcxRows(const rasterwriter::Page& page, unsigned first, unsigned count,
                           unsigned left, unsigned bytes) {
  std::string out;
  std::vector<uint8_t> encoded(2 * bytes + 2);
  for (unsigned r = first; r < first + count; ++r) {
    const Bytes row = RowOf(page, r);
    const int n = PcxEncodeScanLine(row.data() + left, encoded.data(), static_cast<int>(bytes));
    out.append(reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(n));
  }
  return out;
}

}  // namespace langtest
