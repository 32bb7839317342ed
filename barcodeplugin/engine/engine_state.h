// Internal state and routines of the barcode engine, shared by the family sources.
//
// The engine keeps its state in process-wide globals, as the plug-in always has: every
// method call sets everything its encoder reads before the encoder runs, so a result
// never depends on an earlier call. The buffers are std::string so that no data can run
// past their end; the limits of the glyph text and of the data are applied by the frame.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace barcode::engine {

// Data bytes a method takes (the data buffer held 2,047 bytes and a NUL).
inline constexpr std::size_t kMaxData = 2047;
// Bytes of glyph text a method may return.
inline constexpr std::size_t kMaxGlyphText = 40000;
// Hexadecimal Plessey data characters the check can take.
inline constexpr int kMaxPlesseyHex = 64;

// Symbology numbers (`code`).
inline constexpr int kCodeEAN13 = 0;
inline constexpr int kCodeISBN = 1;
inline constexpr int kCodeISSN = 2;
inline constexpr int kCodeEAN8 = 3;
inline constexpr int kCodeITF = 4;
inline constexpr int kCode128 = 5;
inline constexpr int kCode39 = 6;
inline constexpr int kCodeGS1128 = 7;
inline constexpr int kCodeCodabar = 8;
inline constexpr int kCodePlessey = 20;
inline constexpr int kCode93 = 28;
inline constexpr int kCodeRoyalMail = 30;
inline constexpr int kCodePostnet = 31;

// Variants (`variation1`).
inline constexpr int kVariationPlain = 0;
inline constexpr int kVariationKIX = 1;
inline constexpr int kVariationISMN = 2;
inline constexpr int kVariationSetA = 5;
inline constexpr int kVariationSetB = 8;

// The data being encoded. Positions at or past size() read as NUL.
extern std::string chMainCode;
// The data as passed; Code 128 leaves the text of its human-readable row here.
extern std::string chMainCode2;
extern int len1;
extern int len11;
extern int len2;
extern int len22;
extern std::string chAddCode;
// The glyph text being built; its size is `cu_len`.
extern std::string chNum;
extern int code;
extern int variation1;
extern int nCheck;
extern int ratio;
extern int Siz;
extern int Hei;
extern int human;

// Row bookkeeping of the last row repetition, used by the frame to keep the glyph text
// within kMaxGlyphText: the repeated rows start at offset 0, each `row_len` bytes long.
extern std::size_t row_len;
extern std::size_t row_count;

// Sets every global to its neutral value; the frame calls it before each method.
void ResetState();

// Byte at position i of the data buffer (NUL past its end).
unsigned char At(int i);
// Writes c at position i of the data buffer, growing it with NULs when needed.
void Put(int i, unsigned char c);
// Length of the data buffer up to its first NUL.
int DataLength();

// Glyph writers.
inline void Glyph(unsigned char g) {
  chNum.push_back(static_cast<char>(g));
}
void Glyphs(unsigned char g, int n);
void GlyphBytes(std::string_view bytes);

// Width-pattern writer: each digit of `widths` is one element, bars and spaces
// alternating from `bar_first`; `bar[w]`/`space[w]` are the glyph strings of width w
// (index 1 to 5). Characters that are not digits 1..5 write nothing but still alternate.
struct GlyphSet {
  const char* bar[6];
  const char* space[6];
};
void WritePattern(std::string_view widths, const GlyphSet& set, bool bar_first = true);
// Bars and spaces of the symbologies of narrow and wide elements: narrow 2 units; wide
// 4 units (Code 39, wide-to-narrow ratio 2) or 5 units (ratio 2.5).
inline constexpr GlyphSet kNarrowWideGlyphs = {{"", "", "\x82", "", "\x96", "\x8C"},
                                               {"", "", "\x80", "", "\x7D", "\x81"}};
// Width string of a pattern of "0" (narrow, 2 units) and "1" (wide, `wide` units);
// other characters are skipped.
std::string NarrowWide(std::string_view pattern, char wide);

// Check-digit helpers (info).
void calcheck();
void Len();
void LenEven();

// Row repetition.
void Vector(int unit);
void Vector2(int unit);

// The general human-readable row.
void Humans1();

// Pattern writers shared with Code 39 and Code 93.
void PadEnd(int n);
void Maker(std::string_view pattern);
void Maker2(std::string_view pattern);
// Escape sequences of barcode data. The escapes \n, \r and \t leave their control
// character twice (keeping the data's length); Code 128 asks for it once.
void SeeFancyChars(bool twin_controls = true);

// Encoders.
void EAN13();
void UPCA();
void EAN8();
void EAN();
void Humans2();
void Humans22();
void Humans3();
void ISBN();
void ISSN();
void Intwofive();
void Codabar();
void DynixCheckDigit();
void DynixRemodel();
void Plessey();
void generateCRCCheck();
void OneTwoEight();
void compress128();
void preprocess();
void OTE();
void EAN_APP_ID_FILTER(int prefix, unsigned char separator);
void EAN_APP_ID_FILTER2(int prefix, unsigned char separator);
void ThirtyNine();
void NinetyThree();
void RoyalMail();
void Postnet();

}  // namespace barcode::engine
