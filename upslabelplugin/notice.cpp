/*
 * Flips the context to y-up, lets a TextLayout find the line breaks, then draws each line as its
 * own range of characters. The graphics state is saved first and restored last, so neither the
 * flip nor the black fill reaches the caller's later drawing.
 */
#include "notice.h"

#include <cstdint>
#include <vector>

namespace upslabel {

using namespace textdraw;

void drawNotice(CGContextRef context, const TextString& notice, double w, double h) {
  saveGState(context);
  // From here on y counts upward from the area's bottom edge.
  translateCTM(context, 0, h);
  scaleCTM(context, 1, -1);
  setGrayFillColor(context, 0, 1);

  const std::u16string chars = notice.characters();
  TextLayout layout(chars, TextStyle{});
  layout.setContext(context);
  const double lineHeight = layout.lineAscent() + layout.lineDescent();

  layout.batchBreakLines(toFixed(w - 10));
  const std::vector<uint32_t> breaks = layout.softLineBreaks();

  const auto total = static_cast<uint32_t>(chars.size());
  uint32_t start = 0;
  for (size_t k = 0; k < breaks.size(); ++k) {
    layout.drawText(start, breaks[k] - start, toFixed(5),
                    toFixed(h - 5 - static_cast<double>(k + 1) * lineHeight));
    start = breaks[k];
  }
  // No break follows the last line, so it is drawn here; a text without breaks is drawn here
  // whole.
  layout.drawText(start, total - start, toFixed(5),
                  toFixed(h - 5 - static_cast<double>(breaks.size() + 1) * lineHeight));

  restoreGState(context);
}

}  // namespace upslabel
