// The printer stream of labelfilter.
#include "output.h"

#include <cstdarg>

namespace {
FILE* printer_out = nullptr;
}  // namespace

FILE* PrinterOut() {
  return printer_out != nullptr ? printer_out : stdout;
}

void SetPrinterOut(FILE* stream) {
  printer_out = stream;
}

void Emit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(PrinterOut(), format, args);
  va_end(args);
}

void EmitLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(PrinterOut(), format, args);
  va_end(args);
  fputc('\n', PrinterOut());
}

void EmitBytes(const void* data, size_t length) {
  if (length > 0) fwrite(data, 1, length, PrinterOut());
}

void PutByte(uint8_t value, FILE* stream) {
  fputc(value, stream);
}

void PutWord(uint16_t value, FILE* stream) {
  fputc(value & 0xFF, stream);
  fputc((value >> 8) & 0xFF, stream);
}
