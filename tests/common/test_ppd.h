// Printer descriptions made by the tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testppd {

// The smallest description labelfilter reads: the model number, the raster filter and, for
// each keyword and choice of options, a PickOne option whose default is that choice (with
// a second choice, Other).
std::string MinimalPpd(int model, const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace testppd
