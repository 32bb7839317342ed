// The printer stream of labelfilter.
//
// Every write and flush is checked: the first one that fails (a full disk, a closed
// output, a broken pipe while SIGPIPE is ignored) ends the job with an "ERROR:" line and
// exit status 1, so that no further page is rendered into a stream that no longer takes
// it and the scheduler does not report the job as printed.
#include "output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {
FILE* printer_out = nullptr;

[[noreturn]] void WriteFailed() {
  const int error = errno;
  fprintf(stderr, "ERROR: Unable to write print data: %s\n", strerror(error));
  exit(1);
}

void Check(bool ok) {
  if (!ok) WriteFailed();
}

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
  const int n = vfprintf(PrinterOut(), format, args);
  va_end(args);
  Check(n >= 0);
}

void EmitLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfprintf(PrinterOut(), format, args);
  va_end(args);
  Check(n >= 0);
  Check(fputc('\n', PrinterOut()) != EOF);
}

void EmitBytes(const void* data, size_t length) {
  if (length > 0) Check(fwrite(data, 1, length, PrinterOut()) == length);
}

void FlushPrinter() {
  Check(fflush(PrinterOut()) == 0);
}

void PutByte(uint8_t value, FILE* stream) {
  Check(fputc(value, stream) != EOF);
}

void PutWord(uint16_t value, FILE* stream) {
  PutByte(value & 0xFF, stream);
  PutByte((value >> 8) & 0xFF, stream);
}
