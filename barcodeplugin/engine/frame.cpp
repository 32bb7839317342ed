// The method frame of the twenty barcode methods, the engine globals and
// CreateWidthString.
#include <algorithm>
#include <cstring>

#include "barcode_engine.h"
#include "engine_state.h"

namespace barcode::engine {

std::string chMainCode;
std::string chMainCode2;
int len1 = 0;
int len11 = 0;
int len2 = 0;
int len22 = 0;
std::string chAddCode;
std::string chNum;
int code = 0;
int variation1 = 0;
int nCheck = 0;
int ratio = 0;
int Siz = 100;
int Hei = 26;
int human = 0;
std::size_t row_len = 0;
std::size_t row_count = 0;

void ResetState() {
  chMainCode.clear();
  chMainCode2.clear();
  len1 = len11 = len2 = len22 = 0;
  chAddCode.clear();
  chNum.clear();
  chNum.reserve(kMaxGlyphText);
  code = variation1 = nCheck = ratio = 0;
  Siz = 100;
  Hei = 26;
  human = 0;
  row_len = row_count = 0;
}

unsigned char At(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= chMainCode.size()) return 0;
  return static_cast<unsigned char>(chMainCode[static_cast<std::size_t>(i)]);
}

void Put(int i, unsigned char c) {
  if (i < 0) return;
  const auto pos = static_cast<std::size_t>(i);
  if (pos >= chMainCode.size()) chMainCode.resize(pos + 1, '\0');
  chMainCode[pos] = static_cast<char>(c);
}

int DataLength() {
  return static_cast<int>(std::min(chMainCode.find('\0'), chMainCode.size()));
}

void Glyphs(unsigned char g, int n) {
  for (int i = 0; i < n; ++i) Glyph(g);
}

void GlyphBytes(std::string_view bytes) {
  chNum.append(bytes);
}

void WritePattern(std::string_view widths, const GlyphSet& set, bool bar_first) {
  bool bar = bar_first;
  for (char w : widths) {
    if (w >= '1' && w <= '5') chNum.append(bar ? set.bar[w - '0'] : set.space[w - '0']);
    bar = !bar;
  }
}

std::string NarrowWide(std::string_view pattern, char wide) {
  std::string widths;
  for (char c : pattern) {
    if (c == '0') widths += '2';
    if (c == '1') widths += wide;
  }
  return widths;
}

namespace {

struct Setting {
  Method method;
  int code;
  int nCheck;
  int variation1;
  int ratio;      // -1: left as it is (no encoder of the method reads it)
  int fixed_len;  // -1: the data length
  int cut;        // -1: no cut
  void (*encoder)();
};

constexpr Setting kSettings[] = {
    {Method::EAN13, kCodeEAN13, 0, 0, -1, 12, -1, EAN13},
    {Method::UPCa, kCodeEAN13, 0, 0, -1, 11, -1, UPCA},
    {Method::EAN8, kCodeEAN8, 0, 0, -1, 7, -1, EAN8},
    {Method::ISBN, kCodeISBN, 0, kVariationPlain, -1, 9, 9, ISBN},
    {Method::ISMN, kCodeISBN, 0, kVariationISMN, -1, 9, 9, ISBN},
    {Method::ISSN, kCodeISSN, 0, 0, -1, 7, 7, ISSN},
    {Method::ITF, kCodeITF, 0, 0, 5, -1, -1, Intwofive},
    {Method::ITFNoCheck, kCodeITF, 1, 0, 5, -1, -1, Intwofive},
    {Method::Code39, kCode39, 1, 0, 2, -1, -1, ThirtyNine},
    {Method::Code93, kCode93, 0, 0, -1, -1, -1, NinetyThree},
    {Method::Code128, kCode128, 0, kVariationPlain, -1, -1, -1, OneTwoEight},
    {Method::Code128A, kCode128, 0, kVariationSetA, -1, -1, -1, OneTwoEight},
    {Method::Code128B, kCode128, 0, kVariationSetB, -1, -1, -1, OneTwoEight},
    {Method::EAN128, kCodeGS1128, 0, kVariationPlain, -1, -1, -1, OneTwoEight},
    {Method::Codabar, kCodeCodabar, 1, 0, -1, -1, -1, Codabar},
    {Method::DYNIXCodabar, kCodeCodabar, 0, 0, -1, 13, 13, Codabar},
    {Method::Plessey, kCodePlessey, 0, 0, -1, -1, -1, Plessey},
    {Method::RoyalMail, kCodeRoyalMail, 0, kVariationPlain, -1, -1, -1, RoyalMail},
    {Method::KIX, kCodeRoyalMail, 0, kVariationKIX, -1, -1, -1, RoyalMail},
    {Method::Postnet, kCodePostnet, 0, 0, -1, -1, -1, Postnet},
};

const Setting* FindSetting(Method method) {
  for (const Setting& s : kSettings)
    if (s.method == method) return &s;
  return nullptr;
}

// Keeps the glyph text within kMaxGlyphText: repeated rows are dropped from the top
// (they are identical, and the human-readable routines only touch the last one); when
// even one row does not fit, the result is empty rather than a cut symbol.
void FitGlyphText() {
  while (chNum.size() > kMaxGlyphText && row_count > 1 && row_len > 0 && chNum.size() >= row_len) {
    chNum.erase(0, row_len);
    --row_count;
  }
  if (chNum.size() > kMaxGlyphText) chNum.clear();
}

}  // namespace

}  // namespace barcode::engine

namespace barcode {

std::string Encode(Method method, const char* data, int size, int height, int /*bwrs*/, int hu) {
  using namespace engine;
  ResetState();
  const Setting* s = FindSetting(method);
  if (s == nullptr) return {};

  if (height == 0) height = 26;
  Hei = std::clamp(height, 2, 200);
  if (size == 0) size = 100;
  if (size <= 11)
    Siz = 10;
  else
    Siz = std::min(size, 400);
  human = hu;

  const char* text = data != nullptr ? data : "";
  std::size_t n = strnlen(text, kMaxData + 1);
  const bool over_long = n > kMaxData;
  if (over_long) {
    // Variable-length data that does not fit the data buffer would give a symbol of
    // other data: nothing is encoded. Fixed-length methods read only their first
    // characters, so for them the excess is cut like any other excess.
    if (s->fixed_len < 0) return {};
    n = kMaxData;
  }
  chMainCode.assign(text, n);
  if (s->cut >= 0 && chMainCode.size() > static_cast<std::size_t>(s->cut))
    chMainCode.resize(static_cast<std::size_t>(s->cut));
  chMainCode2 = chMainCode;

  code = s->code;
  nCheck = s->nCheck;
  variation1 = s->variation1;
  if (s->ratio >= 0) ratio = s->ratio;
  len1 = len11 = s->fixed_len >= 0 ? s->fixed_len : static_cast<int>(n);

  s->encoder();
  FitGlyphText();
  return chNum;
}

std::string CreateWidthString(const char* data) {
  using engine::chNum;
  chNum = data != nullptr ? data : "";
  // Width of each glyph code: positive for bars, negative for spaces, 0 for no glyph.
  static const auto kWidths = [] {
    struct Table {
      signed char w[256] = {};
    } t;
    const auto set = [&t](std::initializer_list<unsigned char> codes, int w) {
      for (unsigned char c : codes) t.w[c] = static_cast<signed char>(w);
    };
    set({0x14, 0xB8, 0xBE, 0xD6}, 1);
    set({0x82, 0xC4, 0xDC, 0xE3}, 2);
    set({0xCA, 0xE8, 0xFE}, 3);
    set({0x96, 0xD0}, 4);
    set({0x8C}, 5);
    set({0x20, 0x29, 0x2E, 0x3B, 0x7B, 0xA0}, -1);
    set({0x2A, 0x2B, 0x3A, 0x7C, 0x80, 0xA1}, -2);
    set({0x2C, 0x2F, 0x3D, 0xA2}, -3);
    set({0x3F, 0x7D, 0xA3, 0xFF}, -4);
    set({0x81}, -5);
    return t;
  }();
  for (char& ch : chNum) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0x0D) break;
    const int w = kWidths.w[c];
    ch = static_cast<char>(w == 0 ? 0x6F : (w > 0 ? w : 256 + w));
  }
  return chNum;
}

}  // namespace barcode
