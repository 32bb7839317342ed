// Label window, row loop and page reader of labelfilter.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "labelfilter.h"
#include "output.h"
#include "pagelimits.h"

std::unique_ptr<uint8_t[]> ImgBuf;

namespace {

// Progress lines waiting to be written: those of about five bursts.
constexpr size_t kLongestLine = 64;
constexpr size_t kBurstText = 32 * kLongestLine;
char progress_text[4 * kBurstText];
size_t progress_used = 0;

}  // namespace

namespace {

// Appends the decimal digits of value.
char* PutDecimal(char* out, int64_t value) {
  if (value < 0) {
    *out++ = '-';
    value = -value;
  }
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* PutText(char* out, const char* text, size_t length) {
  memcpy(out, text, length);
  return out + length;
}

}  // namespace

// "INFO: Printing page %d, %d%% complete...\n", put together by hand: a burst writes 32.
void AddProgressLine(int32_t page, uint32_t percent) {
  static constexpr char kStart[] = "INFO: Printing page ";
  static constexpr char kEnd[] = "% complete...\n";
  if (sizeof progress_text - progress_used < kLongestLine) WriteProgressLines();
  char* out = progress_text + progress_used;
  out = PutText(out, kStart, sizeof kStart - 1);
  out = PutDecimal(out, page);
  out = PutText(out, ", ", 2);
  out = PutDecimal(out, static_cast<int32_t>(percent));
  out = PutText(out, kEnd, sizeof kEnd - 1);
  progress_used = static_cast<size_t>(out - progress_text);
}

void WriteProgressLines() {
  if (progress_used == 0) return;
  FlushPrinter();
  const char* text = progress_text;
  size_t left = progress_used;
  progress_used = 0;
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // status lines are not worth failing the job for
    text += n;
    left -= static_cast<size_t>(n);
  }
}

namespace {

// The label window as the settings place it, before it is clipped to the page.
Geometry UnclippedWindow(const cups_page_header_t& header) {
  Geometry g;
  const int64_t line = header.cupsBytesPerLine;
  const double res = header.HWResolution[0];
  g.width = TruncToInt(job.gwid / 2540.0 * res);
  g.bytesPerRow = g.width / 8;
  g.rows = TruncToInt(job.ghei / 2540.0 * res);
  if (job.gtop == -1)
    g.top = TruncToInt((static_cast<double>(header.cupsHeight) - g.rows) / 2.0);
  else
    g.top = TruncToInt(job.gtop / 2540.0 * res);
  if (job.gleft == -1) {
    const int64_t spare = line - g.bytesPerRow;
    g.left = TruncToInt(static_cast<double>(spare >= 0 ? spare / 2 : (spare - 1) / 2));
  } else {
    g.left = TruncToInt(job.gleft / 2540.0 * res / 8.0);
  }
  return g;
}

}  // namespace

Geometry ComputeGeometry(const cups_page_header_t& header) {
  Geometry g;
  if (job.extract != 1) {
    g.width = TruncToInt(header.cupsWidth);
    g.bytesPerRow = TruncToInt(header.cupsBytesPerLine);
    g.rows = TruncToInt(header.cupsHeight);
    return g;
  }
  g = UnclippedWindow(header);

  // Keep the window on the page: its bytes inside the raster row, its rows inside the page.
  // A window that starts above the page starts at its first row, as one that starts left of
  // the row starts at its first byte.
  const int64_t line = header.cupsBytesPerLine;
  if (g.width < 0) g.width = 0;
  if (g.bytesPerRow < 0) g.bytesPerRow = 0;
  if (g.rows < 0) g.rows = 0;
  if (g.top < 0) g.top = 0;
  if (g.top > static_cast<int64_t>(header.cupsHeight)) g.top = TruncToInt(header.cupsHeight);
  if (g.rows > static_cast<int64_t>(header.cupsHeight) - g.top)
    g.rows = TruncToInt(static_cast<double>(header.cupsHeight) - g.top);
  if (g.left < 0) g.left = 0;
  if (g.left > line) g.left = TruncToInt(static_cast<double>(line));
  if (g.bytesPerRow > line - g.left) {
    g.bytesPerRow = TruncToInt(static_cast<double>(line - g.left));
    g.width = g.bytesPerRow * 8;
  }
  return g;
}

bool Refuse(Refusal* why, const char* format, ...) {
  if (why != nullptr) {
    va_list args;
    va_start(args, format);
    vsnprintf(why->text, sizeof why->text, format, args);
    va_end(args);
  }
  return false;
}

void ReportRefusal(int32_t page, const Refusal& why) {
  fprintf(stderr, "ERROR: Page %d: %s; the job is stopped.\n", page, why.text);
}

bool PageTooLarge(const cups_page_header_t& header) {
  return header.cupsBytesPerLine > kMaxRowBytes;
}

namespace {

// Bytes of the page buffer for the image of the geometry.
uint64_t ImageBytes(const Geometry& geometry) {
  return static_cast<uint64_t>(std::max(geometry.rows, 0)) *
         static_cast<uint64_t>(std::max(geometry.bytesPerRow, 0));
}

// Whether the page's image can be sent in the job's language; when not, why says so.
bool ImageCanBeSent(const cups_page_header_t& header, Refusal* why) {
  const LanguageOps* ops = LanguageFor(job.thermalIte);
  if (ops == nullptr || (ops->MakeRowImage == nullptr && ops->PageImage == nullptr)) return true;
  // Rows are read whole into a row buffer, except by a page-image language without a window,
  // which reads them straight into the page buffer (bounded below).
  const bool row_buffer = ops->PageImage == nullptr || job.extract == 1;
  if (row_buffer && PageTooLarge(header)) {
    return Refuse(why,
                  "the page is too large to print (%u x %u dots, %u bytes per row; at most %u)",
                  header.cupsWidth, header.cupsHeight, header.cupsBytesPerLine, kMaxRowBytes);
  }
  const Geometry geometry = ComputeGeometry(header);
  if (job.extract == 1 && (geometry.rows < 1 || geometry.bytesPerRow < 1)) {
    const Geometry set = UnclippedWindow(header);
    return Refuse(why,
                  "the label window of the queue's settings (%d x %d dots, %lld dots from the "
                  "left, %d from the top) holds no whole byte and row of the page (%u x %u dots)",
                  set.width, set.rows, 8ll * set.left, set.top, header.cupsWidth,
                  header.cupsHeight);
  }
  if (ops->ImageFits != nullptr && !ops->ImageFits(header, geometry, why)) return false;
  if (ops->PageImage != nullptr && ImageBytes(geometry) > kMaxPageBytes) {
    return Refuse(why,
                  "the label image (%d rows of %d bytes) is larger than the %llu MiB that the "
                  "filter holds for a page",
                  geometry.rows, geometry.bytesPerRow,
                  static_cast<unsigned long long>(kMaxPageBytes >> 20));
  }
  return true;
}

// The page buffer is taken for the image of one page; this is its size.
uint64_t page_buffer_size = 0;

// Takes ImgBuf for the page's image, for the page-image languages; true when it is there
// (or not needed).
bool TakePageBuffer(const cups_page_header_t& header) {
  const LanguageOps* ops = LanguageFor(job.thermalIte);
  if (ops == nullptr || ops->PageImage == nullptr) return true;
  const uint64_t size = std::max<uint64_t>(ImageBytes(ComputeGeometry(header)), 1);
  if (ImgBuf && page_buffer_size >= size) return true;
  ImgBuf.reset();
  // Not cleared: the image steps write every row before they read it, and a band image
  // touches only the rows of the band it is collecting.
  if (size <= kMaxPageBytes) ImgBuf.reset(new (std::nothrow) uint8_t[size]);
  page_buffer_size = ImgBuf ? size : 0;
  return ImgBuf != nullptr;
}

}  // namespace

bool PrepareImage(int32_t page, const cups_page_header_t& header) {
  Refusal why;
  if (!ImageCanBeSent(header, &why)) {
    ReportRefusal(page, why);
    return false;
  }
  if (!TakePageBuffer(header)) {
    fputs("ERROR: rastertokestrane, main() - ", stderr);
    fputs("failed to allocate image buffer for the current page; ", stderr);
    fputs("the job is stopped.\n", stderr);
    return false;
  }
  return true;
}

uint32_t DropRows(const cups_page_header_t& header, cups_raster_t* ras, uint32_t rows_read) {
  // Read in chunks so that an absurd row length never sizes a buffer.
  std::vector<unsigned char> scratch(std::min<uint32_t>(header.cupsBytesPerLine, kDropChunk));
  if (scratch.empty()) return rows_read;
  while (rows_read < header.cupsHeight) {
    CheckCancel();
    uint32_t left = header.cupsBytesPerLine;
    while (left > 0) {
      const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(scratch.size()));
      if (cupsRasterReadPixels(ras, scratch.data(), n) == 0) return rows_read;
      left -= n;
    }
    ++rows_read;
  }
  return rows_read;
}

bool BuildGraphic(int32_t page, const cups_page_header_t& header, cups_raster_t* ras) {
  const LanguageOps* ops = LanguageFor(job.thermalIte);
  if (ops == nullptr || (ops->MakeRowImage == nullptr && ops->PageImage == nullptr)) {
    DropRows(header, ras, 0);
    return true;
  }
  // The page loop refuses such a page before it writes anything of it; this keeps the image
  // steps to images that fit for every other caller too.
  if (!ImageCanBeSent(header, nullptr) || !TakePageBuffer(header)) {
    DropRows(header, ras, 0);
    return false;
  }
  if (ops->PageImage != nullptr) {
    kestranepage(header, ras);
    return true;
  }

  const Geometry geometry = ComputeGeometry(header);
  std::unique_ptr<RowImage> image = ops->MakeRowImage(header, geometry);
  image->Header();

  std::vector<uint8_t> row(std::max<uint32_t>(header.cupsBytesPerLine, 1));
  uint32_t rows_read = 0;
  if (job.extract == 1 && geometry.top > 0) {
    while (rows_read < static_cast<uint32_t>(geometry.top) &&
           cupsRasterReadPixels(ras, row.data(), header.cupsBytesPerLine) != 0) {
      ++rows_read;
    }
  }

  const int32_t row_count = image->RowCount();
  int32_t r = 0;
  for (; r < row_count; ++r) {
    CheckCancel();
    if ((r & 0x60) == 0) {
      AddProgressLine(page,
                      static_cast<uint32_t>(header.cupsHeight != 0
                                                ? static_cast<uint64_t>(r) * 100 / header.cupsHeight
                                                : 0));
    }
    if (cupsRasterReadPixels(ras, row.data(), header.cupsBytesPerLine) == 0) break;
    ++rows_read;
    image->Row(RasterRow{row.data(), header.cupsBytesPerLine, geometry.left}, r);
    // A burst ends: its lines wait for the next ones while there is room for them.
    if ((r & 0x7F) == 31 && sizeof progress_text - progress_used < kBurstText) WriteProgressLines();
  }
  WriteProgressLines();
  CheckCancel();
  const bool sent = image->Trailer(r);
  DropRows(header, ras, rows_read);
  return sent;
}

ImageRows::ImageRows(const cups_page_header_t& header, cups_raster_t* ras, const Geometry& geometry)
    : header_(header),
      ras_(ras),
      geometry_(geometry),
      bytes_per_row_(job.extract == 1 ? geometry.bytesPerRow : TruncToInt(header.cupsBytesPerLine)),
      rows_(job.extract == 1 ? geometry.rows : TruncToInt(header.cupsHeight)) {
  if (job.extract == 1) row_.reset(new uint8_t[std::max<uint32_t>(header.cupsBytesPerLine, 1)]);
}

bool ImageRows::Next(uint8_t* into) {
  if (ended_ || next_ >= rows_) return false;
  const uint32_t line = header_.cupsBytesPerLine;
  if (job.extract != 1) {
    CheckCancel();
    if (cupsRasterReadPixels(ras_, into, line) == 0) {
      ended_ = true;
      return false;
    }
  } else {
    // The window lies inside the page (ComputeGeometry): its rows are rows top to
    // top + rows - 1 of the page.
    for (;;) {
      CheckCancel();
      if (cupsRasterReadPixels(ras_, row_.get(), line) == 0) {
        ended_ = true;
        return false;
      }
      if (raster_rows_ >= static_cast<uint32_t>(geometry_.top)) break;
      ++raster_rows_;
    }
    std::copy_n(row_.get() + geometry_.left, bytes_per_row_, into);
  }
  ++raster_rows_;
  ++next_;
  return true;
}

void ImageRows::Finish() {
  if (!ended_) DropRows(header_, ras_, raster_rows_);
}

void kestranepage(const cups_page_header_t& header, cups_raster_t* ras) {
  const LanguageOps* ops = LanguageFor(job.thermalIte);
  ImageRows rows(header, ras, ComputeGeometry(header));
  ops->PageImage(rows, ImgBuf.get());
  rows.Finish();
  ImgBuf.reset();
  page_buffer_size = 0;
}
