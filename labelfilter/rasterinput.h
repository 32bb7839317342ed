// The raster stream as labelfilter reads it: libcups decodes the pages, and its reads go
// through one buffer of ours, so that a page costs a few dozen read calls whether its rows
// are compressed or not (libcups reads an uncompressed row with one call of its own per
// row).
#pragma once

#include <cups/raster.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class RasterInput {
 public:
  // Bytes taken from the file descriptor per read call at most. Larger buffers save a
  // read call per 16 KiB, about a microsecond, and cost their pages at every job.
  static constexpr size_t kBufferSize = 16 * 1024;
  // Bytes taken by the first read call.
  static constexpr size_t kFirstRead = 4096;

  // Reads the file descriptor fd, which stays open and owned by the caller.
  explicit RasterInput(int fd) : fd_(fd) {}
  ~RasterInput();
  RasterInput(const RasterInput&) = delete;
  RasterInput& operator=(const RasterInput&) = delete;

  // The raster stream over this input (cupsRasterOpenIO), or nullptr when libcups cannot
  // open it; closed with this object.
  cups_raster_t* Open();

  // The read callback libcups calls: at most length bytes into data. Returns the bytes
  // given (at least 1 while the file has data), 0 at the end of the file, -1 on an error.
  // It waits for data only when none is buffered, and then takes what one read call
  // returns, so a pipe is never waited on for more than a row needs.
  static ssize_t Read(void* input, unsigned char* data, size_t length);

 private:
  ssize_t Fill(unsigned char* data, size_t length);

  int fd_;
  cups_raster_t* ras_ = nullptr;
  std::unique_ptr<uint8_t[]> buffer_;  // taken on the first read
  size_t begin_ = 0;                   // buffered data: [begin_, end_)
  size_t end_ = 0;
};
