// The printer stream of labelfilter.
//
// Every write and flush is checked: the first one that fails (a full disk, a closed
// output, a broken pipe while SIGPIPE is ignored) ends the job with an "ERROR:" line and
// exit status 1, so that no further page is rendered into a stream that no longer takes
// it and the scheduler does not report the job as printed.
#include "output.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

FILE* printer_out = nullptr;  // nullptr: standard output, written with write()
uint8_t buffer[kPrinterBufferSize];
size_t used = 0;

[[noreturn]] void WriteFailed() {
  const int error = errno;
  fprintf(stderr, "ERROR: Unable to write print data: %s\n", strerror(error));
  exit(1);
}

// Writes the pieces in order, with as few write calls as the output takes.
void WriteOut(iovec* pieces, int count) {
  if (printer_out != nullptr) {
    for (int i = 0; i < count; ++i) {
      if (fwrite(pieces[i].iov_base, 1, pieces[i].iov_len, printer_out) != pieces[i].iov_len)
        WriteFailed();
    }
    return;
  }
  while (count > 0) {
    if (pieces[0].iov_len == 0) {
      ++pieces;
      --count;
      continue;
    }
    ssize_t n = writev(STDOUT_FILENO, pieces, count);
    if (n > 0) {
      // Step past what was taken: whole pieces, then part of the next.
      for (; count > 0 && static_cast<size_t>(n) >= pieces[0].iov_len; ++pieces, --count)
        n -= static_cast<ssize_t>(pieces[0].iov_len);
      if (count > 0) {
        pieces[0].iov_base = static_cast<uint8_t*>(pieces[0].iov_base) + n;
        pieces[0].iov_len -= static_cast<size_t>(n);
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking output: wait until it takes data again.
      pollfd p = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) WriteFailed();
    } else {
      WriteFailed();
    }
  }
}

void WriteBuffer() {
  if (used == 0) return;
  iovec piece = {buffer, used};
  WriteOut(&piece, 1);
  used = 0;
}

void EmitFormatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n =
      vsnprintf(reinterpret_cast<char*>(buffer + used), kPrinterBufferSize - used, format, args);
  if (n >= 0 && static_cast<size_t>(n) >= kPrinterBufferSize - used) {
    // It did not fit: write out what is buffered and format it again.
    WriteBuffer();
    if (static_cast<size_t>(n) < kPrinterBufferSize) {
      n = vsnprintf(reinterpret_cast<char*>(buffer), kPrinterBufferSize, format, again);
    } else {
      std::string text(static_cast<size_t>(n) + 1, '\0');
      vsnprintf(text.data(), text.size(), format, again);
      iovec piece = {text.data(), static_cast<size_t>(n)};
      WriteOut(&piece, 1);
      n = 0;
    }
  }
  va_end(again);
  if (n < 0) WriteFailed();
  used += static_cast<size_t>(n);
}

}  // namespace

void SetPrinterOut(FILE* stream) {
  WriteBuffer();
  printer_out = stream;
}

void Emit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  EmitFormatted(format, args);
  va_end(args);
}

void EmitLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  EmitFormatted(format, args);
  va_end(args);
  PutByte('\n');
}

void EmitBytes(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (length <= kPrinterBufferSize - used) {
    memcpy(buffer + used, bytes, length);
    used += length;
  } else if (length >= kPrinterBufferSize) {
    // Nothing gained by copying it first: what is buffered and these bytes in one call.
    iovec pieces[2] = {{buffer, used}, {const_cast<uint8_t*>(bytes), length}};
    WriteOut(pieces, 2);
    used = 0;
  } else {
    WriteBuffer();
    memcpy(buffer, bytes, length);
    used = length;
  }
}

void FlushPrinter() {
  WriteBuffer();
  if (printer_out != nullptr && fflush(printer_out) != 0) WriteFailed();
}

uint8_t* ReservePrinter(size_t n) {
  if (n > kPrinterBufferSize - used) WriteBuffer();
  return buffer + used;
}

void CommitPrinter(size_t n) {
  used += n;
}

void PutByte(uint8_t value) {
  if (used == kPrinterBufferSize) WriteBuffer();
  buffer[used++] = value;
}

void PutWord(uint16_t value) {
  PutByte(value & 0xFF);
  PutByte((value >> 8) & 0xFF);
}
