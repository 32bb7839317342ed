// Per-language dispatch of labelfilter.
//
// The page loop (pageloop.cpp) calls the operations below for every page; each switches on
// the job's language code job.thermalIte (jobsettings.h) through LanguageFor(). Per page:
//   DPL, ZPL II, CPCL, Intermec DP: DoGraphics, BuildGraphic, DoStart, DoSendGraphic
//   every other language:           DoStart, DoSendGraphic, BuildGraphic
// then the look-ahead read of the next page header (job.lastpage is 1 on the last page),
// DoPrin and the page end. Setup() runs once, before the first page starts.
//
// How a printer language plugs in
// -------------------------------
// 1. Write labelfilter/<language>.cpp defining one `const LanguageOps k<Name>Ops` with the
//    label commands of the language (DoGraphics, DoStart, DoSendGraphic, DoPrin; leave out
//    what the language does not write) and its image, either
//      - MakeRowImage: a RowImage streamed row by row by the row loop of BuildGraphic
//        (image header in the constructor or Header(), one Row() per raster row, Trailer()),
//      - or PageImage: the whole page (or label window) read into the page buffer ImgBuf
//        first, then written in one go (DPL's PCX, the EZPL/TSPL band images).
//    A language with neither gets its page's rows read and dropped.
// 2. Declare the object below with the others and add one `case` to LanguageFor() in
//    dispatch.cpp.
// 3. Add the file to LABELFILTER_LANGUAGE_SOURCES in labelfilter/CMakeLists.txt.
//
// The job set-up of every language is Setup() in setup.cpp; the PCX writer is in pcx.h.
// Write printer commands with Emit()/EmitLine()/EmitBytes() (output.h) only. Long image
// loops call CheckCancel() between rows (or bands) so that a SIGTERM is acted on between
// two writes, never in the middle of one.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <memory>

#include "jobsettings.h"

// Geometry of a page's image: the whole page, or the label window with extract = 1.
struct Geometry {
  int32_t width = 0;        // dots
  int32_t bytesPerRow = 0;  // bytes of one image row
  int32_t rows = 0;         // image rows
  int32_t top = 0;          // raster rows skipped above the image
  int32_t left = 0;         // byte offset of the image in each raster row
};

// Works out the image geometry for a page header with the job's window settings. The
// window is clipped to the page: left and left + bytesPerRow lie inside the raster row, top
// and top + rows inside the page's rows.
Geometry ComputeGeometry(const cups_page_header_t& header);

// One raster row as handed to a row step.
struct RasterRow {
  const uint8_t* data;  // the whole raster row, cupsBytesPerLine bytes
  uint32_t length;      // cupsBytesPerLine
  const uint8_t* image() const { return data + left; }  // the image's bytes of the row
  int32_t left;
};

// A row-streamed page image. The row loop calls Header() once, Row() for each row read
// (r from 0 while r < RowCount()), and Trailer() with the row index it stopped at.
class RowImage {
 public:
  RowImage(const cups_page_header_t& header, const Geometry& geometry)
      : header_(header), geometry_(geometry) {}
  virtual ~RowImage() = default;
  virtual int32_t RowCount() const { return geometry_.rows; }
  virtual void Header() {}
  virtual void Row(const RasterRow& row, int32_t r) = 0;
  virtual void Trailer(int32_t /*r*/) {}

 protected:
  const cups_page_header_t& header_;
  Geometry geometry_;
};

struct LanguageOps {
  void (*DoGraphics)(const cups_page_header_t& header);
  void (*DoStart)(const cups_page_header_t& header, int32_t copies);
  void (*DoSendGraphic)(const cups_page_header_t& header);
  void (*DoPrin)(const cups_page_header_t& header, int32_t copies);
  std::unique_ptr<RowImage> (*MakeRowImage)(const cups_page_header_t& header,
                                            const Geometry& geometry);
  // image: rows x bytesPerRow bytes, one row after the other; may be changed in place.
  void (*PageImage)(uint8_t* image, int32_t bytesPerRow, int32_t rows,
                    const cups_page_header_t& header, const Geometry& geometry);
};

// The languages. Each is defined in its own source file.
extern const LanguageOps kDplOps;  // dpl.cpp
extern const LanguageOps kZplOps;  // zpl.cpp

extern const LanguageOps kEpl2Ops;        // epl2.cpp
extern const LanguageOps kCpclOps;        // cpcl.cpp
extern const LanguageOps kTecOps;         // tec.cpp
extern const LanguageOps kSatoOps;        // sato.cpp
extern const LanguageOps kIplOps;         // ipl.cpp
extern const LanguageOps kEzplOps;        // ezpl.cpp (model 44)
extern const LanguageOps kEzpl2Ops;       // ezpl.cpp (model 45)
extern const LanguageOps kTsplOps;        // tspl.cpp
extern const LanguageOps kIntermecDpOps;  // intermecdp.cpp

// The operations of the language code, or nullptr when it has none (nothing is written).
const LanguageOps* LanguageFor(int32_t thermalIte);

// Operations called by the page loop.
void Setup(const cups_page_header_t& header);  // setup.cpp
void DoGraphics(const cups_page_header_t& header);
void BuildGraphic(int32_t page, const cups_page_header_t& header, cups_raster_t* ras);
void DoStart(const cups_page_header_t& header, int32_t copies);
void DoSendGraphic(const cups_page_header_t& header);
void DoPrin(const cups_page_header_t& header, int32_t copies);

// Page buffer of the page-image languages: taken for one page, released once written.
extern std::unique_ptr<uint8_t[]> ImgBuf;

// Reads the page (or the window) into ImgBuf and hands it to the language's PageImage; rows
// that a raster stream ending inside the page does not deliver are white. Reports a page
// buffer that cannot be taken on standard error. Used for DPL (datamaxbuildpcx), EZPL model
// 44 and TSPL.
void kestranepage(const cups_page_header_t& header, cups_raster_t* ras);

// Progress lines of the row loop ("INFO: Printing page %d, %d%% complete..."). They come
// in bursts, 32 rows of every 128. The lines of a few bursts (at most 8 KiB of text, a few
// hundred rows) are collected and written in one call at the end of a burst, at the end
// of the image and before a cancel, once their rows have been handed to the printer
// stream (WriteProgressLines flushes it first): a page costs a few writes instead of one
// per line, and no line reports rows the printer has not been handed. Defined in
// rowloop.cpp.
void AddProgressLine(int32_t page, uint32_t percent);
void WriteProgressLines();

// Acts on a SIGTERM noted while a page is being produced: runs the cancel sequence and
// ends the process. Does nothing otherwise. Defined in pageloop.cpp.
void CheckCancel();
