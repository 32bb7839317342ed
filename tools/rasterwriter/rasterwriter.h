// Writes CUPS raster streams for labelfilter's tests, benchmarks and by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rasterwriter {

enum class Pattern {
  kBlank,     // all white
  kBlack,     // all black
  kHStripes,  // 8 rows black, 8 rows white
  kVStripes,  // alternate bytes black and white
  kChecker,   // 8 x 8 dot checkerboard
  kBox,       // a 4-dot frame around the page and a filled block in the middle
  kRandom,    // pseudo-random bytes (fixed seed)
};

// One page: its header fields (as labelfilter reads them) and its image.
struct Page {
  unsigned width = 812;  // dots
  unsigned height = 1218;
  unsigned xres = 203;  // HWResolution
  unsigned yres = 203;
  unsigned bytesPerLine = 0;  // 0: (width + 7) / 8
  unsigned numCopies = 1;
  unsigned cupsCompression = 0;
  unsigned mediaPosition = 0;
  unsigned cutMedia = 0;
  unsigned cupsRowCount = 0;
  unsigned cupsMediaType = 0;
  unsigned mediaWeight = 0;
  unsigned advanceMedia = 0;
  unsigned jog = 0;
  unsigned advanceDistance = 0;
  unsigned cupsRowStep = 0;
  // Pixel format; labelfilter prints only the default, one bit of black per dot.
  unsigned bitsPerColor = 1;
  unsigned bitsPerPixel = 1;
  unsigned colorSpace = 3;  // CUPS_CSPACE_K
  unsigned colorOrder = 0;  // CUPS_ORDER_CHUNKED
  Pattern pattern = Pattern::kBlank;
  std::vector<uint8_t> bits;  // when not empty: height rows of bytesPerLine bytes, 1 = black
  long rowsToWrite = -1;      // write only this many rows, then end the stream
};

enum class Format {
  kCompressed,    // "RaS2", what the CUPS raster filters write
  kUncompressed,  // "RaS3"
};

struct Options {
  Format format = Format::kCompressed;
  long truncateAt = -1;  // cut the stream after this many bytes
  bool badSync = false;  // overwrite the sync word: no valid stream at all
};

unsigned BytesPerLine(const Page& page);

// The image bytes of a pattern on a page of width x height dots: the first rows rows
// (all of them when rows is negative) of bytes_per_line bytes.
std::vector<uint8_t> RenderPattern(Pattern pattern, unsigned width, unsigned height,
                                   unsigned bytes_per_line, long rows = -1);
bool ParsePattern(const std::string& name, Pattern* pattern);

// Reads a PBM image (P1 or P4) into the page's size and bits.
bool ReadPbm(const std::string& path, Page* page, std::string* error);

// The raster stream of the pages.
std::string Write(const std::vector<Page>& pages, const Options& options = {});
bool WriteFile(const std::string& path, const std::vector<Page>& pages, const Options& options,
               std::string* error);

}  // namespace rasterwriter
