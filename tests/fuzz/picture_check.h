// Checks that the labels of a printer stream place only pictures that were stored before
// them: a label that places a stored picture which was never sent prints whatever the printer
// last kept under that name, or nothing, while the job is reported printed.
#pragma once

#include <string>
#include <string_view>

namespace fuzzcheck {

// The commands of a language that store, place and remove its page picture.
struct PictureCommands {
  std::string_view store;
  std::string_view place;
  std::string_view remove;
};

// DPL: "<STX>ICPgfx1" stores the picture, "1Y11000...gfx1" places it, "<STX>xCGgfx1" removes
// it. Intermec Direct Protocol: IMAGE LOAD, PM and REMOVE IMAGE of "PGFX000.PCX". The PCX
// data between them cannot hold these commands: PCX writes every byte of 0x40 and above
// after a count byte.
inline constexpr PictureCommands kDplPicture = {"\x02ICPgfx1\r", "1Y11000", "\x02xCGgfx1\r"};
inline constexpr PictureCommands kDpPicture = {"IMAGE LOAD \"PGFX000.PCX\"", "PM\"PGFX000.PCX\"",
                                               "REMOVE IMAGE \"PGFX000.PCX\""};

// "" when every placement in `stream` follows a store with no removal in between; otherwise
// what is wrong with the first one that does not.
std::string CheckStoredPictures(std::string_view stream, const PictureCommands& commands);

}  // namespace fuzzcheck
