// The ZPL II graphic check of the fuzz targets finds graphics that announce more or fewer
// bytes than follow, and lets through correct ones in every compressed form.
#include <gtest/gtest.h>

#include <string>

#include "zpl_check.h"

namespace {

struct Case {
  const char* what;
  std::string stream;
  bool good;
};

TEST(ZplCheck, GraphicSizes) {
  const Case cases[] = {
      {"no graphic", "^XA^XZ", true},
      {"plain hex, 2 rows of 2 bytes", "~DGR:G.GRF,4,2,00FF1234\r\n^XA", true},
      {"count letters", "~DGR:G.GRF,4,2,J0H1H2\r\n", true},
      {"a 20-digit run", "~DGR:G.GRF,10,10,g0\r\n", true},
      {"fills and repeat", "~DGR:G.GRF,6,2,A!,:\r\n", true},
      {"two graphics", "~DGR:A.GRF,1,1,00\r\n~DGR:B.GRF,2,1,FF:\r\n", true},
      {"empty graphic", "~DGR:G.GRF,0,0,\r\n^XA", true},
      {"one byte short", "~DGR:G.GRF,4,2,00FF12\r\n^XA", false},
      {"half a byte short", "~DGR:G.GRF,1,1,0\r\n", false},
      {"one byte more", "~DGR:G.GRF,1,1,0011\r\n", false},
      {"repeat inside a row", "~DGR:G.GRF,4,2,0:\r\n", false},
      {"data in a graphic of empty rows", "~DGR:G.GRF,0,0,:::\r\n", false},
      {"no data at all", "~DGR:G.GRF,4,2,", false},
      {"sizes missing", "~DGR:G.GRF", false},
      {"second graphic short", "~DGR:A.GRF,1,1,00\r\n~DGR:B.GRF,2,1,FF\r\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fuzzcheck::CheckZplGraphics(c.stream).empty(), c.good)
        << c.what << ": " << fuzzcheck::CheckZplGraphics(c.stream);
  }
}

}  // namespace
