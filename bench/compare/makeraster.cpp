// Writes a CUPS raster file of label pages (1 bit per dot, black = 1) for the filter
// comparison: makeraster OUTPUT WIDTH_INCH HEIGHT_INCH DPI PAGES [compressed|uncompressed]
// "compressed" writes the stream as CUPS's own raster filters do (CUPS_RASTER_WRITE_COMPRESSED,
// rows run-length coded); "uncompressed" (the default) writes every row as it is.
// Each page carries a frame, text-like blocks and a barcode-like run of bars that shift
// from page to page, so that no two pages are the same.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void SetDot(std::vector<unsigned char>& row, unsigned x) {
  row[x / 8] |= 0x80 >> (x % 8);
}

void MakeRow(std::vector<unsigned char>& row, unsigned y, unsigned width, unsigned height,
             unsigned page, unsigned dpi) {
  std::fill(row.begin(), row.end(), 0);
  const unsigned frame = dpi / 25;  // about 1 mm
  if (y < frame || y >= height - frame) {
    for (unsigned x = 0; x < width; ++x) SetDot(row, x);
    return;
  }
  for (unsigned x = 0; x < frame; ++x) {
    SetDot(row, x);
    SetDot(row, width - 1 - x);
  }
  const unsigned line = dpi / 6;  // text lines of 1/6 inch
  const unsigned band = y / line;
  if (y < height / 2) {
    // Text-like blocks: glyph cells of dpi/12 dots with a pattern that varies by line.
    if (y % line < line * 2 / 3) {
      const unsigned cell = dpi / 12;
      for (unsigned x = 2 * frame; x + cell < width - 2 * frame; ++x) {
        const unsigned c = x / cell + band * 7 + page * 3;
        if ((c * 2654435761u >> 13) % 5 != 0 && (x % cell) < cell * 3 / 4 &&
            ((x + y + c) % 4 != 0)) {
          SetDot(row, x);
        }
      }
    }
  } else if (y > height * 5 / 8 && y < height * 7 / 8) {
    // Barcode-like bars of 1 to 4 modules of 3 dots.
    unsigned x = 3 * frame;
    unsigned seed = 12345u + page * 7919u;
    bool bar = true;
    while (x < width - 3 * frame) {
      seed = seed * 1103515245u + 12345u;
      const unsigned w = 3 * (1 + (seed >> 16) % 4);
      if (bar) {
        for (unsigned i = 0; i < w && x + i < width - 3 * frame; ++i) SetDot(row, x + i);
      }
      x += w;
      bar = !bar;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr,
                 "usage: makeraster OUTPUT WIDTH_INCH HEIGHT_INCH DPI PAGES "
                 "[compressed|uncompressed]\n");
    return 2;
  }
  const std::string format = argc == 7 ? argv[6] : "uncompressed";
  if (format != "compressed" && format != "uncompressed") {
    std::fprintf(stderr, "makeraster: format must be compressed or uncompressed\n");
    return 2;
  }
  const double width_in = std::atof(argv[2]);
  const double height_in = std::atof(argv[3]);
  const unsigned dpi = static_cast<unsigned>(std::atoi(argv[4]));
  const unsigned pages = static_cast<unsigned>(std::atoi(argv[5]));
  if (width_in <= 0 || height_in <= 0 || dpi == 0 || pages == 0) {
    std::fprintf(stderr, "makeraster: sizes, resolution and pages must be positive\n");
    return 2;
  }
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  cups_raster_t* ras =
      cupsRasterOpen(fd, format == "compressed" ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE);
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.MediaClass, "PwgRaster");
  h.HWResolution[0] = h.HWResolution[1] = dpi;
  h.PageSize[0] = static_cast<unsigned>(width_in * 72);
  h.PageSize[1] = static_cast<unsigned>(height_in * 72);
  h.ImagingBoundingBox[2] = h.PageSize[0];
  h.ImagingBoundingBox[3] = h.PageSize[1];
  h.NumCopies = 1;
  h.cupsWidth = static_cast<unsigned>(width_in * dpi);
  h.cupsHeight = static_cast<unsigned>(height_in * dpi);
  h.cupsBitsPerColor = 1;
  h.cupsBitsPerPixel = 1;
  h.cupsBytesPerLine = (h.cupsWidth + 7) / 8;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsColorSpace = CUPS_CSPACE_K;
  h.cupsNumColors = 1;
  h.cupsCompression = 2;                        // speed for our filter
  h.MediaPosition = 18;                         // darkness for our filter
  h.cupsMediaType = 1;                          // thermal transfer
  h.AdvanceMedia = static_cast<cups_adv_t>(3);  // gap in mm
  std::vector<unsigned char> row(h.cupsBytesPerLine);
  for (unsigned p = 0; p < pages; ++p) {
    if (!cupsRasterWriteHeader2(ras, &h)) {
      std::fprintf(stderr, "makeraster: cannot write a page header\n");
      return 1;
    }
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      MakeRow(row, y, h.cupsWidth, h.cupsHeight, p, dpi);
      if (cupsRasterWritePixels(ras, row.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) {
        std::fprintf(stderr, "makeraster: cannot write pixels\n");
        return 1;
      }
    }
  }
  cupsRasterClose(ras);
  return close(fd) == 0 ? 0 : 1;
}
