// Label window, row loop and page reader of labelfilter.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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

Geometry ComputeGeometry(const cups_page_header_t& header) {
  Geometry g;
  const int64_t line = header.cupsBytesPerLine;
  if (job.extract != 1) {
    g.width = TruncToInt(header.cupsWidth);
    g.bytesPerRow = TruncToInt(header.cupsBytesPerLine);
    g.rows = TruncToInt(header.cupsHeight);
    return g;
  }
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

  // Keep the window on the page: its bytes inside the raster row, its rows inside the page.
  // A window that starts above the page starts at its first row, as one that starts left of
  // the row starts at its first byte.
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

bool PageTooLarge(const cups_page_header_t& header) {
  return header.cupsBytesPerLine > kMaxRowBytes;
}

void ReportPageTooLarge(int32_t page, const cups_page_header_t& header) {
  fprintf(stderr,
          "ERROR: Page %d is too large to print (%u x %u dots, %u bytes per row); current page "
          "will be blank.\n",
          page, header.cupsWidth, header.cupsHeight, header.cupsBytesPerLine);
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

void BuildGraphic(int32_t page, const cups_page_header_t& header, cups_raster_t* ras) {
  const LanguageOps* ops = LanguageFor(job.thermalIte);
  if (ops == nullptr || (ops->MakeRowImage == nullptr && ops->PageImage == nullptr)) {
    DropRows(header, ras, 0);
    return;
  }
  if (ops->PageImage != nullptr) {
    kestranepage(header, ras);
    return;
  }
  if (PageTooLarge(header)) {
    ReportPageTooLarge(page, header);
    DropRows(header, ras, 0);
    return;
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
  image->Trailer(r);
  DropRows(header, ras, rows_read);
}

void kestranepage(const cups_page_header_t& header, cups_raster_t* ras) {
  const LanguageOps* ops = LanguageFor(job.thermalIte);
  const Geometry geometry = ComputeGeometry(header);
  const uint32_t line = header.cupsBytesPerLine;
  const uint64_t size = static_cast<uint64_t>(header.cupsHeight) * line;

  if (size <= kMaxPageBytes) ImgBuf.reset(new (std::nothrow) uint8_t[size]);
  if (!ImgBuf) {
    fputs("ERROR: rastertokestrane, main() - ", stderr);
    fputs("failed to allocate image buffer for the current page; ", stderr);
    fputs("current page will be blank.\n", stderr);
    DropRows(header, ras, 0);
    return;
  }

  // Rows that the raster stream does not deliver (it ended inside the page) stay white, so
  // the image always has the size the language announces for it.
  const int32_t bytes_per_row = job.extract == 1 ? geometry.bytesPerRow : TruncToInt(line);
  const int32_t rows = job.extract == 1 ? geometry.rows : TruncToInt(header.cupsHeight);
  const uint64_t image_size = static_cast<uint64_t>(rows) * static_cast<uint64_t>(bytes_per_row);
  uint64_t filled = 0;
  if (job.extract != 1) {
    for (uint32_t r = 0; r < header.cupsHeight; ++r) {
      CheckCancel();
      if (cupsRasterReadPixels(ras, ImgBuf.get() + filled, line) == 0) break;
      filled += line;
    }
  } else {
    // The window lies inside the page (ComputeGeometry), so its rows are rows top to
    // top + rows - 1 of the page.
    const uint32_t top = static_cast<uint32_t>(geometry.top);
    const uint32_t bottom = top + static_cast<uint32_t>(geometry.rows);
    std::vector<uint8_t> row(std::max<uint32_t>(line, 1));
    uint32_t r = 0;
    for (; r < bottom; ++r) {
      CheckCancel();
      if (cupsRasterReadPixels(ras, row.data(), line) == 0) break;
      if (r >= top) {
        std::copy_n(row.data() + geometry.left, bytes_per_row, ImgBuf.get() + filled);
        filled += static_cast<uint64_t>(bytes_per_row);
      }
    }
    if (r == bottom) DropRows(header, ras, bottom);
  }
  std::fill(ImgBuf.get() + filled, ImgBuf.get() + image_size, 0);
  CheckCancel();
  ops->PageImage(ImgBuf.get(), bytes_per_row, rows, header, geometry);
  ImgBuf.reset();
}
