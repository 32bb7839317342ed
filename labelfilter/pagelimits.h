// Bounds on what labelfilter takes from a page header before it sizes a buffer.
#pragma once

#include <cups/raster.h>

#include <cstdint>

// Longest raster row that gets an image (bytes); PCX and the printers' byte counts are
// 16-bit, and no label printer comes near it. Wider pages print blank with an error line.
inline constexpr uint32_t kMaxRowBytes = 32767;
// Largest page buffer the page-image languages take (bytes).
inline constexpr uint64_t kMaxPageBytes = 256ull * 1024 * 1024;
// Chunk size for reading and dropping rows.
inline constexpr uint32_t kDropChunk = 65536;

bool PageTooLarge(const cups_page_header_t& header);
void ReportPageTooLarge(int32_t page, const cups_page_header_t& header);
// Reads and drops the page's rows after rows_read of them; returns the rows read in all.
uint32_t DropRows(const cups_page_header_t& header, cups_raster_t* ras, uint32_t rows_read);
