// The notice that each plug-in instance shows in its area of the page.
#pragma once

#include "textlayout.h"

namespace upslabel {

// Draws the notice in black into an area of width w and height h (points), word-wrapped to
// w - 10 points: line k (from 0) starts 5 points from the left edge, its baseline 5 + (k + 1)
// line heights below the top edge. The context counts y downward from the area's top edge.
void drawNotice(textdraw::CGContextRef context, const textdraw::TextString& notice, double w,
                double h);

}  // namespace upslabel
