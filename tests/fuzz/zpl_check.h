// Checks the downloaded graphics of a ZPL II printer stream: every "~DG" command must be
// followed by exactly the image bytes it announces, or the printer reads the commands after
// it as image data (or image data as commands).
#pragma once

#include <string>
#include <string_view>

namespace fuzzcheck {

// "" when every ~DG graphic in `stream` holds exactly the bytes it announces; otherwise what
// is wrong with the first one that does not.
std::string CheckZplGraphics(std::string_view stream);

}  // namespace fuzzcheck
