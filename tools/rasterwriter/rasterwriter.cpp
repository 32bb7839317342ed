// Raster stream writer over libcupsimage.
#include "rasterwriter.h"

#include <cups/raster.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rasterwriter {

namespace {

// Builds CUPS raster streams in memory and can damage them on request. The dots of a page come
// either from a PBM image read beforehand or from a pattern drawn when the page is written. Write
// passes headers and rows to libcupsimage, which hands its encoded bytes to this callback to be
// collected in one string; returning the full length tells the library that everything was
// accepted. Spoiling and cutting are done on the finished string, and WriteFile then stores it.
ssize_t AppendToString(void* ctx, unsigned char* buffer, size_t length) {
  static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(buffer), length);
  return static_cast<ssize_t>(length);
}

// Starts from zeros, so the fields not set here, such as the lower left corner of the bounding
// box, are 0.
cups_page_header_t MakeHeader(const Page& page) {
  cups_page_header_t h;
  memset(&h, 0, sizeof h);
  h.HWResolution[0] = page.xres;
  h.HWResolution[1] = page.yres;
  // A resolution of 0 is replaced only as a divisor; the header still carries the 0.
  const unsigned xres = page.xres != 0 ? page.xres : 1;
  const unsigned yres = page.yres != 0 ? page.yres : 1;
  // Converts dots to points, 72 to the inch: 812 dots at 203 dpi give 58464 / 203 = 288. The
  // product is formed in 64 bits because a large width times 72 would overflow 32.
  h.PageSize[0] = static_cast<unsigned>(static_cast<uint64_t>(page.width) * 72 / xres);
  h.PageSize[1] = static_cast<unsigned>(static_cast<uint64_t>(page.height) * 72 / yres);
  h.ImagingBoundingBox[2] = h.PageSize[0];
  h.ImagingBoundingBox[3] = h.PageSize[1];
  h.NumCopies = page.numCopies;
  h.cupsCompression = page.cupsCompression;
  h.MediaPosition = page.mediaPosition;
  h.CutMedia = static_cast<cups_cut_t>(page.cutMedia);
  h.cupsRowCount = page.cupsRowCount;
  h.cupsMediaType = page.cupsMediaType;
  h.MediaWeight = page.mediaWeight;
  h.AdvanceMedia = static_cast<cups_adv_t>(page.advanceMedia);
  h.Jog = static_cast<cups_jog_t>(page.jog);
  h.AdvanceDistance = page.advanceDistance;
  h.cupsRowStep = page.cupsRowStep;
  h.cupsWidth = page.width;
  h.cupsHeight = page.height;
  h.cupsBitsPerColor = page.bitsPerColor;
  h.cupsBitsPerPixel = page.bitsPerPixel;
  h.cupsBytesPerLine = BytesPerLine(page);
  h.cupsColorOrder = static_cast<cups_order_t>(page.colorOrder);
  h.cupsColorSpace = static_cast<cups_cspace_t>(page.colorSpace);
  return h;
}

}  // namespace

// A width in bytes set by the caller wins, even if it does not match the dots. Otherwise the bits
// are rounded up to whole bytes: 812 dots of 1 bit give 819 / 8 = 102.
unsigned BytesPerLine(const Page& page) {
  return page.bytesPerLine != 0
             ? page.bytesPerLine
             : static_cast<unsigned>((static_cast<uint64_t>(page.width) * page.bitsPerPixel + 7) /
                                     8);
}

// Draws only the first rows lines when rows is not negative, yet places shapes by the full height,
// so a shortened page equals the top of the complete one. The result holds rendered *
// bytes_per_line bytes.
std::vector<uint8_t> RenderPattern(Pattern pattern, unsigned width, unsigned height,
                                   unsigned bytes_per_line, long rows) {
  const unsigned rendered =
      rows >= 0 && static_cast<unsigned long>(rows) < height ? static_cast<unsigned>(rows) : height;
  std::vector<uint8_t> bits(static_cast<size_t>(rendered) * bytes_per_line, 0);
  // Sets one dot, highest bit first: x = 10 falls in byte 1 with mask 0x80 >> 2 = 0x20. Dots
  // outside the page or beyond a short line are dropped.
  auto set = [&](unsigned x, unsigned y) {
    if (x < width && x / 8 < bytes_per_line && y < rendered)
      bits[static_cast<size_t>(y) * bytes_per_line + x / 8] |=
          static_cast<uint8_t>(0x80 >> (x % 8));
  };
  // The fixed start value makes the random pattern the same on each run for the same size.
  uint32_t seed = 12345;
  for (unsigned y = 0; y < rendered; ++y) {
    uint8_t* row = bits.data() + static_cast<size_t>(y) * bytes_per_line;
    switch (pattern) {
      case Pattern::kBlank:
        break;
      case Pattern::kBlack:
        std::fill(row, row + bytes_per_line, 0xFF);
        break;
      case Pattern::kHStripes:
        // Rows 0 to 7 are black, 8 to 15 blank, and so on.
        if ((y / 8) % 2 == 0) std::fill(row, row + bytes_per_line, 0xFF);
        break;
      case Pattern::kVStripes:
        for (unsigned i = 0; i < bytes_per_line; i += 2) row[i] = 0xFF;
        break;
      case Pattern::kChecker:
        // Bytes alternate along a row, and the order flips every 8 rows: byte 0 is black in row 0
        // and blank in row 8.
        for (unsigned i = 0; i < bytes_per_line; ++i) row[i] = ((i + y / 8) % 2 == 0) ? 0xFF : 0x00;
        break;
      case Pattern::kBox:
        for (unsigned x = 0; x < width; ++x) {
          // A frame 4 dots thick. Adding 4 to y and x instead of subtracting it from the size
          // avoids unsigned wraparound on pages smaller than 4 dots.
          if (y < 4 || y + 4 >= height || x < 4 || x + 4 >= width) set(x, y);
          if (x >= width / 3 && x < 2 * width / 3 && y >= height / 3 && y < 2 * height / 3)
            set(x, y);
        }
        break;
      case Pattern::kRandom:
        for (unsigned i = 0; i < bytes_per_line; ++i) {
          seed = seed * 1103515245u + 12345u;
          // Takes bits 16 to 23, since the lowest bits of such a generator repeat after very few
          // steps.
          row[i] = static_cast<uint8_t>(seed >> 16);
        }
        break;
    }
  }
  return bits;
}

bool ParsePattern(const std::string& name, Pattern* pattern) {
  static const struct {
    const char* name;
    Pattern pattern;
  } kNames[] = {{"blank", Pattern::kBlank},       {"black", Pattern::kBlack},
                {"hstripes", Pattern::kHStripes}, {"vstripes", Pattern::kVStripes},
                {"checker", Pattern::kChecker},   {"box", Pattern::kBox},
                {"random", Pattern::kRandom}};
  for (const auto& entry : kNames) {
    if (name == entry.name) {
      *pattern = entry.pattern;
      return true;
    }
  }
  return false;
}

// Fills in the page's size and dots from the file. The size is stored before the dots are checked,
// so a file that is too short returns false with the page already changed.
bool ReadPbm(const std::string& path, Page* page, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  // Reads the next header token, skipping blanks and comments.
  auto token = [&]() {
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (isspace(static_cast<unsigned char>(data[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    // At the end of the data this yields an empty token, which the checks on the magic and the
    // size turn into an error.
    size_t start = pos;
    while (pos < data.size() && !isspace(static_cast<unsigned char>(data[pos])) && data[pos] != '#')
      ++pos;
    return data.substr(start, pos - start);
  };
  const std::string magic = token();
  if (magic != "P1" && magic != "P4") {
    *error = path + ": not a PBM image (P1 or P4)";
    return false;
  }
  const std::string w = token(), h = token();
  char* end = nullptr;
  const unsigned long width = strtoul(w.c_str(), &end, 10);
  // Must be evaluated before the height is parsed, which reuses end.
  const bool width_ok = !w.empty() && *end == '\0';
  const unsigned long height = strtoul(h.c_str(), &end, 10);
  if (!width_ok || h.empty() || *end != '\0' || width == 0 || height == 0 || width > 1u << 20 ||
      height > 1u << 20) {
    *error = path + ": bad PBM size";
    return false;
  }
  page->width = static_cast<unsigned>(width);
  page->height = static_cast<unsigned>(height);
  // Drops any line length set earlier, so that BytesPerLine works it out from the new width.
  page->bytesPerLine = 0;
  const unsigned bpl = BytesPerLine(*page);
  page->bits.assign(static_cast<size_t>(height) * bpl, 0);
  if (magic == "P4") {
    // Exactly one byte is skipped, because the next one is already image data and may happen to
    // look like a blank.
    ++pos;  // the single blank after the height
    const size_t need = static_cast<size_t>(height) * ((width + 7) / 8);
    if (data.size() < pos + need) {
      *error = path + ": PBM data too short";
      return false;
    }
    memcpy(page->bits.data(), data.data() + pos, need);
    return true;
  }
  // P1 dots need no blanks between them, so "101" and "1 0 1" read the same.
  for (unsigned long y = 0; y < height; ++y) {
    for (unsigned long x = 0; x < width; ++x) {
      while (pos < data.size() && data[pos] != '0' && data[pos] != '1') ++pos;
      if (pos >= data.size()) {
        *error = path + ": PBM data too short";
        return false;
      }
      if (data[pos++] == '1') page->bits[y * bpl + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return true;
}

std::string Write(const std::vector<Page>& pages, const Options& options) {
  std::string out;
  cups_raster_t* ras = cupsRasterOpenIO(
      AppendToString, &out,
      options.format == Format::kCompressed ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE);
  if (ras == nullptr) return out;
  for (const Page& page : pages) {
    cups_page_header_t header = MakeHeader(page);
    if (!cupsRasterWriteHeader(ras, &header)) break;
    const unsigned bpl = header.cupsBytesPerLine;
    // Dots already loaded take precedence over the pattern, which is drawn only when there are
    // none.
    std::vector<uint8_t> bits = page.bits;
    if (bits.empty() && page.rowsToWrite != 0)
      bits = RenderPattern(page.pattern, page.width, page.height, bpl, page.rowsToWrite);
    unsigned rows = page.height;
    if (page.rowsToWrite >= 0) rows = std::min<unsigned>(rows, page.rowsToWrite);
    // Never reads past the dots at hand, for instance when the height was raised after an image
    // was loaded. A line length of 0 gives no rows instead of a division by zero.
    rows = std::min<unsigned>(rows, bpl != 0 ? bits.size() / bpl : 0);
    for (unsigned y = 0; y < rows; ++y) {
      cupsRasterWritePixels(ras, bits.data() + static_cast<size_t>(y) * bpl, bpl);
    }
    // A page with a row limit ends the stream, since a reader still expecting rows would take a
    // following header for pixels.
    if (page.rowsToWrite >= 0) break;
  }
  cupsRasterClose(ras);
  // Done after the close, when the library no longer adds to the string. The sync word is the
  // first four bytes, and overwriting them keeps the length, so the cut below still counts from
  // the same start.
  if (options.badSync && out.size() >= 4) memcpy(out.data(), "XXXX", 4);
  // A negative value means no cut, and one at or beyond the stream's length changes nothing.
  if (options.truncateAt >= 0 && static_cast<size_t>(options.truncateAt) < out.size())
    out.resize(options.truncateAt);
  return out;
}

// The stream is complete in memory before the file is opened, and a file already at that path is
// replaced.
bool WriteFile(const std::string& path, const std::vector<Page>& pages, const Options& options,
               std::string* error) {
  const std::string data = Write(pages, options);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    *error = "cannot create " + path;
    return false;
  }
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace rasterwriter
