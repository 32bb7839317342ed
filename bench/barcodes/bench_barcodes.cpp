// Timing of the barcode engine: time per call of each barcode method, for typical data at
// the default size and height and for the largest glyph texts the methods build.
//
//   bench_barcodes [iterations]     (default 2000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "barcode_engine.h"

namespace {

using barcode::Method;

// One table row: the label to print and the arguments for Encode. The bwrs and hu arguments are
// the same for every row, so they are not kept here.
struct Case {
  const char* what;
  Method method;
  // At most 2,047 bytes for variable-length methods: one more and Encode returns empty text at
  // once, so the row would time only that early return.
  std::string data;
  // Encode turns 1 to 11 into 10 and caps at 400, so 10 is the smallest effective size.
  int size;
  int height;
};

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, which keeps the division per call
  // below valid.
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const Case cases[] = {
      {"EAN-13", Method::EAN13, "501234567890", 100, 26},
      {"UPC-A", Method::UPCa, "01234567890", 100, 26},
      {"EAN-8", Method::EAN8, "5512345", 100, 26},
      {"ISBN", Method::ISBN, "123456789", 100, 26},
      {"ITF", Method::ITF, "1234567890123", 100, 26},
      {"Code 39", Method::Code39, "CODE39-TEST", 100, 26},
      {"Code 93", Method::Code93, "CODE93-TEST", 100, 26},
      {"Code 128", Method::Code128, "A1234B Hello 56789", 100, 26},
      {"GS1-128", Method::EAN128, "(01)12345678901231(10)ABC123", 100, 26},
      {"Codabar", Method::Codabar, "A0123456789B", 100, 26},
      {"DYNIX Codabar", Method::DYNIXCodabar, "2123456789012", 100, 26},
      {"Plessey", Method::Plessey, "0123456789ABCDEF", 100, 26},
      {"Royal Mail", Method::RoyalMail, "SN34RD1A", 100, 26},
      {"KIX", Method::KIX, "2500GG30", 100, 26},
      {"POSTNET", Method::Postnet, "555551237", 100, 26},
      {"EAN-13, 568 rows", Method::EAN13, "501234567890", 10, 200},
      {"Code 128, 2,047 bytes", Method::Code128, std::string(2047, 'a'), 100, 26},
      {"Code 39, 2,047 bytes", Method::Code39, std::string(2047, 'A'), 10, 200},
      {"Plessey, 64 characters, height 200", Method::Plessey, std::string(64, 'F'), 10, 200},
  };
  std::printf("%-38s %12s %10s\n", "method", "us/call", "bytes");
  for (const Case& c : cases) {
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    // Each call resets the engine and returns a copy of the glyph text, so both costs are in the
    // time. The final 1 sets hu, which adds the human-readable row where the encoder has one.
    for (int i = 0; i < iterations; ++i)
      bytes = barcode::Encode(c.method, c.data.c_str(), c.size, c.height, 0, 1).size();
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    // 5,000 us over 2,000 iterations prints 2.50. A byte count of 0 means that the engine returned
    // no symbol.
    std::printf("%-38s %12.2f %10zu\n", c.what, spent.count() / iterations, bytes);
  }
  return 0;
}
