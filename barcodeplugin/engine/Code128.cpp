// Code 128 (automatic and forced code sets), GS1-128 and EAN128Encode.
#include <algorithm>
#include <cstring>

#include "barcode_engine.h"
#include "engine_state.h"

namespace barcode::engine {

namespace {

// Bar and space widths of the symbol values 0 to 105.
constexpr const char* kPatterns[106] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232"};
// Seven elements instead of six, so the symbol ends on a bar. The stop has no entry in the value
// table, so C128 cannot draw it and OneTwoEight writes it separately after the check character.
constexpr const char* kStopPattern = "2331112";

// Symbol bytes (value + 32).
constexpr unsigned char kFNC3 = 0x80;
constexpr unsigned char kFNC2 = 0x81;
constexpr unsigned char kShift = 0x82;
constexpr unsigned char kCodeC = 0x83;
constexpr unsigned char kCodeB = 0x84;  // FNC4 in set B
constexpr unsigned char kCodeA = 0x85;  // FNC4 in set A
constexpr unsigned char kFNC1 = 0x86;
constexpr unsigned char kStartA = 0x87;
constexpr unsigned char kStartB = 0x88;
constexpr unsigned char kStartC = 0x89;
// Code-set requests between the code-set choice and the symbol conversion.
constexpr unsigned char kToA = 0x8C;
// The three request bytes lie above kStartC, the highest symbol byte, so they cannot be mistaken
// for one. preprocess consumes them and writes a code-set byte only when the set really changes.
constexpr unsigned char kToB = 0xBA;
constexpr unsigned char kToC = 0x8D;

constexpr GlyphSet kCode128Glyphs = {{"", "\xBE", "\xC4", "\xCA", "\xD0", ""},
                                     {"", "\x3B", "\x3B\x3B", "\x3D", "\x3F", ""}};
constexpr GlyphSet kOtherGlyphs = {{"", "\xB8", "\xB8\xB8", "\xB8\xB8\xB8", "\xB8\xB8\xB8\xB8", ""},
                                   {"", "\x7B", "\x7C", "\x2F", "\xFF", ""}};

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool IsControl(unsigned char c) {
  return c < 0x20;
}

// Symbol value of a byte of the symbol string, or -1 when it has none.
int SymbolValue(unsigned char c) {
  // Raw controls get their set-A value, 64 plus the code: a tab is 64 + 9 = 73. preprocess writes
  // a tab as 0x69, and 105 - 32 is 73 as well, so both forms agree.
  switch (c) {
    case '\t':
      return 73;
    case '\n':
      return 74;
    case '\r':
      return 77;
    default:
      break;
  }
  if (c >= 0x20 && c <= kStartC) return c - 32;
  return -1;
}

std::string Data() {
  return chMainCode.substr(0, static_cast<std::size_t>(std::max(0, len1)));
}

// Replaces the symbol string and its length together. Data cuts at len1, so a length left over
// from a longer or shorter string would give the next step the wrong text.
void SetData(std::string s) {
  chMainCode = std::move(s);
  len1 = static_cast<int>(chMainCode.size());
}

// The character at position i of the symbol string.
void C128(int i) {
  const int v = SymbolValue(At(i));
  if (v >= 0 && v < 106) Maker2(kPatterns[v]);
}

// Start byte, GS1-128 preparation, code-set choice and symbol conversion.
void Proc128() {
  std::string s = Data();
  // Humans1 prints chMainCode2 for these codes, so the copy is taken before the start byte, FNC1
  // and code-set requests enter the data.
  chMainCode2 = s;
  len11 = static_cast<int>(s.size());
  s.insert(s.begin(), static_cast<char>(variation1 == kVariationSetA ? kStartA : kStartB));
  if (code == kCodeGS1128) s.insert(s.begin() + 1, static_cast<char>(kFNC1));
  SetData(std::move(s));
  // Prefix 2 passes over the start byte and FNC1. The separator 0xC4 is a placeholder that
  // preprocess turns into kFNC1. The brackets have to go before compress128 runs, since they would
  // split the digit runs it measures.
  if (code == kCodeGS1128) EAN_APP_ID_FILTER(2, 0xC4);
  // Forced sets skip this step, so the start byte chosen above stands. preprocess comes last
  // because it packs digit pairs into single bytes, which compress128 could no longer recognise as
  // digits.
  if (variation1 == kVariationPlain) compress128();
  preprocess();
}

// Application identifiers: prefix, variable length, count (the AI, its closing
// parenthesis and the data; the most for variable fields), and whether the short table
// of EAN128Encode has the row.
struct AIRow {
  const char* prefix;
  bool variable;
  int count;
  bool short_table;
};
// No prefix in the table begins another one, so row order does not affect the match; a new row
// must keep that. Row "01" has count 17: two AI digits, the closing parenthesis and fourteen data
// digits.
constexpr AIRow kAIs[] = {
    {"00", false, 21, true},    {"01", false, 17, true},    {"02", false, 17, true},
    {"10", true, 23, true},     {"11", false, 9, true},     {"13", false, 9, true},
    {"15", false, 9, true},     {"17", false, 9, true},     {"20", false, 5, true},
    {"21", true, 23, true},     {"22", true, 32, true},     {"23", true, 22, true},
    {"240", true, 34, false},   {"241", true, 34, false},   {"242", true, 10, false},
    {"250", true, 34, false},   {"251", true, 34, false},   {"253", true, 34, false},
    {"254", true, 24, false},   {"30", true, 11, true},     {"37", true, 11, true},
    {"31", false, 11, true},    {"32", false, 11, true},    {"33", false, 11, false},
    {"34", false, 11, false},   {"35", false, 11, false},   {"36", false, 11, false},
    {"390", true, 20, false},   {"392", true, 20, false},   {"393", true, 20, false},
    {"391", true, 23, false},   {"400", true, 34, true},    {"401", true, 34, false},
    {"403", true, 34, false},   {"402", false, 21, false},  {"410", false, 17, true},
    {"411", false, 17, true},   {"412", false, 17, true},   {"413", false, 17, false},
    {"414", false, 17, false},  {"415", false, 17, false},  {"420", true, 13, true},
    {"421", true, 16, true},    {"422", false, 7, false},   {"424", false, 7, false},
    {"425", false, 7, false},   {"426", false, 7, false},   {"423", true, 19, false},
    {"7001", false, 18, false}, {"7002", true, 35, false},  {"703", true, 35, false},
    {"7003", false, 15, false}, {"8001", false, 19, true},  {"8002", true, 25, false},
    {"8003", true, 35, false},  {"8004", true, 35, true},   {"8005", false, 11, true},
    {"8006", false, 23, false}, {"8018", false, 23, false}, {"8007", true, 35, false},
    {"8008", true, 17, false},  {"8020", true, 30, false},  {"8100", false, 11, false},
    {"8101", false, 15, false}, {"8102", false, 7, false},
};
// Fallback for text starting with 9, tried after the table and in both table modes, so its
// short_table flag is not consulted.
constexpr AIRow kAI9 = {"9", true, 36, true};

const AIRow* MatchAI(std::string_view text, bool short_table) {
  for (const AIRow& row : kAIs) {
    if (short_table && !row.short_table) continue;
    if (text.starts_with(row.prefix)) return &row;
  }
  if (text.starts_with(kAI9.prefix)) return &kAI9;
  return nullptr;
}

// Removes the brackets of GS1 data after the prefix and puts `separator` after every
// variable-length field that a bracketed AI follows.
void AIFilter(int prefix, unsigned char separator, bool short_table) {
  const std::string in = Data();
  const std::size_t n = in.size();
  std::size_t q = std::min<std::size_t>(static_cast<std::size_t>(std::max(prefix, 0)), n);
  std::string out = in.substr(0, q);
  // q advances on each pass: an unmatched character is copied alone, a fixed field moves by its
  // count, and a variable field takes at least one character because the matched prefix starts
  // with a digit, not a parenthesis.
  while (q < n) {
    if (in[q] == '(') {
      out += '(';
      if (++q >= n) break;
    }
    const AIRow* row = MatchAI(std::string_view(in).substr(q), short_table);
    if (row == nullptr) {
      out += in[q++];
      continue;
    }
    const auto m = static_cast<std::size_t>(row->count);
    if (!row->variable) {
      out += in.substr(q, m);
      q += m;
      continue;
    }
    std::size_t k = m;
    bool found = false;
    for (std::size_t j = 0; j < m && q + j < n; ++j) {
      if (in[q + j] == '(') {
        k = j;
        found = true;
        break;
      }
    }
    const std::size_t close = in.find(')', q);
    // With a closing parenthesis inside the field, one more character is taken. In "10)AB(21)7"
    // the next '(' is at offset 5, so six characters go out and the next pass starts right at
    // "21".
    if (close != std::string::npos && close - q <= k) ++k;
    out += in.substr(q, k);
    q += k;
    // A variable field at the end of the data needs no separator. "(10)AB(21)7" becomes "10AB",
    // the separator, then "217" once the brackets are erased below.
    if (found && q < n) out += static_cast<char>(separator);
  }
  std::erase_if(out, [](char c) { return c == '(' || c == ')'; });
  SetData(std::move(out));
}

}  // namespace

void SeeFancyChars(bool twin_controls) {
  std::string& d = chMainCode;
  d.resize(static_cast<std::size_t>(std::max(0, len1)));
  for (std::size_t i = 0; i < d.size(); ++i) {
    // A lone backslash at the end, or one before an unlisted character, stays as data. A replaced
    // byte is not read again, so \d092 followed by 1 gives a backslash and a 1, not FNC1.
    if (d[i] != '\\' || i + 1 >= d.size()) continue;
    const char next = d[i + 1];
    switch (next) {
      case '1':
      case '2':
      case '3':
      case '4': {
        static constexpr unsigned char kFunction[] = {kFNC1, kFNC2, kFNC3, kCodeA};
        d[i] = static_cast<char>(kFunction[next - '1']);
        d.erase(i + 1, 1);
        break;
      }
      case 'd': {
        // \dNNN: three characters read as a decimal number, up to the first non-digit.
        if (i + 4 >= d.size()) break;
        int value = 0;
        for (std::size_t j = i + 2; j < i + 5 && IsDigit(static_cast<unsigned char>(d[j])); ++j)
          value = value * 10 + (d[j] - '0');
        // Values above 255 wrap: \d300 gives 300 - 256 = 44, a comma. The erase removes all three
        // characters after the d, even when a non-digit ended the number early.
        d[i] = static_cast<char>(value % 256);
        d.erase(i + 1, 4);
        break;
      }
      case 'n':
      case 'r':
      case 't': {
        const char c = next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
        d[i] = c;
        if (twin_controls)
          d[++i] = c;
        else
          d.erase(i + 1, 1);
        break;
      }
      default:
        break;
    }
  }
  len1 = static_cast<int>(d.size());
}

void compress128() {
  const std::string in = Data();
  // The prefix is the start byte, plus FNC1 for GS1-128. It is copied unchanged except for its
  // first byte, which is rewritten below to suit the leading digits.
  const std::size_t p = std::min<std::size_t>(code == kCodeGS1128 ? 2 : 1, in.size());
  std::string out = in.substr(0, p);
  if (out.empty()) return;
  const auto run_at = [&in](std::size_t q) {
    std::size_t e = q;
    while (e < in.size() && IsDigit(static_cast<unsigned char>(in[e]))) ++e;
    return e - q;
  };
  std::size_t q = p;
  const std::size_t n = run_at(q);
  // Four or more leading digits justify starting in set C, where two digits share one symbol. An
  // odd run leaves its last digit to set B: "12345A" becomes start C, "1234", kToB, "5A".
  if (n >= 4) {
    out[0] = static_cast<char>(kStartC);
    if (n % 2 == 0) {
      out += in.substr(q, n);
      if (q + n < in.size()) out += static_cast<char>(kToB);
    } else {
      out += in.substr(q, n - 1);
      out += static_cast<char>(kToB);
      out += in[q + n - 1];
    }
  } else {
    out[0] = static_cast<char>(kStartB);
    out += in.substr(q, n);
  }
  q += n;
  while (q < in.size()) {
    while (q < in.size() && !IsDigit(static_cast<unsigned char>(in[q]))) out += in[q++];
    const std::size_t m = run_at(q);
    if (m < 4) {
      out += in.substr(q, m);
    } else {
      std::size_t r = q;
      // Inside the data an odd run gives up its first digit instead, while set B is still active,
      // so the rest forms pairs: "A12345B" becomes "A1", kToC, "2345", kToB, "B".
      if (m % 2 == 1) out += in[r++];
      out += static_cast<char>(kToC);
      out += in.substr(r, q + m - r);
      if (q + m < in.size()) out += static_cast<char>(kToB);
    }
    q += m;
  }
  SetData(std::move(out));
}

void preprocess() {
  const std::string in = Data();
  std::string out;
  enum { A, B, C } set = B;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (i == 0 && (c == kStartA || c == kStartB || c == kStartC)) {
      set = c == kStartA ? A : c == kStartB ? B : C;
      out += in[i++];
      continue;
    }
    if (set == C) {
      const auto next = static_cast<unsigned char>(i + 1 < in.size() ? in[i + 1] : 0);
      if (IsDigit(c) && IsDigit(next)) {
        // The pair 12 becomes byte 44. The pair 99 becomes 0x83, the same byte as kCodeC, so the
        // output must not go through this function a second time.
        out += static_cast<char>(10 * (c - '0') + (next - '0') + 32);
        i += 2;
        continue;
      }
      // A digit without a partner also ends up here. The index does not move, so the same byte is
      // handled again under set B on the next pass.
      if (c != kToC && c != kFNC1 && c != 0xC4 && c != 0xDA && c != kToB && c != kToA) {
        // Set C cannot take this byte: back to set B before it.
        out += static_cast<char>(kCodeB);
        set = B;
        continue;
      }
    }
    switch (c) {
      case kFNC1:
      case 0xDA:
      case 0xDB:
      case 0xDC:
      case 0xEA:
      case kFNC3:
      case kFNC2:
      case kShift:
      case kCodeC:
      case kCodeB:
        out += in[i++];
        continue;
      case kCodeA:
      case 0xC6:
      case 0xDD:
        // FNC4 (the escape \4 and its two bytes) is value 101 in set A but 100 in set B,
        // where 101 would switch to set A under the data that follows. Set C has none: the
        // step above has gone back to set B.
        out += static_cast<char>(set == A ? kCodeA : kCodeB);
        ++i;
        continue;
      case 0xC4:
        out += static_cast<char>(kFNC1);
        ++i;
        continue;
      case 0xA9:
        out += static_cast<char>(kFNC2);
        ++i;
        continue;
      case 0xFA:
        out += static_cast<char>(kFNC3);
        ++i;
        continue;
      case kToA:
        // A request for the set already in use writes nothing, so redundant requests cost no
        // symbol and do not disturb the check sum.
        if (set != A) out += static_cast<char>(kCodeA);
        set = A;
        ++i;
        continue;
      case kToB:
        if (set != B) out += static_cast<char>(kCodeB);
        set = B;
        ++i;
        continue;
      case kToC:
        if (set != C) out += static_cast<char>(kCodeC);
        set = C;
        ++i;
        continue;
      default:
        break;
    }
    if (IsControl(c)) {
      // A control character is a set-A character (value 64 + c); set B shifts to set A
      // for it and back.
      ++i;
      if (set == A) {
        out += static_cast<char>(c + 0x60);
      } else {
        out += static_cast<char>(kCodeA);
        out += static_cast<char>(c + 0x60);
        out += static_cast<char>(kCodeB);
      }
      continue;
    }
    // Bytes without a symbol character (start characters inside the data, bytes above
    // the symbol table) are left out, so that the check character counts only what is
    // drawn.
    if (c >= 0x20 && c <= 0x7F) out += in[i];
    ++i;
  }
  SetData(std::move(out));
}

void OTE() {
  long sum = 0;
  for (int i = 0; i < len1; ++i) {
    auto c = At(i);
    switch (c) {
      case 0xDA:
        c = kFNC1;
        break;
      case 0xDB:
        c = kFNC2;
        break;
      case 0xDC:
        c = kFNC3;
        break;
      case 0xDD:
        c = kCodeA;
        break;
      case 0xEA:
        c = kShift;
        break;
      default:
        break;
    }
    // The alternative function bytes are written back as symbol bytes, so that C128 later draws
    // the same values that are summed here.
    Put(i, c);
    const int v = SymbolValue(c);
    // The start character and the first one after it both weigh 1, the next weighs 2. Start B and
    // "A" give 104 + 33 = 137, and 137 % 103 = 34, stored as byte 66.
    sum += static_cast<long>(std::max(v, 0)) * (i == 0 ? 1 : i);
  }
  Put(len1, static_cast<unsigned char>(sum % 103 + 32));
  ++len1;
  chMainCode.resize(static_cast<std::size_t>(len1));
}

void Maker2(std::string_view pattern) {
  // Code 93 draws through this function too, so the glyph set depends on the current code; a new
  // caller's code gets kOtherGlyphs unless it is listed here.
  WritePattern(pattern, code == kCode128 || code == kCodeGS1128 ? kCode128Glyphs : kOtherGlyphs);
}

void EAN_APP_ID_FILTER(int prefix, unsigned char separator) {
  AIFilter(prefix, separator, false);
}

void EAN_APP_ID_FILTER2(int prefix, unsigned char separator) {
  AIFilter(prefix, separator, true);
}

void OneTwoEight() {
  SeeFancyChars(false);
  std::string kept;
  if (code == kCodeGS1128) {
    // The text row must show the spaces and brackets that the encoding drops, so the data is saved
    // after the escapes are resolved and before anything is removed.
    kept = Data();
    std::string s = kept;
    std::erase(s, ' ');
    SetData(std::move(s));
  }
  Proc128();
  OTE();
  Glyphs(0x3B, 7);
  for (int i = 0; i < len1; ++i) C128(i);
  Maker2(kStopPattern);
  Glyphs(0x3B, 7);
  // Vector repeats all glyphs written so far, so the bar row must be complete, margins included,
  // and the text row must not have begun.
  Vector(7055);
  if (code == kCodeGS1128) {
    // Proc128 stored the text without spaces in chMainCode2. Both strings and both lengths go back
    // to the saved text before Humans1 reads them.
    chMainCode = chMainCode2 = kept;
    len1 = len11 = static_cast<int>(kept.size());
  }
  if (human == 1) Humans1();
}

}  // namespace barcode::engine

namespace barcode {

std::string EAN128Encode(const char* data) {
  using namespace engine;
  ResetState();
  const char* text = data != nullptr ? data : "";
  // Counting stops one past the limit, which is enough to tell data that is too long from data
  // that just fits.
  const std::size_t n = strnlen(text, kMaxData + 1);
  // Data that does not fit the data buffer is not encoded.
  if (n > kMaxData) return {};
  chMainCode.assign(text, n);
  chMainCode2 = chMainCode;
  variation1 = kVariationPlain;
  code = kCodeGS1128;
  nCheck = 0;
  len1 = len11 = static_cast<int>(n);
  // Brackets count towards the even length; a balanced pair adds two, so the parity of the digits
  // is unaffected. Empty data fails the test and starts in set B.
  const bool all_c =
      n >= 2 && n % 2 == 0 && std::all_of(chMainCode.begin(), chMainCode.end(), [](char c) {
        return IsDigit(static_cast<unsigned char>(c)) || c == '(' || c == ')';
      });
  const unsigned char start = all_c ? kStartC : kStartB;
  chMainCode.insert(0, 1, static_cast<char>(kFNC1));
  chMainCode.insert(0, 1, static_cast<char>(start));
  len1 = static_cast<int>(n + 2);
  EAN_APP_ID_FILTER2(2, 0x92);
  // compress128 may still change the start to set C. "(01)12345678901231(10)AB" is filtered to 18
  // digits and "AB", giving start C, FNC1, the digits, kToB and "AB".
  if (start == kStartB) compress128();
  // preprocess and OTE do not run here, so the result keeps plain digits, the 0x92 separators and
  // the code-set request bytes, and has no check character.
  return Data();
}

}  // namespace barcode
