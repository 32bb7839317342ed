// Per-language dispatch of labelfilter.
//
// The page loop (pageloop.cpp) calls the operations below for every page; each switches on
// the job's language code job.thermalIte (jobsettings.h) through LanguageFor(). Per page,
// after PrepareImage has found that the page's image can be sent (a page whose image cannot
// stops the job before anything of it is written, and is not counted):
//   DPL, ZPL II, CPCL, Intermec DP: DoGraphics, BuildGraphic, DoStart, DoSendGraphic
//   every other language:           DoStart, DoSendGraphic, BuildGraphic
// then the look-ahead read of the next page header (job.lastpage is 1 on the last page),
// DoPrin and the page end. The page's "PAGE:" line, and on the first page Setup(), go out
// once the page is certain to be sent, before anything of it is written: right after
// PrepareImage, or for Intermec DP, whose BuildGraphic only codes the picture, after it. A job
// whose first page is refused writes nothing at all.
//
// How a printer language plugs in
// -------------------------------
// 1. Write labelfilter/<language>.cpp defining one `const LanguageOps k<Name>Ops` with the
//    label commands of the language (DoGraphics, DoStart, DoSendGraphic, DoPrin; leave out
//    what the language does not write) and its image, either
//      - MakeRowImage: a RowImage streamed row by row by the row loop of BuildGraphic
//        (image header in the constructor or Header(), one Row() per raster row, Trailer()),
//      - or PageImage: the page's image rows (ImageRows) read into the page buffer ImgBuf,
//        taken for the whole image, and written from there (DPL's PCX, the EZPL/TSPL band
//        images).
//    A language with neither gets its page's rows read and dropped. ImageFits tells which
//    images the language's commands can carry (sizes they can announce); the page loop
//    asks it before anything of a page is written and stops the job at a page whose image
//    does not fit, so the image steps only ever see images that do.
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

#include <algorithm>
#include <cstdint>
#include <memory>

#include "jobsettings.h"
#include "pagelimits.h"

// Geometry of a page's image: the whole page, or the label window with extract = 1.
struct Geometry {
  int32_t width = 0;        // dots
  int32_t bytesPerRow = 0;  // bytes of one image row
  int32_t rows = 0;         // image rows
  int32_t top = 0;          // raster rows skipped above the image
  int32_t left = 0;         // byte offset of the image in each raster row

  // Width of the image's whole bytes: a window's dots beyond its last whole byte are not
  // sent.
  int32_t WholeBytesWidth() const { return std::min(width, 8 * bytesPerRow); }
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
// (r from 0 while r < RowCount()), and Trailer() with the row index it stopped at. Trailer()
// returns false when the image could not be sent after all (it has written the error line
// and nothing of the image): the page then gets no label.
class RowImage {
 public:
  RowImage(const cups_page_header_t& header, const Geometry& geometry)
      : header_(header), geometry_(geometry) {}
  virtual ~RowImage() = default;
  virtual int32_t RowCount() const { return geometry_.rows; }
  virtual void Header() {}
  virtual void Row(const RasterRow& row, int32_t r) = 0;
  virtual bool Trailer(int32_t /*r*/) { return true; }

 protected:
  const cups_page_header_t& header_;
  Geometry geometry_;
};

// The image rows of a page as the page-image languages read them: the whole raster rows, or
// with extract = 1 the window's bytes of the window's rows (the rows above it are skipped),
// each raster row read whole into a row buffer (at most kMaxRowBytes: PrepareImage).
class ImageRows {
 public:
  ImageRows(const cups_page_header_t& header, cups_raster_t* ras, const Geometry& geometry);
  ImageRows(const ImageRows&) = delete;
  ImageRows& operator=(const ImageRows&) = delete;

  const cups_page_header_t& header() const { return header_; }
  const Geometry& geometry() const { return geometry_; }
  int32_t BytesPerRow() const { return bytes_per_row_; }
  int32_t Count() const { return rows_; }

  // Reads the next image row into `into` (BytesPerRow() bytes). False once all rows are read
  // or when the raster stream ends inside the image; `into` is then left as it was.
  bool Next(uint8_t* into);
  // Reads and drops what is left of the page, so that the next header read finds the next
  // page.
  void Finish();

 private:
  const cups_page_header_t& header_;
  cups_raster_t* ras_;
  Geometry geometry_;
  int32_t bytes_per_row_;
  int32_t rows_;
  int32_t next_ = 0;                // image rows read
  uint32_t raster_rows_ = 0;        // raster rows of the page read
  bool ended_ = false;              // the raster stream ended inside the page
  std::unique_ptr<uint8_t[]> row_;  // one raster row, for a window's rows
};

struct LanguageOps {
  void (*DoGraphics)(const cups_page_header_t& header);
  void (*DoStart)(const cups_page_header_t& header, int32_t copies);
  void (*DoSendGraphic)(const cups_page_header_t& header);
  void (*DoPrin)(const cups_page_header_t& header, int32_t copies);
  std::unique_ptr<RowImage> (*MakeRowImage)(const cups_page_header_t& header,
                                            const Geometry& geometry);
  // buffer: room for rows.Count() x rows.BytesPerRow() bytes, the page buffer.
  void (*PageImage)(ImageRows& rows, uint8_t* buffer);
  // Whether the image of the geometry fits what the language's commands can carry; when not,
  // the reason goes into why (Refuse(), pagelimits.h). Left out when every image fits.
  bool (*ImageFits)(const cups_page_header_t& header, const Geometry& geometry, Refusal* why);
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
// Before anything of a page is written: whether its image can be sent, from the header and
// the language's limits (a label window that holds nothing of the page, rows or a page
// buffer beyond the filter's bounds, ImageFits of the language); for the page-image
// languages it also takes the page buffer. On refusal it writes the page's error line and
// returns false: the page gets no label and the job is stopped.
bool PrepareImage(int32_t page, const cups_page_header_t& header);
void DoGraphics(const cups_page_header_t& header);
// Writes the page's image (Intermec DP: codes it, for DoSendGraphic to write). Returns false,
// without writing any of it, when the image cannot be sent: a page that PrepareImage refuses
// (its rows are read and dropped), or an image that turns out too large only once its rows
// are coded (Intermec DP); the page then gets no label.
bool BuildGraphic(int32_t page, const cups_page_header_t& header, cups_raster_t* ras);
void DoStart(const cups_page_header_t& header, int32_t copies);
void DoSendGraphic(const cups_page_header_t& header);
void DoPrin(const cups_page_header_t& header, int32_t copies);

// Page buffer of the page-image languages: taken for one page's image (PrepareImage),
// released once the image is written.
extern std::unique_ptr<uint8_t[]> ImgBuf;

// Hands the page's image rows and ImgBuf to the language's PageImage, then reads the rest of
// the page. Used for DPL (datamaxbuildpcx), EZPL model 44 and TSPL; ImgBuf must have been
// taken for the page.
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
