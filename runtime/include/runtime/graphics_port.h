// The runtime's graphics port: a small raster of its own with a pen (size, copy or XOR mode,
// 8 x 8 pattern), fore and back colours, lines, rectangles, rounded rectangles, a clipping
// rectangle and text, which it hands to the host's text renderer. Plug-ins draw in the current
// port through the runtime entries of plugin_interface.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

using Rgb = uint32_t;  // 0x00RRGGBB
constexpr Rgb kBlack = 0x000000;
constexpr Rgb kWhite = 0xFFFFFF;

// Pixels x with left <= x < right, y with top <= y < bottom.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

enum class PenMode { Copy, Xor };
using Pattern = std::array<uint8_t, 8>;
constexpr Pattern kBlackPattern = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct TextStyle {
  int32_t font = 0;
  int32_t size = 12;
  int32_t face = 0;
  bool fractional_widths = false;
  Rgb color = kBlack;
  bool operator==(const TextStyle&) const = default;
};

// A text that the port was asked to draw.
struct DrawnText {
  int32_t x = 0;
  int32_t y = 0;  // the base line
  std::string text;
  TextStyle style;
  bool operator==(const DrawnText&) const = default;
};

class GraphicsPort;

// Measures and draws text for the ports. The default renderer gives every character the same
// advance (two thirds of the size, rounded down, at least 1) and paints no pixels; the port
// keeps a record of every text drawn either way.
class TextRenderer {
 public:
  virtual ~TextRenderer() = default;
  virtual int32_t Width(const TextStyle& style, std::string_view text) = 0;
  virtual void Draw(GraphicsPort& port, int32_t x, int32_t y, const TextStyle& style,
                    std::string_view text) = 0;
};

// Font numbers by name, the same number for the same name for the life of the process.
int32_t FontNumber(std::string_view name);

// Fractional glyph widths for text drawn afterwards, in every port.
void SetFractionalWidths(bool on);
bool FractionalWidths();

class GraphicsPort {
 public:
  GraphicsPort(int32_t width, int32_t height, Rgb background = kWhite);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  Rect bounds() const { return {0, 0, width_, height_}; }
  Rgb pixel(int32_t x, int32_t y) const;
  const std::vector<Rgb>& pixels() const { return pixels_; }
  // Sets one pixel inside the clip, for text renderers.
  void PlotPixel(int32_t x, int32_t y, Rgb color);

  // The pen and the colours.
  struct State {
    int32_t pen_x = 0, pen_y = 0;
    int32_t pen_width = 1, pen_height = 1;
    PenMode mode = PenMode::Copy;
    Pattern pattern = kBlackPattern;
    Rgb fore = kBlack;
    Rgb back = kWhite;
    Rect clip;
    int32_t font = 0, size = 12, face = 0;
  };
  State state() const { return state_; }
  void set_state(const State& s) { state_ = s; }

  // Pen size 1 x 1, copy mode, black pattern.
  void PenNormal();
  void SetPenSize(int32_t w, int32_t h);
  void SetPenMode(PenMode mode) { state_.mode = mode; }
  void SetPenPattern(const Pattern& p) { state_.pattern = p; }
  void SetForeColor(Rgb c) { state_.fore = c; }
  void SetBackColor(Rgb c) { state_.back = c; }
  Rgb fore_color() const { return state_.fore; }
  Rgb back_color() const { return state_.back; }
  void ClipRect(const Rect& r) { state_.clip = r; }
  Rect clip() const { return state_.clip; }

  void MoveTo(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y);
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void FrameRect(const Rect& r);
  void PaintRect(const Rect& r);
  // Fills with the back colour, whatever the pen.
  void EraseRect(const Rect& r);
  void FrameRoundRect(const Rect& r, int32_t oval_width, int32_t oval_height);
  void PaintRoundRect(const Rect& r, int32_t oval_width, int32_t oval_height);

  void TextFont(int32_t font) { state_.font = font; }
  void TextSize(int32_t size) { state_.size = size; }
  void TextFace(int32_t face) { state_.face = face; }
  TextStyle text_style() const;
  int32_t TextWidth(std::string_view text);
  // Draws at the pen position and moves the pen past the text.
  void DrawText(std::string_view text);
  const std::vector<DrawnText>& drawn_text() const { return drawn_text_; }
  void set_text_renderer(TextRenderer* renderer) { renderer_ = renderer; }

 private:
  // The pixels that one shape covers, within the area of the port that it can touch.
  struct Mask {
    Rect area;
    std::vector<uint8_t> bits;
    void Set(int64_t l, int64_t t, int64_t r, int64_t b);
  };
  // A mask over the rectangle from (l, t) to (r, b), cut to the port and the clip.
  Mask NewMask(int64_t l, int64_t t, int64_t r, int64_t b) const;
  // Applies the pen's pattern and mode once to every pixel of the mask.
  void Apply(const Mask& mask);
  void MarkLine(Mask& mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  void MarkRoundRect(Mask& mask, const Rect& r, int32_t ow, int32_t oh, bool frame) const;

  int32_t width_;
  int32_t height_;
  std::vector<Rgb> pixels_;
  State state_;
  std::vector<DrawnText> drawn_text_;
  TextRenderer* renderer_ = nullptr;
};

// The port in which plug-ins draw; null when none.
GraphicsPort* CurrentPort();
void SetCurrentPort(GraphicsPort* port);

// Makes a port current for its lifetime, and the previous one current again after.
class CurrentPortScope {
 public:
  explicit CurrentPortScope(GraphicsPort* port) : previous_(CurrentPort()) { SetCurrentPort(port); }
  ~CurrentPortScope() { SetCurrentPort(previous_); }
  CurrentPortScope(const CurrentPortScope&) = delete;
  CurrentPortScope& operator=(const CurrentPortScope&) = delete;

 private:
  GraphicsPort* previous_;
};

}  // namespace runtime
