// rasterwriter: writes a CUPS raster stream from a PBM image or a pattern.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rasterwriter.h"

namespace {

// Turns command-line options into one page description and a set of stream options, repeats the
// page as often as asked and writes the resulting raster stream to a file or to standard output.
// Options take effect from left to right on the same page, so a later one overrides what an
// earlier one set, including the size taken from a PBM file. Wrong usage ends with status 2, and
// an unreadable image or failed output with status 1.
void Usage() {
  fputs(
      "Usage: rasterwriter [options] OUTPUT|-\n"
      "  --pbm FILE             image from a PBM file (P1 or P4); sets the size\n"
      "  --pattern NAME         blank, black, hstripes, vstripes, checker, box, random\n"
      "  --width DOTS --height DOTS --res DPI[,DPI] --bytes-per-line N\n"
      "  --pages N              write N equal pages\n"
      "  --copies N             NumCopies\n"
      "  --compression N        cupsCompression (speed)\n"
      "  --media-position N     MediaPosition (darkness)\n"
      "  --cut-media N          CutMedia\n"
      "  --row-count N          cupsRowCount (print mode)\n"
      "  --media-type N         cupsMediaType (ribbon)\n"
      "  --media-weight N       MediaWeight (media sensing)\n"
      "  --advance-media N      AdvanceMedia (gap)\n"
      "  --jog N                Jog (rotation)\n"
      "  --advance-distance N   AdvanceDistance (backfeed)\n"
      "  --row-step N           cupsRowStep (label length, 0.1 mm)\n"
      "  --uncompressed         write the uncompressed stream format\n"
      "  --rows-written N       write only N rows of the last page, then end the stream\n"
      "  --truncate BYTES       cut the stream after BYTES bytes\n"
      "  --bad-sync             spoil the stream's sync word\n",
      stderr);
}

// Accepts the text only if strtoul consumed all of it: "12" passes, "12a" stops at "a" and fails.
// The test for an empty string is needed because there the parse ends at the terminator as well.
// *value is unchanged on failure.
bool Number(const char* text, unsigned* value) {
  char* end = nullptr;
  const unsigned long v = strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0') return false;
  *value = static_cast<unsigned>(v);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  rasterwriter::Page page;
  rasterwriter::Options options;
  unsigned pages = 1;
  std::string output;
  std::string error;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    // Steps i onto the option's value, so the loop does not read it again as an option. Check
    // has_value before calling it, and call it once per option.
    auto value = [&]() { return argv[++i]; };
    unsigned n = 0;
    // Ends the program when the value is missing or not a number, so the branches below need no
    // check of their own.
    auto number = [&](unsigned* field) {
      if (!has_value || !Number(value(), field)) {
        fprintf(stderr, "rasterwriter: %s needs a number\n", arg.c_str());
        exit(2);
      }
    };
    // Without a value, this test fails and the option falls through to the last branch, which
    // prints the usage.
    if (arg == "--pbm" && has_value) {
      if (!rasterwriter::ReadPbm(value(), &page, &error)) {
        fprintf(stderr, "rasterwriter: %s\n", error.c_str());
        return 1;
      }
    } else if (arg == "--pattern" && has_value) {
      if (!rasterwriter::ParsePattern(value(), &page.pattern)) {
        // value() has already moved i, so argv[i] is the rejected pattern name.
        fprintf(stderr, "rasterwriter: unknown pattern %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--width") {
      number(&page.width);
    } else if (arg == "--height") {
      number(&page.height);
    } else if (arg == "--res" && has_value) {
      const std::string res = value();
      const size_t comma = res.find(',');
      // "203,300" has its comma at 3 and gives 203 across and 300 down. Without a comma, substr(0,
      // npos) is the whole text and both directions get the same number. "203," is refused because
      // its second part is empty.
      if (!Number(res.substr(0, comma).c_str(), &page.xres) ||
          !Number(comma == std::string::npos ? res.c_str() : res.substr(comma + 1).c_str(),
                  &page.yres)) {
        fprintf(stderr, "rasterwriter: bad resolution %s\n", res.c_str());
        return 2;
      }
    } else if (arg == "--bytes-per-line") {
      number(&page.bytesPerLine);
    } else if (arg == "--pages") {
      number(&pages);
    } else if (arg == "--copies") {
      number(&page.numCopies);
    } else if (arg == "--compression") {
      number(&page.cupsCompression);
    } else if (arg == "--media-position") {
      number(&page.mediaPosition);
    } else if (arg == "--cut-media") {
      number(&page.cutMedia);
    } else if (arg == "--row-count") {
      number(&page.cupsRowCount);
    } else if (arg == "--media-type") {
      number(&page.cupsMediaType);
    } else if (arg == "--media-weight") {
      number(&page.mediaWeight);
    } else if (arg == "--advance-media") {
      number(&page.advanceMedia);
    } else if (arg == "--jog") {
      number(&page.jog);
    } else if (arg == "--advance-distance") {
      number(&page.advanceDistance);
    } else if (arg == "--row-step") {
      number(&page.cupsRowStep);
    } else if (arg == "--uncompressed") {
      options.format = rasterwriter::Format::kUncompressed;
    } else if (arg == "--rows-written") {
      // Read into n first because the target field can also be negative, which means that no limit
      // is set.
      number(&n);
      page.rowsToWrite = n;
    } else if (arg == "--truncate") {
      number(&n);
      options.truncateAt = n;
    } else if (arg == "--bad-sync") {
      options.badSync = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (output.empty() && (arg == "-" || arg[0] != '-')) {
      // Only the first such word becomes the output; a second one ends in the usage message.
      output = arg;
    } else {
      Usage();
      return 2;
    }
  }
  if (output.empty()) {
    Usage();
    return 2;
  }

  std::vector<rasterwriter::Page> list(pages, page);
  if (page.rowsToWrite >= 0) {
    // Write stops after the first page with a row limit, so only the last page may keep it. With
    // three pages and a limit of 10, the first two are written in full and the third gets 10 rows.
    // Comparing i + 1 also keeps an empty list from wrapping below zero.
    for (size_t i = 0; i + 1 < list.size(); ++i) list[i].rowsToWrite = -1;
  }
  if (output == "-") {
    const std::string data = rasterwriter::Write(list, options);
    size_t done = 0;
    while (done < data.size()) {
      // write may take fewer bytes than offered, for example on a pipe, so the loop continues from
      // where it stopped.
      const ssize_t n = write(1, data.data() + done, data.size() - done);
      if (n <= 0) return 1;
      done += static_cast<size_t>(n);
    }
    return 0;
  }
  if (!rasterwriter::WriteFile(output, list, options, &error)) {
    fprintf(stderr, "rasterwriter: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
