// Buffered raster input of labelfilter.
#include "rasterinput.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

RasterInput::~RasterInput() {
  if (ras_ != nullptr) cupsRasterClose(ras_);
}

cups_raster_t* RasterInput::Open() {
  if (ras_ == nullptr) ras_ = cupsRasterOpenIO(Read, this, CUPS_RASTER_READ);
  return ras_;
}

ssize_t RasterInput::Fill(unsigned char* data, size_t length) {
  for (;;) {
    const ssize_t n = read(fd_, data, length);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking input: wait until it has data rather than spin.
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return -1;
  }
}

ssize_t RasterInput::Read(void* input, unsigned char* data, size_t length) {
  auto* self = static_cast<RasterInput*>(input);
  if (length == 0) return 0;
  if (self->begin_ == self->end_) {
    // A request at least as large as the buffer gains nothing from it.
    if (length >= kBufferSize) return self->Fill(data, length);
    // The first read takes one page, which holds the sync word and the first page header:
    // a compressed stream's rows come in large requests that bypass the buffer, so the
    // rest of it is never touched.
    const bool first = !self->buffer_;
    if (first) self->buffer_.reset(new uint8_t[kBufferSize]);
    const ssize_t n = self->Fill(self->buffer_.get(), first ? kFirstRead : kBufferSize);
    if (n <= 0) return n;
    self->begin_ = 0;
    self->end_ = static_cast<size_t>(n);
  }
  const size_t n = std::min(length, self->end_ - self->begin_);
  memcpy(data, self->buffer_.get() + self->begin_, n);
  self->begin_ += n;
  return static_cast<ssize_t>(n);
}
