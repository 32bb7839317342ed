// Minimal PDF documents for the tests that print through the system's filters: a catalog,
// a page tree and, per page, a page object with its MediaBox and one content stream, with a
// correct cross-reference table and trailer.
#pragma once

#include <string>
#include <vector>

namespace minipdf {

struct Page {
  double width_pt;      // MediaBox width in points
  double height_pt;     // MediaBox height in points
  std::string content;  // the page's content stream, e.g. "36 36 144 144 re f\n"
};

// The PDF document of the pages, in order.
std::string MakePdf(const std::vector<Page>& pages);

}  // namespace minipdf
