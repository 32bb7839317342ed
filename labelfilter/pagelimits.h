// Bounds on what labelfilter takes from a page header before it sizes a buffer, and the
// refusal of a page whose image cannot be sent.
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>

// Longest raster row that the filter reads whole into a row buffer (bytes): every row of the
// row-loop languages, and a label window's rows in the page-image languages. PCX and the
// printers' byte counts are 16-bit, and no label printer comes near it.
inline constexpr uint32_t kMaxRowBytes = 32767;
// Largest page buffer the page-image languages take (bytes).
inline constexpr uint64_t kMaxPageBytes = 256ull * 1024 * 1024;
// Chunk size for reading and dropping rows.
inline constexpr uint32_t kDropChunk = 65536;

// Why a page's image cannot be sent: a phrase such as "the label image (70000 x 2 dots)
// cannot be sent as a DPL picture (at most 65536 x 65536)", which the page's error line
// carries.
struct Refusal {
  char text[256] = {};
};

// Puts the phrase into why, when given, and returns false: `return Refuse(why, ...);` in a
// check that finds the image does not fit.
bool Refuse(Refusal* why, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes "ERROR: Page <page>: <phrase>; the job is stopped." to standard error.
void ReportRefusal(int32_t page, const Refusal& why);

bool PageTooLarge(const cups_page_header_t& header);
// Reads and drops the page's rows after rows_read of them; returns the rows read in all.
uint32_t DropRows(const cups_page_header_t& header, cups_raster_t* ras, uint32_t rows_read);
