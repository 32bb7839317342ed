// fuzz_seeds: writes the seed inputs of every fuzz target, one folder per target, made with
// the project's own tools: raster streams from rasterwriter, the generated printer
// descriptions, G3 fax streams from the tests' G3 writer.
//   fuzz_seeds OUTPUT-FOLDER
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filter_run.h"
#include "g3_writer.h"
#include "rasterwriter.h"

namespace fs = std::filesystem;

namespace {

// Builds each input as a byte string in memory and saves it as one file, out_root/target/name.
// main sets out_root, empties the target folders and then runs one generator per target; each
// generator puts its bytes together, with small choice fields or option text ahead of the main
// data, and hands them to Seed. Seed does all the writing and counts in written, which main prints
// at the end. out_root has to be set before the first Seed call.
fs::path out_root;
int written = 0;

// A second seed with the same target and name replaces the first but is still counted, so names
// must be unique within a target. A failed open also reaches the check after the write, because
// the stream is then already in a failed state.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = out_root / target;
  fs::create_directories(dir);
  std::ofstream file(dir / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) {
    fprintf(stderr, "fuzz_seeds: cannot write %s\n", (dir / name).c_str());
    exit(1);
  }
  ++written;
}

// Low byte first: Le(5080, 2) gives D8 13, as 5080 is 0x13D8. bytes must not exceed 4, since
// shifting a 32-bit value by 32 or more is undefined.
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// ---- filter_raster --------------------------------------------------------------------------

struct WindowSeed {
  const char* name;
  bool on;
  int16_t width, height, top, left, bar_offset;  // 1/100 mm; -1 offsets: centred
};

const WindowSeed kWindows[] = {
    {"nowindow", false, 0, 0, 0, 0, 0},
    {"centred", true, 5080, 2540, -1, -1, 0},
    {"larger", true, 10160, 15240, 0, 0, 3},
    {"below", true, 2540, 2540, 20000, 500, 0},
};

std::vector<std::pair<std::string, std::string>> Rasters() {
  using rasterwriter::Page;
  using rasterwriter::Pattern;
  std::vector<std::pair<std::string, std::string>> list;

  // The other pages start as copies of this one, directly or through fine, so a field set here,
  // such as mediaPosition, carries over into every stream.
  Page label;  // 2 x 1 inch at 203 dpi
  label.width = 406;
  label.height = 203;
  label.pattern = Pattern::kBox;
  label.cupsCompression = 2;
  label.mediaPosition = 10;
  label.advanceMedia = 3;
  list.emplace_back("box", rasterwriter::Write({label}));

  Page fine = label;  // two pages at 300 dpi, the second one ending early
  fine.width = 600;
  fine.height = 300;
  fine.xres = fine.yres = 300;
  fine.pattern = Pattern::kChecker;
  fine.numCopies = 2;
  fine.cutMedia = 1;
  Page short_page = fine;
  short_page.rowsToWrite = 120;
  list.emplace_back("short", rasterwriter::Write({fine, short_page}));

  Page plain = label;  // the uncompressed stream format
  plain.width = 200;
  plain.height = 100;
  plain.pattern = Pattern::kHStripes;
  plain.cupsRowCount = 1;
  plain.jog = 1;
  rasterwriter::Options uncompressed;
  uncompressed.format = rasterwriter::Format::kUncompressed;
  list.emplace_back("uncompressed", rasterwriter::Write({plain}, uncompressed));

  Page noisy = label;
  noisy.width = 160;
  noisy.height = 80;
  noisy.pattern = Pattern::kRandom;
  noisy.cutMedia = 999;
  noisy.mediaWeight = 1;
  noisy.cupsMediaType = 1;
  noisy.cupsRowStep = 250;
  // The page size changes inside the stream, from 160 x 80 to 406 x 203 dots.
  list.emplace_back("random", rasterwriter::Write({noisy, label}));
  return list;
}

void FilterRasterSeeds() {
  const auto rasters = Rasters();
  const size_t models = std::size(fuzzfilter::kModels);
  for (size_t m = 0; m < models; ++m) {
    for (size_t w = 0; w < std::size(kWindows); ++w) {
      const WindowSeed& window = kWindows[w];
      // Adding the model index gives each model all four rasters and shifts the pairing from one
      // model to the next: index 1 with window 3 takes raster (1 + 3) % 4 = 0, "box".
      const auto& [raster_name, raster] = rasters[(m + w) % rasters.size()];
      std::string input;
      // Twelve bytes come before the raster: the index into kModels (the file name shows the model
      // number instead), the window switch and five 16-bit numbers. An offset of -1 is stored as
      // FF FF.
      input += static_cast<char>(m);
      input += static_cast<char>(window.on ? 1 : 0);
      for (int16_t v : {window.width, window.height, window.top, window.left, window.bar_offset})
        input += Le(static_cast<uint16_t>(v), 2);
      input += raster;
      Seed("filter_raster",
           "model" + std::to_string(fuzzfilter::kModels[m]) + "-" + window.name + "-" + raster_name,
           input);
    }
  }
}

// ---- filter_options -------------------------------------------------------------------------

const char* const kOptionStrings[] = {
    "",
    "ppExtrac=On",
    "ppExtrac=On ppWidth=5080 ppHeight=2540 pTMarg=Centre pLMarg=0",
    "Speed=12 Darkness=30 PrintMode=1 Cutter=999 Ribbon=0 MediaSensing=3 Gap=6 Rotate=1",
    "ppExtrac=On ppWidth=10160 ppHeight=15240 pTMarg=2000 pLMarg=Centre barOffset=3",
    "PageSize=w288h144 Resolution=300dpi copies=3",
};

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream s;
  s << file.rdbuf();
  return s.str();
}

void FilterOptionsSeeds(const fs::path& ppd_dir) {
  std::vector<fs::path> ppds;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty loop instead of an exception, and the
  // empty list is reported below.
  for (const auto& entry : fs::directory_iterator(ppd_dir, ec)) {
    if (entry.path().extension() == ".ppd") ppds.push_back(entry.path());
  }
  // Directory order is unspecified and the position in the list picks the option string, so
  // sorting keeps the pairs the same from run to run.
  std::sort(ppds.begin(), ppds.end());
  if (ppds.empty()) {
    fprintf(stderr, "fuzz_seeds: no printer descriptions in %s\n", ppd_dir.c_str());
    exit(1);
  }
  for (size_t i = 0; i < ppds.size(); ++i) {
    const std::string ppd = ReadText(ppds[i]);
    // Each description gets the empty option string and one of the other five in turn: i = 4 takes
    // string 5, i = 5 starts again at 1. The second index is never 0, so the two file names
    // differ.
    for (size_t k : {size_t{0}, 1 + i % (std::size(kOptionStrings) - 1)}) {
      Seed("filter_options", ppds[i].stem().string() + "-" + std::to_string(k),
           std::string(kOptionStrings[k]) + '\0' + ppd);
    }
  }
  for (int model : fuzzfilter::kModels) {
    fuzzfilter::Window window{"On", "5080", "2540", "Centre", "Centre", "2"};
    Seed("filter_options", "minimal-" + std::to_string(model),
         std::string("ppExtrac=Off") + '\0' + fuzzfilter::MakePpd(model, window));
  }
}

// ---- barcodeplugin --------------------------------------------------------------------------

void BarcodeSeeds() {
  // The literal with \x04 is split because b and c are hex digits and would otherwise be read as
  // part of the escape.
  const std::string data[] = {
      "590123412345",  "9780306406157", "ABC-123 $/+%.", std::string("A\x04" "bc"),
      "(01)09501101530003(17)250101", "1234", "SW1A1AA", "A1234B",
  };
  constexpr int kBarcodeMethods = 20, kAllMethods = 22;
  for (int m = 0; m < kAllMethods; ++m) {
    for (int k = 0; k < 2; ++k) {
      std::string input(1, static_cast<char>(m));
      // Methods below 20 get four 32-bit numbers before the text; the last two get the text
      // straight after the method byte.
      if (m < kBarcodeMethods) {
        input += Le(k == 0 ? 100 : 75, 4) + Le(26, 4) + Le(k == 0 ? 0 : 2, 4) + Le(k, 4);
      }
      // The step of 3 gives a method two different texts out of the eight: method 6 takes texts 6
      // and (6 + 3) % 8 = 1.
      input += data[(m + k * 3) % std::size(data)];
      Seed("barcode", "method" + std::to_string(m) + "-" + std::to_string(k), input);
    }
  }
}

void FaxSeeds() {
  using plugintest::G3Writer;
  auto rows = [](const std::vector<std::vector<int>>& list) {
    G3Writer w;
    w.Eol();
    for (const auto& r : list) w.Row(r);
    return w.bytes();
  };
  std::vector<std::vector<int>> many;
  // The runs of every row add up to 1728: for i = 39 they are 780, 40, 100, 3 and 805.
  for (int i = 0; i < 40; ++i) many.push_back({i * 20, 40, 100, 3, 1728 - i * 20 - 143});
  const std::pair<const char*, std::string> streams[] = {
      {"one-row", rows({{1000, 728}})},
      {"black-row", rows({{0, 1728}})},
      {"stripes", rows({{100, 50, 100, 50, 100, 50, 1278}, {1728}, {0, 864, 864}})},
      {"long-runs", rows({{2560, 64}, {1792, 1}})},
      {"many-rows", rows(many)},
      {"eol-only", G3Writer().Eol().Eol(4).Eol().bytes()},
      {"no-eol", G3Writer().Run(false, 30).Run(true, 30).bytes()},
  };
  int options = 0;
  for (const auto& [name, stream] : streams) {
    std::string input;
    // Both choice bytes follow the position in the list, so reordering the streams changes them:
    // the sixth stream gets 0 and 5.
    input += static_cast<char>(options % 5);
    input += static_cast<char>(options % 11);
    ++options;
    Seed("faxdecode", name, input + stream);
  }
}

void PcxSeeds() {
  std::string mixed;
  // Short runs of equal bytes, cut at every seventh place by 0xC5, a value that PCX would read as
  // a count byte.
  for (int i = 0; i < 300; ++i) mixed += static_cast<char>(i % 7 == 0 ? 0xC5 : (i / 5) * 37);
  // The stated length need not match the text: -1 is stored as FF FF FF FF before four bytes, and
  // 0x10005 comes before only 300.
  const std::pair<int32_t, std::string> cases[] = {
      {3, std::string(3, '\0')},    {70, std::string(70, '\0')}, {-1, "AAAA"},
      {0x10005, mixed},             {300, mixed},                {200, std::string(200, '\xFF')},
  };
  int n = 0;
  for (const auto& [len, text] : cases) {
    Seed("pcxencode", "case" + std::to_string(n++), Le(static_cast<uint32_t>(len), 4) + text);
  }
}

// ---- rowencoders ---------------------------------------------------------------------------

void RowSeeds() {
  std::string dithered, bars, random;
  for (int i = 0; i < 150; ++i) dithered += static_cast<char>("\xEE\xEE\x77\x00"[i % 4]);
  for (int i = 0; i < 300; ++i) bars += static_cast<char>((i / 3) % 2 ? 0xFF : (i % 5 ? 0x0F : 0x00));
  uint32_t x = 12345;
  for (int i = 0; i < 203; ++i) {
    // The fixed start value makes the row the same in every run. The top byte is used because the
    // low bits of such a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    random += static_cast<char>(x >> 24);
  }
  // The 63 and 64 byte runs lie on either side of the largest count that six bits can hold.
  const std::pair<const char*, std::string> rows[] = {
      {"white", std::string(150, '\0')},       {"black", std::string(104, '\xFF')},
      {"dithered", dithered},                   {"bars", bars},
      {"random", random},                       {"one", "\x3F"},
      {"run63", std::string(63, '\xC0')},      {"run64", std::string(64, '\x40')},
      {"window", std::string(31, 'A') + "B"},
  };
  int n = 0;
  // The first byte steps by 7, from 0 for "white" to 56 for "window", so it depends on the order
  // of the rows.
  for (const auto& [name, row] : rows) Seed("rowencoders", name, std::string(1, static_cast<char>(n++ * 7)) + row);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    fputs("Usage: fuzz_seeds OUTPUT-FOLDER\n", stderr);
    return 2;
  }
  out_root = argv[1];
  // Clearing first keeps seeds of earlier runs from lingering under names no longer written. The
  // names must match those the generators pass to Seed; other folders in the output folder are
  // left alone.
  for (const char* target :
       {"filter_raster", "filter_options", "barcode", "faxdecode", "pcxencode", "rowencoders"})
    fs::remove_all(out_root / target);
  FilterRasterSeeds();
  FilterOptionsSeeds(LABEL_PPD_DIR);
  BarcodeSeeds();
  FaxSeeds();
  PcxSeeds();
  RowSeeds();
  printf("fuzz_seeds: %d seed inputs in %s\n", written, out_root.c_str());
  return 0;
}
