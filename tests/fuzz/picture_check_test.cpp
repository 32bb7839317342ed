// The stored-picture check of the fuzz targets finds labels that place a picture which was
// not stored, or was removed again, and lets through labels that place what they stored.
#include "picture_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts small printer streams together from store, label and removal pieces, runs them through
// CheckStoredPictures with the commands of one language, and compares whether a fault came back
// with what the case expects. The fault's wording is not compared, only shown when a case fails.
struct Case {
  const char* what;
  std::string stream;
  bool good;
};

TEST(PictureCheck, DplLabels) {
  const std::string store = "\x02ICPgfx1\r", pcx = "\x0A\x05\xC1\x49\xC3\x00";
  const std::string label = "\r\x02L\rH18\rD11\rPA\rpE\rSA\rA2\r1Y1100000000000gfx1\r";
  const std::string end = "\rQ0001\rE\r\x02xCGgfx1\r\x02zC\r";
  // The end piece holds the removal, so a label after it needs a new store. In the fifth case the
  // first label passes, its end piece clears the stored state, and the second label is the one
  // reported.
  const Case cases[] = {
      {"no label", "\x02n\r", true},
      {"one label", store + pcx + label + end, true},
      {"two labels", store + pcx + label + end + store + pcx + label + end, true},
      {"a label without its picture", label + end, false},
      {"the second label without its picture", store + pcx + label + end + label + end, false},
      {"a picture placed after its removal", store + pcx + end + label, false},
  };
  for (const Case& c : cases) {
    const std::string fault = fuzzcheck::CheckStoredPictures(c.stream, fuzzcheck::kDplPicture);
    EXPECT_EQ(fault.empty(), c.good) << c.what << ": " << fault;
  }
}

TEST(PictureCheck, IntermecDpLabels) {
  // The 130 filler bytes match the size in the command and hold none of the commands searched for.
  const std::string load = "IMAGE LOAD \"PGFX000.PCX\",130,\"\"\r" + std::string(130, '\x01');
  const std::string label = "PP2,3:PM\"PGFX000.PCX\"\r\nLAYOUT RUN \"\"\r\nPF\r\n";
  const std::string remove = "PRINT KEY OFF\r\nREMOVE IMAGE \"PGFX000.PCX\"\r\n";
  const Case cases[] = {
      {"one label", load + label + remove, true},
      {"a label without its picture", label + remove, false},
      {"the second label without its picture", load + label + remove + label + remove, false},
  };
  for (const Case& c : cases) {
    const std::string fault = fuzzcheck::CheckStoredPictures(c.stream, fuzzcheck::kDpPicture);
    EXPECT_EQ(fault.empty(), c.good) << c.what << ": " << fault;
  }
}

}  // namespace
