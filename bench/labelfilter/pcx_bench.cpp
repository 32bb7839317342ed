// PCX row encoder benchmark: the rows of a CUPS raster file (1 bit per dot), coded by every
// row encoder this processor can run; prints nanoseconds per raster byte, best of the rounds.
//   pcx_bench RASTER [PAGES] [ROUNDS]
// Make a label raster with compare_makeraster (bench/compare), e.g.
//   build/bench/compare/compare_makeraster /tmp/label.ras 4 6 300 20 uncompressed
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pcx.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: pcx_bench RASTER [PAGES] [ROUNDS]\n");
    return 2;
  }
  const int pages = argc > 2 ? std::atoi(argv[2]) : 20;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 15;
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t h;
  std::vector<uint8_t> rows;
  int width = 0;
  for (int p = 0; p < pages && cupsRasterReadHeader2(ras, &h); ++p) {
    if (width != 0 && width != static_cast<int>(h.cupsBytesPerLine)) break;
    width = static_cast<int>(h.cupsBytesPerLine);
    const size_t at = rows.size();
    rows.resize(at + static_cast<size_t>(width) * h.cupsHeight);
    for (unsigned y = 0; y < h.cupsHeight; ++y)
      cupsRasterReadPixels(ras, rows.data() + at + static_cast<size_t>(y) * width,
                           static_cast<unsigned>(width));
  }
  cupsRasterClose(ras);
  close(fd);
  if (width == 0) {
    std::fprintf(stderr, "pcx_bench: no page in %s\n", argv[1]);
    return 1;
  }
  const size_t count = rows.size() / static_cast<size_t>(width);
  std::vector<uint8_t> out(static_cast<size_t>(PcxEncodedMax(width)) * 64);
  std::printf("%zu rows of %d bytes\n", count, width);
  for (const RowEncoder& e : PcxRowEncoders()) {
    double best = 1e30;
    size_t coded = 0;
    for (int r = 0; r < rounds; ++r) {
      coded = 0;
      size_t at = 0;
      const auto start = std::chrono::steady_clock::now();
      for (size_t y = 0; y < count; ++y) {
        // Rows follow each other in the output as in a printer buffer.
        if (at + static_cast<size_t>(PcxEncodedMax(width)) > out.size()) at = 0;
        const int n = e.encode(rows.data() + y * width, out.data() + at, width);
        at += static_cast<size_t>(n);
        coded += static_cast<size_t>(n);
      }
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count());
    }
    std::printf("%-8s %.3f ns/byte  %.0f MB/s  %zu bytes coded\n", e.name,
                best * 1e9 / static_cast<double>(rows.size()), rows.size() / best / 1e6, coded);
  }
  return 0;
}
