/*
 * Turns a fax bit stream into white and black run lengths by growing each code word one bit at a
 * time until it matches a table entry of the same value and length. The main loop adds up the code
 * words of one run, passes the total to the callback for the current colour, switches colour, and
 * treats an end of line as the end of a row. Position, colour and row count live in file-level
 * variables, so one stream can be decoded at a time and g3i_initialize must run before g3i_decode.
 */
#include "G3SDECOD.h"

#include <cstddef>

// The decoder calls these four pointers without a null check, so the caller assigns them all
// before decoding.
int (*p_decode_next_byte)(void) = nullptr;
void (*p_decode_white)(int n) = nullptr;
void (*p_decode_black)(int n) = nullptr;
void (*p_decode_new_row)(void) = nullptr;

namespace {

enum : unsigned char { kWhite = 0, kBlack = 1 };

unsigned char color;
short column_limit;
short row_limit;
short row_number;
// Sum of the runs in the current row; zero means that an end of line has no row to close.
int column_number;
// Position in code_byte, 0 to 7 from the most significant bit; 0 makes next_bit fetch a new byte.
short bit_number;
short code_byte;
signed char decode_return;

// A run sum never needs to grow past this; a stream of nothing but make-up codes stays here
// instead of overflowing.
constexpr int kRunCap = 1 << 24;

// The length is part of the key because leading zeros count: among the white codes 0x07 means run
// 2 in 4 bits, 10 in 5 bits and 1 in 6 bits.
struct Code {
  unsigned short bits;  // the code word, right-aligned
  unsigned char length;
  short run;
};

// ITU-T T.4, tables 2 and 3: terminating codes, then make-up codes.
constexpr Code kWhiteCodes[] = {
    {0x35, 8, 0},    {0x07, 6, 1},    {0x07, 4, 2},    {0x08, 4, 3},    {0x0B, 4, 4},
    {0x0C, 4, 5},    {0x0E, 4, 6},    {0x0F, 4, 7},    {0x13, 5, 8},    {0x14, 5, 9},
    {0x07, 5, 10},   {0x08, 5, 11},   {0x08, 6, 12},   {0x03, 6, 13},   {0x34, 6, 14},
    {0x35, 6, 15},   {0x2A, 6, 16},   {0x2B, 6, 17},   {0x27, 7, 18},   {0x0C, 7, 19},
    {0x08, 7, 20},   {0x17, 7, 21},   {0x03, 7, 22},   {0x04, 7, 23},   {0x28, 7, 24},
    {0x2B, 7, 25},   {0x13, 7, 26},   {0x24, 7, 27},   {0x18, 7, 28},   {0x02, 8, 29},
    {0x03, 8, 30},   {0x1A, 8, 31},   {0x1B, 8, 32},   {0x12, 8, 33},   {0x13, 8, 34},
    {0x14, 8, 35},   {0x15, 8, 36},   {0x16, 8, 37},   {0x17, 8, 38},   {0x28, 8, 39},
    {0x29, 8, 40},   {0x2A, 8, 41},   {0x2B, 8, 42},   {0x2C, 8, 43},   {0x2D, 8, 44},
    {0x04, 8, 45},   {0x05, 8, 46},   {0x0A, 8, 47},   {0x0B, 8, 48},   {0x52, 8, 49},
    {0x53, 8, 50},   {0x54, 8, 51},   {0x55, 8, 52},   {0x24, 8, 53},   {0x25, 8, 54},
    {0x58, 8, 55},   {0x59, 8, 56},   {0x5A, 8, 57},   {0x5B, 8, 58},   {0x4A, 8, 59},
    {0x4B, 8, 60},   {0x32, 8, 61},   {0x33, 8, 62},   {0x34, 8, 63},   {0x1B, 5, 64},
    {0x12, 5, 128},  {0x17, 6, 192},  {0x37, 7, 256},  {0x36, 8, 320},  {0x37, 8, 384},
    {0x64, 8, 448},  {0x65, 8, 512},  {0x68, 8, 576},  {0x67, 8, 640},  {0xCC, 9, 704},
    {0xCD, 9, 768},  {0xD2, 9, 832},  {0xD3, 9, 896},  {0xD4, 9, 960},  {0xD5, 9, 1024},
    {0xD6, 9, 1088}, {0xD7, 9, 1152}, {0xD8, 9, 1216}, {0xD9, 9, 1280}, {0xDA, 9, 1344},
    {0xDB, 9, 1408}, {0x98, 9, 1472}, {0x99, 9, 1536}, {0x9A, 9, 1600}, {0x18, 6, 1664},
    {0x9B, 9, 1728},
};

// The same bits can differ by colour: 00000100 is 13 here but 45 in the white table.
constexpr Code kBlackCodes[] = {
    {0x37, 10, 0},    {0x02, 3, 1},     {0x03, 2, 2},     {0x02, 2, 3},     {0x03, 3, 4},
    {0x03, 4, 5},     {0x02, 4, 6},     {0x03, 5, 7},     {0x05, 6, 8},     {0x04, 6, 9},
    {0x04, 7, 10},    {0x05, 7, 11},    {0x07, 7, 12},    {0x04, 8, 13},    {0x07, 8, 14},
    {0x18, 9, 15},    {0x17, 10, 16},   {0x18, 10, 17},   {0x08, 10, 18},   {0x67, 11, 19},
    {0x68, 11, 20},   {0x6C, 11, 21},   {0x37, 11, 22},   {0x28, 11, 23},   {0x17, 11, 24},
    {0x18, 11, 25},   {0xCA, 12, 26},   {0xCB, 12, 27},   {0xCC, 12, 28},   {0xCD, 12, 29},
    {0x68, 12, 30},   {0x69, 12, 31},   {0x6A, 12, 32},   {0x6B, 12, 33},   {0xD2, 12, 34},
    {0xD3, 12, 35},   {0xD4, 12, 36},   {0xD5, 12, 37},   {0xD6, 12, 38},   {0xD7, 12, 39},
    {0x6C, 12, 40},   {0x6D, 12, 41},   {0xDA, 12, 42},   {0xDB, 12, 43},   {0x54, 12, 44},
    {0x55, 12, 45},   {0x56, 12, 46},   {0x57, 12, 47},   {0x64, 12, 48},   {0x65, 12, 49},
    {0x52, 12, 50},   {0x53, 12, 51},   {0x24, 12, 52},   {0x37, 12, 53},   {0x38, 12, 54},
    {0x27, 12, 55},   {0x28, 12, 56},   {0x58, 12, 57},   {0x59, 12, 58},   {0x2B, 12, 59},
    {0x2C, 12, 60},   {0x5A, 12, 61},   {0x66, 12, 62},   {0x67, 12, 63},   {0x0F, 10, 64},
    {0xC8, 12, 128},  {0xC9, 12, 192},  {0x5B, 12, 256},  {0x33, 12, 320},  {0x34, 12, 384},
    {0x35, 12, 448},  {0x6C, 13, 512},  {0x6D, 13, 576},  {0x4A, 13, 640},  {0x4B, 13, 704},
    {0x4C, 13, 768},  {0x4D, 13, 832},  {0x72, 13, 896},  {0x73, 13, 960},  {0x74, 13, 1024},
    {0x75, 13, 1088}, {0x76, 13, 1152}, {0x77, 13, 1216}, {0x52, 13, 1280}, {0x53, 13, 1344},
    {0x54, 13, 1408}, {0x55, 13, 1472}, {0x5A, 13, 1536}, {0x5B, 13, 1600}, {0x64, 13, 1664},
    {0x65, 13, 1728},
};

// T.4 table 4: make-up codes of 1792 to 2560, the same for both colours.
constexpr Code kExtendedCodes[] = {
    {0x08, 11, 1792}, {0x0C, 11, 1856}, {0x0D, 11, 1920}, {0x12, 12, 1984}, {0x13, 12, 2048},
    {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1C, 12, 2368},
    {0x1D, 12, 2432}, {0x1E, 12, 2496}, {0x1F, 12, 2560},
};

constexpr int kLongestCode = 13;

int next_bit(void) {
  // The mask keeps the value within 0 to 255, even if the callback returns a negative number.
  if (bit_number == 0) code_byte = static_cast<short>(p_decode_next_byte() & 0xFF);
  const int bit = (code_byte >> (7 - bit_number)) & 1;
  bit_number = static_cast<short>((bit_number + 1) & 7);
  return bit;
}

template <size_t N>
int Find(const Code (&table)[N], unsigned bits, int length) {
  for (const Code& c : table) {
    if (c.length == length && c.bits == bits) return c.run;
  }
  return -1;
}

// No code word is the beginning of another, so the first match is the right one: white bits 0111
// match at length 4 and give 2.
template <size_t N>
int decode_word(const Code (&table)[N]) {
  unsigned bits = 0;
  for (int length = 1;; ++length) {
    bits = (bits << 1) | static_cast<unsigned>(next_bit());
    if (bits == 0 && length >= 8) {
      // No code word begins with eight 0 bits: an end of line, with fill bits before it, or
      // nothing at all. Read to the next 1 bit.
      int zeros = length;
      // This also consumes the closing 1 bit. It relies on the byte source to deliver one in the
      // end, as getByte does by returning 0xFF once input is over.
      while (next_bit() == 0) {
        // The count stops at 11, enough to tell an end of line, so long fill cannot overflow it.
        if (zeros < 11) ++zeros;
      }
      return zeros >= 11 ? -1 : -2;
    }
    if (bits == 0) continue;
    int run = Find(table, bits, length);
    if (run < 0) run = Find(kExtendedCodes, bits, length);
    if (run >= 0) return run;
    // The T.4 tables leave no gap, so this is never reached; it keeps a bad table from
    // reading without end.
    if (length >= kLongestCode) return -2;
  }
}

}  // namespace

int decode_white_word(void) {
  return decode_word(kWhiteCodes);
}

int decode_black_word(void) {
  return decode_word(kBlackCodes);
}

int g3i_initialize(short columns, short rows) {
  color = kWhite;
  column_limit = columns;
  row_limit = rows;
  // Makes the first next_bit call fetch a byte, so code_byte needs no reset. fieof is left alone;
  // the caller clears it.
  bit_number = 0;
  row_number = 0;
  column_number = 0;
  decode_return = 0;
  return 0;
}

int g3i_decode(void) {
  while (decode_return == 0) {
    int run = 0;
    int word;
    // Make-up codes are 64 or more and a terminating code ends the run: white 200 arrives as 192,
    // then 8, and is reported once.
    do {
      word = color == kWhite ? decode_white_word() : decode_black_word();
      // Leaving here drops any make-up lengths already added, since a negative word reports no
      // run.
      if (word < 0) break;
      run = run + word < kRunCap ? run + word : kRunCap;
    } while (word > 63);

    if (word >= 0) {
      column_number = column_number + run < kRunCap ? column_number + run : kRunCap;
      if (color == kWhite) {
        p_decode_white(run);
      } else {
        p_decode_black(run);
      }
      // A run of 0 switches colour too, which is how a row that starts with black is coded.
      color = color == kWhite ? kBlack : kWhite;
    } else if (word == -2 && color == kWhite) {
      return -1;
    } else if (column_number != 0) {
      // An end of line (or a bad black code word, read as one) after a row.
      p_decode_new_row();
      // Each row starts with white, whichever colour the last one ended on.
      color = kWhite;
      ++row_number;
      // Comes before the fieof test, so reaching the row limit yields 0 even if the callback has
      // just set fieof.
      if (row_number >= row_limit) return 0;
      // Further ends of line right after this one then report no empty rows.
      column_number = 0;
    }
    if (fieof == 1) decode_return = 1;
  }
  return decode_return;
}
