/*
 * Renders text lines with Pango and cairo as a reference and compares image surfaces pixel by
 * pixel. Measuring, wrapping and drawing go through one shared Pango context, so their widths and
 * baselines agree with each other. inkOf and differingPixels read the image memory directly, which
 * requires finished and flushed drawing.
 */
#include "image_check.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace upslabeltest {

namespace {

// Built on first use and kept for the rest of the process; callers borrow it and must not release
// it.
PangoContext* pangoContext() {
  static PangoContext* context = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    // At 72 dots per inch one point equals one pixel, so a 12-point font is 12 units high on the
    // surface.
    pango_cairo_context_set_resolution(c, 72.0);
    cairo_font_options_t* o = cairo_font_options_create();
    // Hinted metrics would be rounded to whole pixels and shift widths and baselines.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(c, o);
    cairo_font_options_destroy(o);
    PangoFontDescription* d = pango_font_description_from_string("Sans 12");
    pango_context_set_font_description(c, d);
    pango_font_description_free(d);
    return c;
  }();
  return context;
}

PangoLayout* layoutOf(const std::string& text) {
  PangoLayout* l = pango_layout_new(pangoContext());
  pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
  return l;
}

}  // namespace

Surface whiteSurface(int width, int height) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_t* cr = cairo_create(s.get());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

FontMeasure measureFont() {
  PangoFontMetrics* m = pango_context_get_metrics(
      pangoContext(), pango_context_get_font_description(pangoContext()), nullptr);
  FontMeasure f{static_cast<double>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE,
                static_cast<double>(pango_font_metrics_get_descent(m)) / PANGO_SCALE};
  pango_font_metrics_unref(m);
  return f;
}

double textWidth(const std::string& text) {
  PangoLayout* l = layoutOf(text);
  // The logical rectangle measures the advance of the text, which line breaking needs, rather than
  // the extent of its visible ink.
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  g_object_unref(l);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

Surface referenceLines(const std::vector<std::string>& lines, int width, int height) {
  Surface s = whiteSurface(width, height);
  cairo_t* cr = cairo_create(s.get());
  cairo_set_source_rgb(cr, 0, 0, 0);
  const double lineHeight = measureFont().lineHeight();
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].empty()) continue;
    PangoLayout* l = layoutOf(lines[k]);
    cairo_move_to(cr, 5, 5 + static_cast<double>(k + 1) * lineHeight);
    // Drawing a single layout line places its baseline at the current point; showing the whole
    // layout would place its top-left corner there.
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(l, 0));
    g_object_unref(l);
  }
  cairo_destroy(cr);
  cairo_surface_flush(s.get());
  return s;
}

std::vector<std::string> greedyWrap(const std::vector<std::string>& words, double maxWidth) {
  std::vector<std::string> lines;
  for (const std::string& word : words) {
    // A word wider than maxWidth still gets a line of its own and is not broken.
    if (!lines.empty() && textWidth(lines.back() + " " + word) <= maxWidth) {
      lines.back() += " " + word;
    } else {
      lines.push_back(word);
    }
  }
  return lines;
}

Ink inkOf(cairo_surface_t* surface, int x0, int y0, int x1, int y1) {
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  // A negative or too large end means the edge of the surface, so the defaults cover all of it.
  // The end coordinates are exclusive, unlike the bounding box returned.
  if (x1 < 0 || x1 > w) x1 = w;
  if (y1 < 0 || y1 > h) y1 = h;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  Ink ink;
  // Starting at the far edges lets min find the box. Without ink, left and top keep w and h while
  // right and bottom stay -1.
  ink.left = w;
  ink.top = h;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      uint32_t px;
      // ARGB32 pixels are 32-bit values in native byte order, so reading a whole word makes the
      // shifts below right on any machine. Alpha is ignored.
      std::memcpy(&px, data + y * stride + x * 4, 4);
      const int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
      if (r == 0xFF && g == 0xFF && b == 0xFF) continue;
      ++ink.pixels;
      ink.allGrey = ink.allGrey && r == g && g == b;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

int differingPixels(cairo_surface_t* a, cairo_surface_t* b, int tolerance) {
  const int w = cairo_image_surface_get_width(a);
  const int h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) {
    // One more than the pixel count, for example 18001 for 300 x 60, so a size mismatch cannot be
    // taken for a count of differing pixels.
    return w * h + 1;
  }
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  const unsigned char* da = cairo_image_surface_get_data(a);
  const unsigned char* db = cairo_image_surface_get_data(b);
  int count = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) {
        if (std::abs(da[y * sa + x * 4 + c] - db[y * sb + x * 4 + c]) > tolerance) {
          ++count;
          // One deviating channel is enough; going on would count the same pixel up to four times.
          break;
        }
      }
    }
  }
  return count;
}

std::string savePng(cairo_surface_t* surface, const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/upslabel-" + name + ".png";
  cairo_surface_write_to_png(surface, path.c_str());
  return path;
}

}  // namespace upslabeltest
