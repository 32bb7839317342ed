// A small text-drawing layer over Cairo and Pango for the browser plug-in's notice.
//
// A graphics context is a Cairo context whose user space counts in points. Text is drawn the way
// a y-up graphics context draws it: the glyphs stand upright when the user space counts y upward,
// with the baseline at the given point.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using cairo_t = struct _cairo;

namespace textdraw {

using CGContextRef = cairo_t*;
using Fixed = int32_t;  // 16.16 fixed-point measure

// Converts to 16.16 fixed point, truncating toward zero; values beyond the range of a Fixed are
// capped at its limits.
Fixed toFixed(double value);
double fromFixed(Fixed value);

// Graphics state of a context.
void saveGState(CGContextRef context);
void restoreGState(CGContextRef context);
void translateCTM(CGContextRef context, double tx, double ty);
void scaleCTM(CGContextRef context, double sx, double sy);
void setGrayFillColor(CGContextRef context, double gray, double alpha);

// An immutable string of UTF-16 code units.
class TextString {
 public:
  // Makes a string from ASCII text; nullptr when a byte is not ASCII.
  static std::unique_ptr<TextString> createWithASCII(std::string_view text);

  size_t length() const { return chars_.size(); }
  // A copy of the characters.
  std::u16string characters() const { return chars_; }

 private:
  explicit TextString(std::u16string chars) : chars_(std::move(chars)) {}
  std::u16string chars_;
};

// Style of a run of text; the defaults are the default style.
struct TextStyle {
  std::string family = "Sans";
  double sizePoints = 12.0;
};

// A text layout of one run of UTF-16 text in one style.
class TextLayout {
 public:
  TextLayout(std::u16string_view text, const TextStyle& style);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // The context that drawText draws into.
  void setContext(CGContextRef context);

  // Ascent and descent of the layout's line, in points.
  double lineAscent() const;
  double lineDescent() const;

  // Breaks the whole text into lines no wider than the given width. Lines break between words,
  // inside a word too long for a line, and after every line-end character.
  void batchBreakLines(Fixed lineWidth);
  // Offsets of the characters that begin a line after the first, in increasing order; empty
  // before batchBreakLines or when the text fits on one line.
  std::vector<uint32_t> softLineBreaks() const;

  // Draws the characters [start, start + length) as one line, its baseline starting at (x, y) in
  // the context's user space. Line-end characters at the end of the range are not drawn.
  void drawText(uint32_t start, uint32_t length, Fixed x, Fixed y);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace textdraw
