// Pixel helpers for the notice tests: a reference rendering of text lines made with Pango
// directly, and comparisons of image surfaces.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

namespace upslabeltest {

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

Surface whiteSurface(int width, int height);

// The 12-point sans-serif font at one dot per point, glyph metrics not hinted.
struct FontMeasure {
  double ascent;
  double descent;
  double lineHeight() const { return ascent + descent; }
};
FontMeasure measureFont();
// Width of one line of text, in points.
double textWidth(const std::string& text);

// Draws each line in black, its baseline starting at (5, 5 + (k + 1) * line height) from the
// top-left corner, on a white surface.
Surface referenceLines(const std::vector<std::string>& lines, int width, int height);

// Lines of `words` joined by blanks, each as long as still fits in maxWidth (greedy).
std::vector<std::string> greedyWrap(const std::vector<std::string>& words, double maxWidth);

struct Ink {
  int pixels = 0;                                  // pixels that are not white
  int left = 0, top = 0, right = -1, bottom = -1;  // bounding box, inclusive
  bool allGrey = true;                             // every such pixel has r == g == b
};
Ink inkOf(cairo_surface_t* surface, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1);

// Number of pixels whose channels differ by more than `tolerance` between the two surfaces.
int differingPixels(cairo_surface_t* a, cairo_surface_t* b, int tolerance);

// Writes the surface as PNG next to the test's output, for a failed comparison.
std::string savePng(cairo_surface_t* surface, const std::string& name);

}  // namespace upslabeltest
