// Page loop of labelfilter.
#include "pageloop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "description.h"
#include "labelfilter.h"
#include "output.h"
#include "pagelimits.h"
#include "rasterinput.h"

namespace {

// Set by the SIGTERM handler; the page code acts on it between rows and commands.
volatile sig_atomic_t cancel_requested = 0;
bool in_page = false;
// Whether the job set-up has gone out: the end of the job follows only a job that began.
bool job_begun = false;

constexpr size_t kShutdownNuls = 600;

bool IsEzpl() {
  return job.thermalIte == kEzpl || job.thermalIte == kEzpl2;
}

void WriteNuls() {
  static const char zeros[kShutdownNuls] = {};
  EmitBytes(zeros, sizeof zeros);
}

void SetSigterm(void (*handler)(int)) {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
}

// Page end proper: the EPL2 cut every CutAction labels, flush, SIGTERM ignored.
void PageEnd() {
  in_page = false;
  if (job.thermalIte == kEpl2) {
    ++job.cpage;
    if (job.CutAction > 0 && job.CutAction != 999 && job.cpage % job.CutAction == 0)
      EmitLine("C\r\n\r");
  }
  FlushPrinter();
  SetSigterm(SIG_IGN);
}

// A page that gets no label after all (its image could not be sent): nothing more of it is
// written; what was written of the job so far goes out.
void AbandonPage() {
  in_page = false;
  FlushPrinter();
  SetSigterm(SIG_IGN);
}

[[noreturn]] void FinishCancel() {
  Shutdown();
  FlushPrinter();
  exit(0);
}

}  // namespace

void CancelJob(int) {
  cancel_requested = 1;
}

void CheckCancel() {
  if (!cancel_requested || !in_page) return;
  WriteProgressLines();  // the lines of the rows done so far
  if (!IsEzpl()) WriteNuls();
  PageEnd();
  FinishCancel();
}

void Shutdown() {
  if (!IsEzpl()) WriteNuls();
}

void StartPage(const cups_page_header_t&) {
  in_page = true;
  SetSigterm(CancelJob);
}

void EndPage(const cups_page_header_t&) {
  CheckCancel();
  PageEnd();
  // A SIGTERM that came while the page end was being written still belongs to the page.
  if (cancel_requested) {
    if (!IsEzpl()) WriteNuls();
    FinishCancel();
  }
}

void postjob() {
  if (job_begun && job.thermalIte == kEpl2 && job.CutAction > 0) EmitLine("C\r\n\r");
}

// A page that goes out: CUPS counts it ("PAGE: <page> <copies>"), and the job's first page
// brings the job set-up ahead of it. Called once it is certain that the page is sent, before
// anything of it is written, so that a refused page is neither counted nor set up for.
static void PageGoesOut(const cups_page_header_t& header) {
  fprintf(stderr, "PAGE: %d %d\n", job.page, job.copies);
  if (job.page == 1) {
    Setup(header);
    job_begun = true;
  }
}

// The descriptions put plain numbers (a cut count, a gap in mm) into the header's enum
// fields; read those fields as the numbers they hold, not as their enum types.
template <typename Field>
static uint32_t FieldValue(const Field& field) {
  static_assert(sizeof(Field) == sizeof(uint32_t));
  uint32_t value;
  memcpy(&value, &field, sizeof value);
  return value;
}

void JobSettingsFromHeader(const cups_page_header_t& header) {
  job.feed = static_cast<int16_t>(header.cupsCompression);
  if (job.thermalIte == kDpl) job.feed = static_cast<int16_t>(2 * job.feed + 61);
  job.Temp = static_cast<int32_t>(header.MediaPosition);
  if (job.thermalIte == kEpl2 && job.Temp > 15) job.Temp = 10;
  if ((job.thermalIte == kEzpl || job.thermalIte == kEzpl2) && job.Temp > 19) job.Temp = 10;
  job.CutAction = static_cast<int32_t>(FieldValue(header.CutMedia));
  job.Peeler = static_cast<int32_t>(header.cupsRowCount);
  job.Thermal = static_cast<int32_t>(header.cupsMediaType);
  job.sensor = static_cast<int16_t>(header.MediaWeight);
  job.gap = static_cast<int16_t>(FieldValue(header.AdvanceMedia));
  job.gap2 = static_cast<double>(FieldValue(header.AdvanceMedia));
  job.orientat = static_cast<int16_t>(FieldValue(header.Jog));
  if (job.ModelNumber == 47) job.orientat = 1;
  job.copies = static_cast<int32_t>(header.NumCopies);
}

// The filter prints one bit per dot. A deeper raster (grey, colour) comes from a queue
// whose description asks for another colour model; read as one bit per dot it would print
// as garbage several times too wide.
static bool OneBitPerDot(const cups_page_header_t& header) {
  if (header.cupsBitsPerColor != 1 || header.cupsBitsPerPixel != 1) return false;
  if (FieldValue(header.cupsColorOrder) == CUPS_ORDER_CHUNKED) return true;
  // Banded and planar rasters keep one bit per colour: only one colour is one bit per dot.
  // Both fields come from the raster and may hold any number, so read them as numbers.
  switch (FieldValue(header.cupsColorSpace)) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_K:
    case CUPS_CSPACE_WHITE:
    case CUPS_CSPACE_GOLD:
    case CUPS_CSPACE_SILVER:
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_DEVICE1:
      return true;
    default:
      return false;
  }
}

int RunFilter(int argc, char* argv[]) {
  job.lastpage = 0;
  job.page = 0;
  job_begun = false;
  ImgBuf.reset();
  setbuf(stderr, nullptr);

  if (argc < 6 || argc > 7) {
    fputs("ERROR: labelfilter job-id user title copies options [file]\n", stderr);
    return 1;
  }
  int fd = 0;
  if (argc == 7) {
    fd = open(argv[6], O_RDONLY);
    if (fd < 0) {
      perror("ERROR: Unable to open raster file - ");
      sleep(1);
      return 1;
    }
  }

  // A description that is named but cannot be read ends the job before anything reaches
  // the printer; the hand-off file stays for a job that can be printed.
  if (!ReadDescription(getenv("PPD"), argv[5])) {
    if (fd != 0) close(fd);
    return 1;
  }
  const bool raw_sent = sendRawdata() == 1;
  RasterInput input(fd);
  cups_raster_t* ras = input.Open();

  const bool image_first = [] {
    switch (job.thermalIte) {
      case kDpl:
      case kZpl:
      case kCpcl:
      case kIntermecDp:  // its image, if any, is stored before the label places it
        return true;
      default:
        return false;
    }
  }();
  // Intermec DP codes its whole picture before it writes anything of the page, and finds only
  // then whether it can be sent: its page goes out once the picture is coded.
  const bool coded_first = job.thermalIte == kIntermecDp;

  cups_page_header_t header;
  int more = ras != nullptr ? static_cast<int>(cupsRasterReadHeader(ras, &header)) : 0;
  bool stopped = false;
  while (more == 1) {
    ++job.page;
    if (job.page == 1) job.copies = static_cast<int32_t>(header.NumCopies);

    if (raw_sent) {
      fprintf(stderr, "PAGE: %d %d\n", job.page, job.copies);
      DropRows(header, ras, 0);
      more = static_cast<int>(cupsRasterReadHeader(ras, &header));
      continue;
    }

    if (!OneBitPerDot(header)) {
      fprintf(stderr,
              "ERROR: Page %d is not one bit per dot (colour space %u, %u bits per colour, %u "
              "bits per pixel, colour order %u); the printer takes one bit per dot, so the job "
              "is stopped.\n",
              job.page, FieldValue(header.cupsColorSpace), header.cupsBitsPerColor,
              header.cupsBitsPerPixel, FieldValue(header.cupsColorOrder));
      stopped = true;
      break;
    }
    if (job.page == 1) JobSettingsFromHeader(header);
    // A page whose image cannot be sent stops the job before anything of it is written (on
    // the first page, before the job set-up) and is not counted: a label without its image,
    // or one that places a stored image that was never sent, would be reported as printed.
    const bool empty =
        header.cupsWidth == 0 || header.cupsHeight == 0 || header.cupsBytesPerLine == 0;
    if (!empty && !PrepareImage(job.page, header)) {
      stopped = true;
      break;
    }
    if (empty || !coded_first) PageGoesOut(header);
    if (empty) break;

    StartPage(header);
    bool sent = true;
    if (image_first) {
      DoGraphics(header);
      sent = BuildGraphic(job.page, header, ras);
      if (sent && coded_first) PageGoesOut(header);
    }
    if (sent) {
      CheckCancel();
      DoStart(header, job.copies);
      CheckCancel();
      DoSendGraphic(header);
      if (!image_first) sent = BuildGraphic(job.page, header, ras);
    }
    if (!sent) {
      AbandonPage();
      stopped = true;
      break;
    }

    cups_page_header_t next;
    more = static_cast<int>(cupsRasterReadHeader(ras, &next));
    if (more != 1 && job.lastpage == 0) job.lastpage = 1;

    CheckCancel();
    DoPrin(header, job.copies);
    EndPage(header);
    header = next;
  }

  if (fd != 0) close(fd);
  postjob();
  FlushPrinter();
  if (stopped) return 1;
  if (job.page == 0) {
    fputs("ERROR: No pages found!\n", stderr);
    return 1;
  }
  fputs("INFO: Ready to print.\n", stderr);
  return 0;
}
