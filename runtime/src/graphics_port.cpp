/*
 * Draws lines, rectangles, round rectangles and text into a pixel buffer held in memory. Pen
 * shapes are first marked in a mask already cut to the port and its clip, then painted in one pass
 * with the pen's pattern and mode. Erasing and plotting single pixels write to the buffer
 * directly. Text goes to a replaceable renderer, with a built-in one that measures but paints
 * nothing. The current port, the fractional-width setting and the font numbers are shared by the
 * whole process.
 */
#include "runtime/graphics_port.h"

#include <algorithm>
#include <map>

#include "runtime/graphics.h"

namespace runtime {
namespace {

// A bare pointer that nothing here deletes. The port it names must stay alive until another port
// or null is set.
GraphicsPort* g_current_port = nullptr;
bool g_fractional_widths = false;

class DefaultTextRenderer : public TextRenderer {
 public:
  int32_t Width(const TextStyle& style, std::string_view text) override {
    // Estimates two thirds of the font size per byte, in whole numbers and at least 1: five bytes
    // at size 12 measure 5 * 8 = 40. Bytes are counted, so a multi-byte character is wider than a
    // single-byte one.
    return static_cast<int32_t>(text.size()) * std::max(1, style.size * 2 / 3);
  }
  void Draw(GraphicsPort&, int32_t, int32_t, const TextStyle&, std::string_view) override {}
};

DefaultTextRenderer g_default_renderer;

// The product of two coordinate spans needs more than 64 bits.
int64_t FloorDiv(__int128 a, __int128 b) {
  // C++ division rounds toward zero, so a negative inexact quotient is lowered by one: -1 / 2
  // gives 0 and becomes -1. Without this, lines would round differently on the two sides of zero.
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<int64_t>(q);
}

// Tests the centre of a pixel against a rectangle whose corners are quarter ovals. For a 10 by 10
// rectangle at the origin with 4 by 4 ovals, pixel (0,0) has offsets of -0.75 from the oval's
// centre; the squares add up to 1.125, so it is outside. Pixel (1,0) gives 0.0625 + 0.5625 and is
// inside.
bool InRoundRect(int64_t x, int64_t y, const Rect& r, int64_t ow, int64_t oh) {
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
  // An oval larger than the rectangle is cut to its size, so opposite corners meet but never
  // overlap.
  ow = std::min<int64_t>(ow, static_cast<int64_t>(r.right) - r.left);
  oh = std::min<int64_t>(oh, static_cast<int64_t>(r.bottom) - r.top);
  if (ow <= 0 || oh <= 0) return true;
  const double rx = ow / 2.0, ry = oh / 2.0;
  const double cx = x + 0.5, cy = y + 0.5;
  double ex, ey;  // centre of the corner oval that applies, if any
  if (cx < r.left + rx) {
    ex = r.left + rx;
  } else if (cx > r.right - rx) {
    ex = r.right - rx;
  } else {
    // Between the corner columns only the rectangle's edges count, and those were tested first.
    return true;
  }
  if (cy < r.top + ry) {
    ey = r.top + ry;
  } else if (cy > r.bottom - ry) {
    ey = r.bottom - ry;
  } else {
    return true;
  }
  const double nx = (cx - ex) / rx, ny = (cy - ey) / ry;
  return nx * nx + ny * ny <= 1.0;
}

}  // namespace

// Hands out numbers from 1 upward in the order names are first asked for, and the same name keeps
// its number while the process runs. Names are case-sensitive, so "Arial" and "arial" get
// different numbers.
int32_t FontNumber(std::string_view name) {
  static std::map<std::string, int32_t, std::less<>> numbers;
  auto it = numbers.find(name);
  if (it != numbers.end()) return it->second;
  const auto number = static_cast<int32_t>(numbers.size()) + 1;
  numbers.emplace(std::string(name), number);
  return number;
}

void SetFractionalWidths(bool on) {
  g_fractional_widths = on;
}
bool FractionalWidths() {
  return g_fractional_widths;
}

GraphicsPort* CurrentPort() {
  return g_current_port;
}
void SetCurrentPort(GraphicsPort* port) {
  g_current_port = port;
}

GraphicsPort::GraphicsPort(int32_t width, int32_t height, Rgb background)
    : width_(std::max(0, width)), height_(std::max(0, height)) {
  // Both factors are widened before multiplying, because the product of two large int32_t sizes
  // would overflow. Negative sizes have already become 0, which gives an empty buffer.
  pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), background);
  state_.back = background;
  state_.clip = bounds();
}

// Reads outside the port return 0, which cannot be told apart from a black pixel.
Rgb GraphicsPort::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

// Sets one pixel as given, ignoring pen pattern and mode, but still within both the port and the
// clip.
void GraphicsPort::PlotPixel(int32_t x, int32_t y, Rgb color) {
  const Rect& c = state_.clip;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) return;
  pixels_[static_cast<size_t>(y) * width_ + x] = color;
}

void GraphicsPort::PenNormal() {
  state_.pen_width = 1;
  state_.pen_height = 1;
  state_.mode = PenMode::Copy;
  state_.pattern = kBlackPattern;
}

// A negative size becomes 0, and a pen with a zero side draws no lines or frames. Painted shapes
// do not depend on the pen size.
void GraphicsPort::SetPenSize(int32_t w, int32_t h) {
  state_.pen_width = std::max(0, w);
  state_.pen_height = std::max(0, h);
}

void GraphicsPort::MoveTo(int32_t x, int32_t y) {
  state_.pen_x = x;
  state_.pen_y = y;
}

void GraphicsPort::LineTo(int32_t x, int32_t y) {
  Line(state_.pen_x, state_.pen_y, x, y);
  // The pen moves even when Line drew nothing, so a following LineTo starts from the right place.
  MoveTo(x, y);
}

void GraphicsPort::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t pw = state_.pen_width, ph = state_.pen_height;
  if (pw == 0 || ph == 0) return;
  // The pen hangs to the right of and below each point, so the mask grows by the pen size on those
  // sides. From x 2 to 5 with a pen 3 wide, columns 2 to 7 are touched and the right edge is 8.
  // The sums are made in 64 bits to avoid overflow.
  Mask mask = NewMask(std::min(x1, x2), std::min(y1, y2), std::max<int64_t>(x1, x2) + pw,
                      std::max<int64_t>(y1, y2) + ph);
  MarkLine(mask, x1, y1, x2, y2);
  Apply(mask);
}

void GraphicsPort::FrameRect(const Rect& r) {
  const int64_t pw = state_.pen_width, ph = state_.pen_height;
  if (r.empty() || pw == 0 || ph == 0) return;
  Mask mask = NewMask(r.left, r.top, r.right, r.bottom);
  // Four bars inside the rectangle form the frame. They overlap at the corners, which is harmless
  // because marking a pixel twice equals marking it once. A pen thicker than the rectangle simply
  // fills it, since Set cuts each bar to the mask.
  mask.Set(r.left, r.top, r.right, r.top + ph);
  mask.Set(r.left, r.bottom - ph, r.right, r.bottom);
  mask.Set(r.left, r.top, r.left + pw, r.bottom);
  mask.Set(r.right - pw, r.top, r.right, r.bottom);
  Apply(mask);
}

void GraphicsPort::PaintRect(const Rect& r) {
  if (r.empty()) return;
  Mask mask = NewMask(r.left, r.top, r.right, r.bottom);
  mask.Set(r.left, r.top, r.right, r.bottom);
  Apply(mask);
}

// Fills with the background colour whatever the pen's pattern and mode are.
void GraphicsPort::EraseRect(const Rect& r) {
  const Rect& c = state_.clip;
  for (int64_t y = std::max({0, r.top, c.top}); y < std::min({height_, r.bottom, c.bottom}); ++y) {
    for (int64_t x = std::max({0, r.left, c.left}); x < std::min({width_, r.right, c.right}); ++x) {
      pixels_[static_cast<size_t>(y) * width_ + x] = state_.back;
    }
  }
}

void GraphicsPort::FrameRoundRect(const Rect& r, int32_t oval_width, int32_t oval_height) {
  if (r.empty() || state_.pen_width == 0 || state_.pen_height == 0) return;
  Mask mask = NewMask(r.left, r.top, r.right, r.bottom);
  MarkRoundRect(mask, r, oval_width, oval_height, true);
  Apply(mask);
}

void GraphicsPort::PaintRoundRect(const Rect& r, int32_t oval_width, int32_t oval_height) {
  if (r.empty()) return;
  Mask mask = NewMask(r.left, r.top, r.right, r.bottom);
  MarkRoundRect(mask, r, oval_width, oval_height, false);
  Apply(mask);
}

TextStyle GraphicsPort::text_style() const {
  return {state_.font, state_.size, state_.face, g_fractional_widths, state_.fore};
}

int32_t GraphicsPort::TextWidth(std::string_view text) {
  TextRenderer* r = renderer_ != nullptr ? renderer_ : &g_default_renderer;
  return r->Width(text_style(), text);
}

void GraphicsPort::DrawText(std::string_view text) {
  TextRenderer* r = renderer_ != nullptr ? renderer_ : &g_default_renderer;
  // One style is used for the record, the drawing and the advance, so all three agree even if the
  // renderer changes the port while it draws.
  const TextStyle style = text_style();
  drawn_text_.push_back({state_.pen_x, state_.pen_y, std::string(text), style});
  r->Draw(*this, state_.pen_x, state_.pen_y, style, text);
  state_.pen_x += r->Width(style, text);
}

// Cuts the asked area to the port and the clip before allocating, so a huge shape costs no more
// than the visible part. Apply relies on this cut and does no bounds checks of its own.
GraphicsPort::Mask GraphicsPort::NewMask(int64_t l, int64_t t, int64_t r, int64_t b) const {
  const Rect& c = state_.clip;
  l = std::max<int64_t>({l, 0, c.left});
  t = std::max<int64_t>({t, 0, c.top});
  r = std::min<int64_t>({r, width_, c.right});
  b = std::min<int64_t>({b, height_, c.bottom});
  Mask mask;
  if (r <= l || b <= t) return mask;  // an empty area
  mask.area = {static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
               static_cast<int32_t>(b)};
  mask.bits.assign(static_cast<size_t>(r - l) * static_cast<size_t>(b - t), 0);
  return mask;
}

void GraphicsPort::Mask::Set(int64_t l, int64_t t, int64_t r, int64_t b) {
  l = std::max<int64_t>(l, area.left);
  t = std::max<int64_t>(t, area.top);
  r = std::min<int64_t>(r, area.right);
  b = std::min<int64_t>(b, area.bottom);
  const int64_t w = area.right - area.left;
  for (int64_t y = t; y < b; ++y) {
    for (int64_t x = l; x < r; ++x) bits[(y - area.top) * w + (x - area.left)] = 1;
  }
}

// Visits each marked pixel once. In Xor mode this matters: overlapping pen positions would
// otherwise invert a pixel twice and restore it.
void GraphicsPort::Apply(const Mask& mask) {
  const Rect& a = mask.area;
  const int32_t w = a.right - a.left;
  for (int32_t y = a.top; y < a.bottom; ++y) {
    const uint8_t row = state_.pattern[y & 7];
    for (int32_t x = a.left; x < a.right; ++x) {
      if (!mask.bits[static_cast<size_t>(y - a.top) * w + (x - a.left)]) continue;
      Rgb& p = pixels_[static_cast<size_t>(y) * width_ + x];
      // The pattern is fixed to the port's coordinates, not to the shape, so neighbouring shapes
      // join without a seam. The highest bit is the leftmost pixel: x = 9 uses bit 6.
      const bool bit = (row >> (7 - (x & 7))) & 1;
      if (state_.mode == PenMode::Xor) {
        // Inverting all 24 colour bits means that drawing the same shape again restores the
        // pixels. Clear pattern bits leave the pixel alone here, while Copy paints them in the
        // background colour.
        if (bit) p ^= 0xFFFFFF;
      } else {
        p = bit ? state_.fore : state_.back;
      }
    }
  }
}

void GraphicsPort::MarkLine(Mask& mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  if (mask.area.empty()) return;
  const int64_t pw = state_.pen_width, ph = state_.pen_height;
  int64_t ax = x1, ay = y1, bx = x2, by = y2;
  // Stepping along the longer axis leaves no gaps. An exact diagonal counts as not steep.
  const bool steep = (by > ay ? by - ay : ay - by) > (bx > ax ? bx - ax : ax - bx);
  if (!steep) {
    // Swapping the ends makes the line run upward along its main axis, so both directions mark the
    // same pixels.
    if (ax > bx) std::swap(ax, bx), std::swap(ay, by);
    const int64_t dx = bx - ax, dy = by - ay;
    // Only the columns whose pen can touch the mask.
    const int64_t from = std::max<int64_t>(ax, mask.area.left - pw + 1);
    const int64_t to = std::min<int64_t>(bx, mask.area.right - 1);
    for (int64_t x = from; x <= to; ++x) {
      // Rounds to the nearest row, with halves going up. From (0,0) to (4,2), x = 1 gives (4 + 4)
      // / 8 = 1 and x = 3 gives (12 + 4) / 8 = 2. A zero dx is a single point and must not reach
      // the division.
      const int64_t y =
          dx == 0 ? ay : ay + FloorDiv(__int128{2} * (x - ax) * dy + dx, __int128{2} * dx);
      mask.Set(x, y, x + pw, y + ph);
    }
  } else {
    if (ay > by) std::swap(ax, bx), std::swap(ay, by);
    const int64_t dx = bx - ax, dy = by - ay;
    const int64_t from = std::max<int64_t>(ay, mask.area.top - ph + 1);
    const int64_t to = std::min<int64_t>(by, mask.area.bottom - 1);
    for (int64_t y = from; y <= to; ++y) {
      const int64_t x = ax + FloorDiv(__int128{2} * (y - ay) * dx + dy, __int128{2} * dy);
      mask.Set(x, y, x + pw, y + ph);
    }
  }
}

// A frame is the outer shape minus an inner one inset by the pen. With a pen of 2 and ovals of 8,
// the inner ovals are 4 wide, so both curves share a centre and the band keeps its thickness. If
// the pen leaves no inside, the whole shape is marked.
void GraphicsPort::MarkRoundRect(Mask& mask, const Rect& r, int32_t ow, int32_t oh,
                                 bool frame) const {
  const int64_t pw = state_.pen_width, ph = state_.pen_height;
  Rect inner = r;
  if (frame) {
    inner = {static_cast<int32_t>(r.left + pw), static_cast<int32_t>(r.top + ph),
             static_cast<int32_t>(r.right - pw), static_cast<int32_t>(r.bottom - ph)};
  }
  const int64_t iow = std::max<int64_t>(0, ow - 2 * pw), ioh = std::max<int64_t>(0, oh - 2 * ph);
  const Rect& a = mask.area;
  for (int32_t y = a.top; y < a.bottom; ++y) {
    for (int32_t x = a.left; x < a.right; ++x) {
      if (!InRoundRect(x, y, r, ow, oh)) continue;
      if (frame && !inner.empty() && InRoundRect(x, y, inner, iow, ioh)) continue;
      mask.bits[static_cast<size_t>(y - a.top) * (a.right - a.left) + (x - a.left)] = 1;
    }
  }
}

// The line is recorded even when there is no port to draw it on.
void Graphics::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  lines_.push_back({x1, y1, x2, y2});
  if (port_ != nullptr) port_->Line(x1, y1, x2, y2);
}

}  // namespace runtime
