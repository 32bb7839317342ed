// Benchmark of the PCX and IPL row encoders alone: reads the rows of the first PAGES pages
// of a CUPS raster file (1 bit per dot, all of one width) and times every version of each
// encoder this processor runs over the rows the filter codes with it: PCX every row, IPL
// the rows that differ from the one before (a repeated row is sent as a count). Prints,
// per version, the best of ROUNDS passes in nanoseconds per raster byte read and the bytes
// coded, which must be the same for all versions of an encoder.
//
//   encoder_bench RASTER [PAGES] [ROUNDS]
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ipl.h"
#include "pcx.h"

namespace {

// Rows of `width` bytes, one after the other.
struct Rows {
  std::vector<uint8_t> bytes;
  size_t count() const { return width == 0 ? 0 : bytes.size() / width; }
  size_t width = 0;
};

// Times every version over the rows, their code following each other in an output buffer
// as in the printer buffer.
void Time(const char* encoder, const std::vector<RowEncoder>& versions, const Rows& rows,
          int room, double raster_bytes, int rounds) {
  const int width = static_cast<int>(rows.width);
  std::vector<uint8_t> out(static_cast<size_t>(room) * 64);
  for (const RowEncoder& version : versions) {
    double best = 1e30;
    unsigned long long coded = 0;
    for (int round = 0; round < rounds; ++round) {
      coded = 0;
      size_t at = 0;
      const auto start = std::chrono::steady_clock::now();
      for (size_t r = 0; r < rows.count(); ++r) {
        if (at + static_cast<size_t>(room) > out.size()) at = 0;
        const int n = version.encode(&rows.bytes[r * rows.width], out.data() + at, width);
        at += static_cast<size_t>(n);
        coded += static_cast<unsigned>(n);
      }
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%-4s %-9s %8.3f ns/raster byte %12llu bytes coded\n", encoder, version.name,
                best * 1e9 / raster_bytes, coded);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: encoder_bench RASTER [PAGES] [ROUNDS]\n");
    return 2;
  }
  const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  Rows all, changed;  // every row; the rows that differ from the one before
  cups_page_header2_t header;
  for (int p = 0; p < pages && ras != nullptr && cupsRasterReadHeader2(ras, &header) == 1; ++p) {
    if (all.width == 0) all.width = changed.width = header.cupsBytesPerLine;
    if (header.cupsBytesPerLine != all.width || header.cupsBitsPerPixel != 1) {
      std::fprintf(stderr, "encoder_bench: pages must be 1 bit per dot, all of one width\n");
      return 1;
    }
    std::vector<uint8_t> row(all.width);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(ras, row.data(), row.size()) != row.size()) break;
      if (y == 0 || memcmp(row.data(), &*(all.bytes.end() - row.size()), row.size()) != 0)
        changed.bytes.insert(changed.bytes.end(), row.begin(), row.end());
      all.bytes.insert(all.bytes.end(), row.begin(), row.end());
    }
  }
  if (ras != nullptr) cupsRasterClose(ras);
  close(fd);
  if (all.count() == 0) {
    std::fprintf(stderr, "encoder_bench: no rows in %s\n", argv[1]);
    return 1;
  }
  const int width = static_cast<int>(all.width);
  const double raster_bytes = static_cast<double>(all.bytes.size());
  std::printf("%s: %zu rows of %d bytes, %zu of them differ from the row before\n", argv[1],
              all.count(), width, changed.count());
  Time("PCX", PcxRowEncoders(), all, PcxEncodedMax(width), raster_bytes, rounds);
  Time("IPL", IntermecRowEncoders(), changed, IntermecEncodedMax(width), raster_bytes, rounds);
  return 0;
}
