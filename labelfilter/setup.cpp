// Job set-up: the commands that prepare the printer once per job (media, sensing, speed,
// darkness, print mode, cutter, ribbon), written before the first page.
#include "labelfilter.h"
#include "output.h"

namespace {

// Dots per inch across the page, which the functions below also use for lengths. Being a double,
// it keeps quotients such as cupsHeight / Resolution from being cut to whole inches. SetupDpl and
// SetupTec divide by it, so it must not be zero there.
double Resolution(const cups_page_header_t& header) {
  return header.HWResolution[0];
}

// Label width and length in dots: the window with extract = 1, else the page.
int32_t WindowWidth(const cups_page_header_t& header) {
  // gwid counts hundredths of a millimetre, 2540 to the inch: 10160 at 203 dpi is 4 inches, so 812
  // dots. The result is the window as set, not clipped to the page as ComputeGeometry does.
  return job.extract == 1 ? TruncToInt(job.gwid / 2540.0 * Resolution(header))
                          : TruncToInt(header.cupsWidth);
}

int32_t WindowLength(const cups_page_header_t& header) {
  return job.extract == 1 ? TruncToInt(job.ghei / 2540.0 * Resolution(header))
                          : TruncToInt(header.cupsHeight);
}

void SetupDpl(const cups_page_header_t& header) {
  if (job.CutAction > 0) {
    Emit("%cn\r%cM9999\r%cO0220\r%cV1\r%cf295\r%cSG\r%cD\r", STX, STX, STX, STX, STX, STX, SOH);
  } else {
    Emit("%cn\r%cM9999\r%cO0220\r%cV0\r", STX, STX, STX, STX);
    // With a cutter this command goes out for every sensor value; without one, only for sensor 4.
    if (job.sensor == 4) Emit("%cf295\r", STX);
    Emit("%cSG\r%cD\r", STX, SOH);
  }
  switch (job.sensor) {
    case 1:
      // The page height goes out in millimetres, padded to four digits: 812 rows at 203 dpi are
      // 101.6 mm before TruncToInt makes them whole.
      Emit("%cc%04d\r", STX, TruncToInt(header.cupsHeight / Resolution(header) * 25.4));
      break;
    case 2:
    case 3:
      Emit("%cr\r", STX);
      break;
    default:
      break;
  }
}

void SetupEpl2(const cups_page_header_t& header) {
  const double res = Resolution(header);
  // The gap is in millimetres, and one dot is added before the conversion to a whole number: 3 mm
  // at 203 dpi is 23.98 + 1 = 24.98.
  const int32_t gap_dots = TruncToInt(job.gap * res / 25.4 + 1);
  const int32_t width = WindowWidth(header);
  int32_t length = WindowLength(header);
  // Without a window, a non-zero cupsRowStep replaces the page height as the label length. It
  // counts tenths of a millimetre: 1000 is 100 mm, or 799.2 dots at 203 dpi.
  if (job.extract != 1 && header.cupsRowStep != 0)
    length = TruncToInt(header.cupsRowStep / 10.0 * res / 25.4);

  EmitLine("I8,1,001\r");
  EmitLine(header.AdvanceDistance == 1 ? "JF\r" : "JB\r");
  EmitLine("WN\r");
  // Sensor 1 is continuous media with no gap to find, so it gets a fixed Q1,0 in place of the
  // label's length. Values outside 0 to 3 send no Q line.
  switch (job.sensor) {
    case 0:
    case 2:
      Emit("Q%d,%d\r\n", length, gap_dots);
      break;
    case 1:
      Emit("Q%d,%d\r\n", 1, 0);
      break;
    case 3:
      Emit("Q%d,B%d+4\r\n", length, gap_dots);
      break;
    default:
      break;
  }
  if (job.thermalmod == 2) Emit("R%d,0\r\n", 0);
  Emit("q%d\r\n", width);
  Emit("S%d\r\n", job.feed);
  Emit("D%d\r\n", job.Temp);
  Emit("Z%s\r\n", job.orientat == 0 ? "T" : "B");

  // The same O line stands for peeling when thermalmod is 1 and for no peeling otherwise, so the
  // option strings cannot be shared between the two modes.
  const bool peel = job.Peeler == 1;
  if (job.Thermal == 1) {
    if (job.thermalmod == 1)
      EmitLine(peel ? "O\r" : "ON\r");
    else
      EmitLine(peel ? "OP\r" : "O\r");
  } else {
    if (job.thermalmod == 1)
      EmitLine(peel ? "OD\r" : "ON,D\r");
    else
      EmitLine(peel ? "OD,P\r" : "OD\r");
  }
}

void SetupZpl(const cups_page_header_t& header) {
  if (job.thermalmod == 1) EmitBytes("\xEF\xBB\xBF", 3);
  // Opens the format that ^XZ closes at the end of this function; the ^ settings have to stay
  // between the two.
  Emit("^XA\r%c", LF);
  if (job.Thermal == 1)
    Emit("^MTT\r%c", LF);
  else if (job.Thermal == 0)
    Emit("^MTD\r%c", LF);
  if (job.feed > 0) {
    // The speed is sent as one character counted up from '0', so feed 6 gives '6'. It fills all
    // three fields of ^PR. A feed of 0 sends nothing and leaves the printer's own speed.
    const char speed = static_cast<char>((48 + job.feed) % 256);
    Emit("^PR%c,%c,%c\r%c", speed, speed, speed, LF);
  }
  Emit("^SZ2\r%c", LF);
  Emit("~SD%02d\r\n", job.Temp);
  Emit("^JMA\r%c", LF);
  Emit("^MCY\r%c", LF);
  Emit("^PMN\r%c", LF);
  Emit("^PW%d\r%c", WindowWidth(header), LF);
  switch (job.sensor) {
    case 2:
      Emit("^MNY\r%c", LF);
      break;
    case 3:
      Emit("^MNM\r%c", LF);
      break;
    case 1:
      // Continuous media has no gap or mark to show where a label ends, so the length has to be
      // sent along with ^MNN.
      Emit("^LL%d\r%c", WindowLength(header), LF);
      Emit("^MNN\r%c", LF);
      break;
    default:
      break;
  }
  // Chooses the backfeed. Case 0 sends the letter O and case 2 the digit 0, which are different
  // commands. 1000 leaves the printer's setting alone, and other values go out as numbers, 50 as
  // ~JS50.
  switch (header.AdvanceDistance) {
    case 1000:
      break;
    case 0:
      Emit("~JSO\r%c", LF);
      break;
    case 1:
      Emit("~JSN\r%c", LF);
      break;
    case 2:
      Emit("~JS0\r%c", LF);
      break;
    default:
      Emit("~JS%d\r%c", static_cast<int>(header.AdvanceDistance), LF);
      break;
  }
  // Only the pairs tested below send a print mode. Others, such as Peeler 1000 without a cut,
  // leave the printer in the mode it has.
  if (!(job.Peeler == 1000 && job.CutAction == 0)) {
    if (job.Peeler == 0 && job.CutAction == 0)
      Emit("^MMT\r%c", LF);
    else if (job.Peeler == 1 && job.CutAction == 0)
      Emit("^MMP,Y\r%c", LF);
    else if (job.Peeler == 2 && job.CutAction == 0)
      Emit("^MMR\r%c", LF);
    else if (job.CutAction == 1 && job.Peeler == 0)
      Emit("^MMC\r%c", LF);
  }
  Emit("^JZY\r%c", LF);
  Emit("^LH0,0\r%c", LF);
  Emit("^LRN\r%c", LF);
  Emit("^XZ\r%c", LF);
}

void SetupTec(const cups_page_header_t& header) {
  const double res = Resolution(header);
  int32_t width, length;
  if (job.extract == 1) {
    // TEC sizes are tenths of a millimetre, not dots: a gwid of 10160 becomes 1016, and so does a
    // page 812 dots wide at 203 dpi (4 inches times 254).
    width = TruncToInt(job.gwid / 10.0);
    length = TruncToInt(job.ghei / 10.0);
  } else {
    width = TruncToInt(header.cupsWidth / res * 254);
    length = TruncToInt(header.cupsHeight / res * 254);
  }
  // The pitch runs from one label to the next: the length plus gap2, which is in millimetres. A
  // gap2 of 3 on a length of 1016 gives 1046.
  const int32_t pitch = TruncToInt(job.gap2 * 10 + length);
  Emit("%cD%04d,%04d,%04d\n%c", ESC, pitch, width, length, NUL);
  Emit("%cAX;+000,+000,+00\n%c", ESC, NUL);
  Emit("%cAY;+%02d,0\n%c", ESC, job.Temp, NUL);
  Emit("%cC\n%c", ESC, NUL);
}

void SetupCpcl(const cups_page_header_t& header) {
  // This line opens a CPCL label and already carries its height and the number of copies, so the
  // commands after it belong to that label.
  Emit("! 0 %u %u %u %u\r\n", header.HWResolution[0], header.HWResolution[1], header.cupsHeight,
       static_cast<unsigned>(job.copies));
  Emit("TONE %u\r\n", static_cast<unsigned>(job.Temp));
  Emit("SPEED %d\r\n", job.feed);
}

// Closes a group opened with STX ESC A. SetupSato sends each setting in a group of its own, so
// every opening needs this call before the next one.
void SatoGroupEnd() {
  Emit("%cZ%c\r\n", ESC, ETX);
}

void SetupSato(const cups_page_header_t&) {
  Emit("%c%cA", STX, ESC);
  Emit("%cAX", ESC);
  SatoGroupEnd();
  Emit("%c%cA", STX, ESC);
  Emit("%cA3H0000V0000", ESC);
  SatoGroupEnd();
  // A feed of zero or less sends no group, so the printer keeps its own speed; Temp is treated the
  // same way below.
  if (job.feed > 0) {
    Emit("%c%cA\r\n", STX, ESC);
    Emit("%cCS%d\r\n", ESC, job.feed);
    SatoGroupEnd();
  }
  if (job.Temp > 0) {
    Emit("%c%cA\r\n", STX, ESC);
    Emit("%c#E%d\r\n", ESC, job.Temp);
    SatoGroupEnd();
  }
  if (job.thermalmod == 1) {
    Emit("%c%cA\r\n", STX, ESC);
    Emit("%cCP%d\r\n", ESC, job.Thermal);
    SatoGroupEnd();
    Emit("%c%cA\r\n", STX, ESC);
    // The sensor codes are renumbered for SATO: 1 becomes '0', 2 becomes '1', and the rest, 0 and
    // 3 among them, become '2'.
    Emit("%cCI%c\r\n", ESC, job.sensor == 1 ? '0' : (job.sensor == 2 ? '1' : '2'));
    SatoGroupEnd();
  }
}

void SetupIntermecDp(const cups_page_header_t& header) {
  EmitLine("'Quorvelle:1.1:DP\r");
  // Turns on the Direct Protocol, so it has to come before the commands that follow.
  EmitLine("INPUT ON\r");
  EmitLine("ERROR 15,\"FONT NOT FOUND\"\r");
  EmitLine("ERROR 18,\"DISK FULL\"\r");
  EmitLine("ERROR 26,\"PARAMETER TOO LARGE\"\r");
  EmitLine("ERROR 27,\"PARAMETER TOO SMALL\"\r");
  EmitLine("ERROR 37,\"CUTTER DEVICE NOT FOUND\"\r");
  EmitLine("ERROR 1003,\"FIELD OUT OF LABEL\"\r");
  EmitLine("SETUP \"SERVICE,MEDIA SIZE,XSTART,0\"\r");
  if (job.Thermal == 1)
    EmitLine("SETUP \"SERVICE,PRINT DEFS,PAPER TYPE,UBI DT 110\"\r");
  else
    EmitLine("SETUP \"SERVICE,PRINT DEFS,PAPER TYPE,UBI GP 10\"\r");
  // These media names show what the sensor values mean in the other languages too: 0 and 2 have
  // gaps, 1 is a continuous strip, 3 has a mark.
  switch (job.sensor) {
    case 0:
      EmitLine("SETUP \"SERVICE,MEDIA TYPE,LABEL (w GAPS)\"\r");
      break;
    case 1:
      EmitLine("SETUP \"SERVICE,MEDIA TYPE,FIX LENGTH STRIP\"\r");
      break;
    case 2:
      EmitLine("SETUP \"SERVICE,MEDIA TYPE,TICKET (w GAPS)\"\r");
      break;
    case 3:
      EmitLine("SETUP \"SERVICE,MEDIA TYPE,TICKET (w MARK)\"\r");
      break;
    default:
      break;
  }
  EmitLine("SETUP \"DETECTION,FEEDADJ,STARTADJ,-114\"\r");
  EmitLine("SETUP \"DETECTION,FEEDADJ,STOPADJ,0\"\r");
  Emit("SETUP \"SERVICE,MEDIA SIZE,WIDTH,%d\"\r\n", WindowWidth(header));
  Emit("SETUP \"SERVICE,MEDIA SIZE,LENGTH,%d\"\r\n", WindowLength(header));
  Emit("SETUP \"CONTRAST,%d\"\r\n", job.Temp);
  EmitLine("SETUP \"SERVICE,PERFORMANCE,NORMAL\"\r");
  EmitLine(job.Peeler == 0 ? "LTS& OFF\r" : "LTS& ON\r");
  EmitLine(job.Peeler == 0 ? "CUT OFF\r" : "CUT 294 ON\r");
  EmitLine("CLL\r");
}

void SetupIpl(const cups_page_header_t& header) {
  Emit("%cR%c", STX, ETX);
  // The STX here is closed by the ETX of the last line, so the commands in between form one
  // message and must stay together.
  Emit("%c%cC", STX, ESC);
  Emit("%cW%d", SI, WindowWidth(header));
  Emit("%ch", SI);
  Emit("%cI5%c", SI, ETX);
}

}  // namespace

// Picks the set-up for the job's language. Most values come from the job settings; the header adds
// resolution, page size and a few options.
void Setup(const cups_page_header_t& header) {
  switch (job.thermalIte) {
    case kDpl:
      SetupDpl(header);
      break;
    case kEpl2:
      SetupEpl2(header);
      break;
    case kZpl:
      SetupZpl(header);
      break;
    case kTec:
      SetupTec(header);
      break;
    case kCpcl:
      SetupCpcl(header);
      break;
    case kSato:
      SetupSato(header);
      break;
    case kIntermecDp:
      SetupIntermecDp(header);
      break;
    case kIpl:
      SetupIpl(header);
      break;
    default:
      // EZPL (both variants) and TSPL send their settings with every label.
      break;
  }
}
