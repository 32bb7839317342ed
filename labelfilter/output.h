// The printer stream of labelfilter. Every printer command goes through one buffered
// stream, standard output by default; the tests point it at a memory stream. A write or
// flush that fails ends the process with an "ERROR:" line and exit status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

FILE* PrinterOut();
void SetPrinterOut(FILE* stream);

// Writes a printf-style command template to the printer stream.
void Emit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes a template followed by one LF (a "line").
void EmitLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes bytes as they are.
void EmitBytes(const void* data, size_t length);
// Hands everything written so far to the printer stream's file.
void FlushPrinter();

// PCX-style byte and little-endian word writers.
void PutByte(uint8_t value, FILE* stream);
void PutWord(uint16_t value, FILE* stream);
