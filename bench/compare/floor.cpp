// The raster-reading floor of the filter comparison: reads a CUPS raster stream from
// standard input exactly as labelfilter does (libcups through labelfilter's buffered
// reader), every header and every row of every page, and does nothing else with it.
#include <cups/raster.h>

#include <cstdio>
#include <vector>

#include "rasterinput.h"

int main() {
  RasterInput input(0);
  cups_raster_t* ras = input.Open();
  if (ras == nullptr) return 1;
  cups_page_header_t header;
  std::vector<unsigned char> row;
  unsigned long long sum = 0;
  unsigned pages = 0;
  while (cupsRasterReadHeader(ras, &header) == 1) {
    ++pages;
    row.resize(header.cupsBytesPerLine > 0 ? header.cupsBytesPerLine : 1);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(ras, row.data(), header.cupsBytesPerLine) == 0) break;
      sum += row[0];
    }
  }
  std::printf("%u pages, %llu\n", pages, sum);
  return pages > 0 ? 0 : 1;
}
