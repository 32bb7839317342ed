// Decoder of one-dimensional Group 3 fax data (Modified Huffman coding): reads the bit stream
// through p_decode_next_byte, most significant bit first, and reports white runs, black runs
// and the ends of rows through the other three callbacks.
#pragma once

#include <cstdint>

// Input: the next byte of the stream.
extern int (*p_decode_next_byte)(void);
// Output: a run of n columns, and the end of the current row.
extern void (*p_decode_white)(int n);
extern void (*p_decode_black)(int n);
extern void (*p_decode_new_row)(void);

// Set to 1 by the callbacks when the input has ended or enough rows are out; the decoder stops
// after the step that it is in.
extern int fieof;

// Starts a new stream: the next run is white, nothing decoded yet.
int g3i_initialize(short columns, short rows);

// Decodes until the end: 1 when fieof was set, 0 when the row limit was reached, -1 at an
// invalid white code word.
int g3i_decode(void);

// Code words, one bit at a time: the run length of the code word (0 to 2560), -1 for an end of
// line (eleven or more 0 bits, then a 1), -2 for eight to ten 0 bits followed by a 1.
int decode_white_word(void);
int decode_black_word(void);
