// The printer stream of labelfilter. Every printer command goes through one buffer of
// kPrinterBufferSize bytes, written to standard output when it is full and whenever
// FlushPrinter() is called: at the end of every page, before each burst of progress lines
// and where a language hands a part of the label over at once. The tests point the stream
// at a stdio stream instead (SetPrinterOut).
//
// A write or flush that fails ends the process with an "ERROR:" line and exit status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Control characters passed to the command templates as %c arguments.
inline constexpr char NUL = 0x00;
inline constexpr char SOH = 0x01;
inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char LF = 0x0A;
inline constexpr char SI = 0x0F;
inline constexpr char ETB = 0x17;
inline constexpr char CAN = 0x18;
inline constexpr char ESC = 0x1B;
inline constexpr char RS = 0x1E;

// Half a pipe's capacity: a write call (over a microsecond in a virtual machine) per 32 KiB
// costs little beside the encoding, and the buffer stays in the processor's cache.
inline constexpr size_t kPrinterBufferSize = 32 * 1024;

// Sends the printer stream to a stdio stream (nullptr: standard output again). What is
// buffered goes to the previous target first.
void SetPrinterOut(FILE* stream);

// Writes a printf-style command template to the printer stream.
void Emit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes a template followed by one LF (a "line").
void EmitLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes bytes as they are.
void EmitBytes(const void* data, size_t length);
// Hands everything written so far to the printer stream's file.
void FlushPrinter();

// Room for n bytes (at most kPrinterBufferSize) at the end of the buffer, which is written
// out first when it lacks the room. Write the bytes there, then pass their number, at most
// n, to CommitPrinter before any other call of this stream.
uint8_t* ReservePrinter(size_t n);
void CommitPrinter(size_t n);

// Lets encode (uint8_t* out -> bytes written) write at most max_bytes straight into the
// printer buffer, or into a scratch buffer that is then written when they cannot fit.
template <typename Encode>
void EmitEncoded(size_t max_bytes, Encode&& encode) {
  if (max_bytes <= kPrinterBufferSize) {
    uint8_t* out = ReservePrinter(max_bytes);
    CommitPrinter(static_cast<size_t>(encode(out)));
  } else {
    std::vector<uint8_t> scratch(max_bytes);
    EmitBytes(scratch.data(), static_cast<size_t>(encode(scratch.data())));
  }
}

// PCX-style byte and little-endian word writers.
void PutByte(uint8_t value);
void PutWord(uint16_t value);
