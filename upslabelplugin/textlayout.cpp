/*
 * Lays out text with Pango and draws it through Cairo, behind an interface of UTF-16 offsets and
 * 16.16 fixed-point measures. A TextLayout keeps the whole text in one Pango layout that serves
 * for measuring and line breaking; drawText builds a fresh layout for the range it draws. Pango
 * counts in UTF-8 bytes, so a table of byte offsets made with the text turns its line starts back
 * into UTF-16 offsets. Callers set a context before drawing and call batchBreakLines before asking
 * for breaks.
 */
#include "textlayout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace textdraw {

// 1.5 becomes 98304. The range is tested before the cast because converting an out-of-range double
// to an integer is undefined; NaN fails both range tests and so needs its own.
Fixed toFixed(double value) {
  const double scaled = value * 65536.0;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483648.0) return std::numeric_limits<Fixed>::max();
  // Values between this bound and -2147483648 still truncate to the lowest Fixed, so they may go
  // through the cast.
  if (scaled <= -2147483649.0) return std::numeric_limits<Fixed>::min();
  return static_cast<Fixed>(scaled);
}

double fromFixed(Fixed value) {
  return value / 65536.0;
}

void saveGState(CGContextRef context) {
  cairo_save(context);
}
void restoreGState(CGContextRef context) {
  cairo_restore(context);
}
void translateCTM(CGContextRef context, double tx, double ty) {
  cairo_translate(context, tx, ty);
}
void scaleCTM(CGContextRef context, double sx, double sy) {
  cairo_scale(context, sx, sy);
}

void setGrayFillColor(CGContextRef context, double gray, double alpha) {
  cairo_set_source_rgba(context, gray, gray, gray, alpha);
}

std::unique_ptr<TextString> TextString::createWithASCII(std::string_view text) {
  std::u16string chars;
  chars.reserve(text.size());
  // The unsigned type matters: as a signed char, a byte above 0x7F would be negative and pass the
  // test.
  for (unsigned char c : text) {
    if (c > 0x7F) return nullptr;
    chars.push_back(static_cast<char16_t>(c));
  }
  return std::unique_ptr<TextString>(new TextString(std::move(chars)));
}

namespace {

template <typename T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct FontDescriptionFree {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

bool isLineEnd(char16_t c) {
  return c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029;
}

// UTF-8 form of UTF-16 text; byteOffsets[i] is the byte offset of code unit i (i <= size).
// An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text, std::vector<uint32_t>* byteOffsets) {
  std::string out;
  out.reserve(text.size());
  // One entry more than there are code units, so that the end of the text has an offset too.
  if (byteOffsets) byteOffsets->assign(text.size() + 1, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (byteOffsets) (*byteOffsets)[i] = static_cast<uint32_t>(out.size());
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      // Nothing has been written for the pair yet, so both halves get the same offset and the
      // table never decreases, as the binary search in softLineBreaks needs.
      if (byteOffsets) (*byteOffsets)[i] = static_cast<uint32_t>(out.size());
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  if (byteOffsets) (*byteOffsets)[text.size()] = static_cast<uint32_t>(out.size());
  return out;
}

}  // namespace

struct TextLayout::Impl {
  std::u16string text;
  // Byte offset in the UTF-8 form for each code unit of text, plus one for its end.
  std::vector<uint32_t> byteOffsets;
  GObjectPtr<PangoContext> pango;
  GObjectPtr<PangoLayout> layout;
  CGContextRef context = nullptr;
  double ascent = 0;
  double descent = 0;
  // Set by batchBreakLines; until then softLineBreaks returns nothing, even if line ends already
  // split the text.
  bool broken = false;

  // The new layout has no width limit and takes the font from the shared context, so drawn ranges
  // match the measured text.
  GObjectPtr<PangoLayout> makeLayout(const std::string& utf8) const {
    GObjectPtr<PangoLayout> l(pango_layout_new(pango.get()));
    pango_layout_set_text(l.get(), utf8.data(), static_cast<int>(utf8.size()));
    return l;
  }
};

TextLayout::TextLayout(std::u16string_view text, const TextStyle& style)
    : impl_(std::make_unique<Impl>()) {
  impl_->text = text;
  // One Pango unit per 1/1024 point: the font map's resolution is one dot per point, and glyph
  // metrics are not hinted, so that measures do not depend on the context's transformation.
  impl_->pango.reset(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  pango_cairo_context_set_resolution(impl_->pango.get(), 72.0);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(impl_->pango.get(), options);
  cairo_font_options_destroy(options);

  std::unique_ptr<PangoFontDescription, FontDescriptionFree> font(pango_font_description_new());
  pango_font_description_set_family(font.get(), style.family.c_str());
  pango_font_description_set_size(font.get(),
                                  static_cast<int>(std::lround(style.sizePoints * PANGO_SCALE)));
  pango_context_set_font_description(impl_->pango.get(), font.get());

  impl_->layout = impl_->makeLayout(toUtf8(impl_->text, &impl_->byteOffsets));
  pango_layout_set_wrap(impl_->layout.get(), PANGO_WRAP_WORD_CHAR);

  PangoRectangle logical;
  pango_layout_line_get_extents(pango_layout_get_line_readonly(impl_->layout.get(), 0), nullptr,
                                &logical);
  // The rectangle is relative to the baseline with y downward, so its top is negative: y = -12288
  // and height = 16384 give an ascent of 12 and a descent of 4 points.
  impl_->ascent = -static_cast<double>(logical.y) / PANGO_SCALE;
  impl_->descent = static_cast<double>(logical.height + logical.y) / PANGO_SCALE;
}

TextLayout::~TextLayout() = default;

void TextLayout::setContext(CGContextRef context) {
  impl_->context = context;
}

double TextLayout::lineAscent() const {
  return impl_->ascent;
}
double TextLayout::lineDescent() const {
  return impl_->descent;
}

void TextLayout::batchBreakLines(Fixed lineWidth) {
  // Pango takes a negative width as no limit at all, so a negative measure becomes 0 instead. The
  // largest Fixed is just under 32768 points, which still fits an int in Pango units.
  const double width = std::max(0.0, fromFixed(lineWidth));
  pango_layout_set_width(impl_->layout.get(), static_cast<int>(width * PANGO_SCALE));
  impl_->broken = true;
}

std::vector<uint32_t> TextLayout::softLineBreaks() const {
  std::vector<uint32_t> breaks;
  if (!impl_->broken) return breaks;
  const auto& offsets = impl_->byteOffsets;
  GSList* lines = pango_layout_get_lines_readonly(impl_->layout.get());
  // Starts at the second line, since the first one always begins at offset 0 and is not a break.
  for (GSList* l = lines ? lines->next : nullptr; l; l = l->next) {
    const auto* line = static_cast<const PangoLayoutLine*>(l->data);
    const auto byte = static_cast<uint32_t>(line->start_index);
    const auto it = std::lower_bound(offsets.begin(), offsets.end(), byte);
    breaks.push_back(static_cast<uint32_t>(it - offsets.begin()));
  }
  return breaks;
}

void TextLayout::drawText(uint32_t start, uint32_t length, Fixed x, Fixed y) {
  cairo_t* cr = impl_->context;
  const std::u16string& text = impl_->text;
  if (!cr || start >= text.size()) return;
  // Capping the length before adding keeps start + length from wrapping around in 32 bits.
  size_t end = start + std::min<size_t>(length, text.size() - start);
  while (end > start && isLineEnd(text[end - 1])) --end;
  // A blank line holds only its line end, so nothing is left to draw.
  if (end == start) return;

  GObjectPtr<PangoLayout> range =
      impl_->makeLayout(toUtf8(std::u16string_view(text).substr(start, end - start), nullptr));
  cairo_save(cr);
  cairo_translate(cr, fromFixed(x), fromFixed(y));
  cairo_scale(cr, 1, -1);  // glyphs upright in a y-up user space
  cairo_move_to(cr, 0, 0);
  // The baseline of the line is placed at the current point, which is (x, y) after the
  // translation.
  pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(range.get(), 0));
  cairo_restore(cr);
}

}  // namespace textdraw
