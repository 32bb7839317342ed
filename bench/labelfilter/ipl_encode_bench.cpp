// Benchmark of the IPL row encoders alone: reads the rows of a CUPS raster file (1 bit per
// dot), keeps those the filter encodes (a row equal to the one before it is sent as a
// repeat count instead), and times every encoder this processor runs over them. Prints,
// per encoder, the best of RUNS passes in nanoseconds per raster byte (all rows of the
// file, as the filter reads them) and per encoded row byte, and the record bytes written.
//
//   ipl_encode_bench RASTER [RUNS]
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ipl.h"

int main(int argc, char* argv[]) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: ipl_encode_bench RASTER [RUNS]\n");
    return 2;
  }
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 11;
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  // The encoded rows one after the other, each of `width` bytes (one page size only).
  std::vector<uint8_t> rows;
  unsigned width = 0;
  unsigned long long read_bytes = 0;
  cups_page_header2_t header;
  while (ras != nullptr && cupsRasterReadHeader2(ras, &header) == 1) {
    if (width == 0) width = header.cupsBytesPerLine;
    if (header.cupsBytesPerLine != width || header.cupsBitsPerPixel != 1) {
      std::fprintf(stderr, "ipl_encode_bench: pages must be 1 bit per dot, all of one width\n");
      return 1;
    }
    std::vector<uint8_t> row(width), previous;
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(ras, row.data(), width) != width) break;
      read_bytes += width;
      if (y > 0 && row == previous) continue;
      rows.insert(rows.end(), row.begin(), row.end());
      previous = row;
    }
  }
  if (ras != nullptr) cupsRasterClose(ras);
  close(fd);
  if (width == 0 || rows.empty()) {
    std::fprintf(stderr, "ipl_encode_bench: no rows in %s\n", argv[1]);
    return 1;
  }
  const size_t count = rows.size() / width;
  const int length = static_cast<int>(width);
  std::vector<uint8_t> out(static_cast<size_t>(IntermecEncodedMax(length)));
  std::printf("%s: %llu raster bytes, %zu encoded rows of %u bytes\n", argv[1], read_bytes, count,
              width);
  std::printf("%-10s %14s %14s %14s\n", "encoder", "ns/raster B", "ns/encoded B", "record bytes");
  for (const RowEncoder& encoder : IntermecRowEncoders()) {
    double best = 1e30;
    unsigned long long written = 0;
    for (int run = 0; run < runs; ++run) {
      written = 0;
      const auto start = std::chrono::steady_clock::now();
      for (size_t r = 0; r < count; ++r)
        written += static_cast<unsigned>(encoder.encode(&rows[r * width], out.data(), length));
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%-10s %14.3f %14.3f %14llu\n", encoder.name, best * 1e9 / static_cast<double>(read_bytes),
                best * 1e9 / static_cast<double>(rows.size()), written);
  }
  return 0;
}
