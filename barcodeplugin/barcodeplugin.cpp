// barcodeplugin: entry point and registration, the host methods, the control "Box", the
// barcode method frames, the fax method with its callbacks and the PCX method.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "G3SDECOD.h"
#include "barcode_engine.h"
#include "runtime/plugin_interface.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ---- Runtime entries ---------------------------------------------------------------------

VuskResolver gResolver = nullptr;

// A runtime entry, asked of the resolver at its first use and kept. Without it the operation
// does nothing and yields 0 or null.
template <typename Proc>
struct RuntimeEntry {
  const char* name;
  Proc proc = nullptr;
  bool asked = false;

  Proc get() {
    if (!asked && gResolver != nullptr) {
      proc = reinterpret_cast<Proc>(gResolver(name));
      asked = true;
    }
    return proc;
  }
  template <typename... A>
  auto operator()(A... args) {
    using R = decltype(proc(args...));
    Proc p = get();
    if (p == nullptr) return R();
    return p(args...);
  }
};

RuntimeEntry<VuskBuildStringProc> buildString{kVuskEntryBuildString};
RuntimeEntry<VuskMemoryBlockGetSizeProc> memoryBlockGetSize{kVuskEntryMemoryBlockGetSize};
RuntimeEntry<VuskMemoryBlockGetPtrProc> memoryBlockGetPtr{kVuskEntryMemoryBlockGetPtr};
RuntimeEntry<VuskGetControlBoundsProc> getControlBounds{kVuskEntryGetControlBounds};
RuntimeEntry<VuskGetEventInstanceProc> getEventInstance{kVuskEntryGetEventInstance};
RuntimeEntry<VuskInvalidateControlProc> invalidateControl{kVuskEntryInvalidateControl};
RuntimeEntry<VuskControlEnabledProc> controlEnabled{kVuskEntryControlEnabled};
RuntimeEntry<VuskGraphicsDrawLineProc> graphicsDrawLine{kVuskEntryGraphicsDrawLine};
RuntimeEntry<VuskTickDelayProc> Delay{kVuskEntryTickDelay};
RuntimeEntry<VuskSetFractEnableProc> SetFractEnable{kVuskEntrySetFractEnable};
RuntimeEntry<VuskPortPenNormalProc> PenNormal{kVuskEntryPortPenNormal};
RuntimeEntry<VuskPortPenModeProc> PenMode{kVuskEntryPortPenMode};
RuntimeEntry<VuskPortPenPatternProc> PenPat{kVuskEntryPortPenPattern};
RuntimeEntry<VuskPortPenSizeProc> PenSize{kVuskEntryPortPenSize};
RuntimeEntry<VuskPortForeColorProc> ForeColor{kVuskEntryPortForeColor};
RuntimeEntry<VuskPortRGBForeColorProc> RGBForeColor{kVuskEntryPortRGBForeColor};
RuntimeEntry<VuskPortGetForeColorProc> GetForeColor{kVuskEntryPortGetForeColor};
RuntimeEntry<VuskPortMoveToProc> MoveTo{kVuskEntryPortMoveTo};
RuntimeEntry<VuskPortLineToProc> LineTo{kVuskEntryPortLineTo};
RuntimeEntry<VuskPortFrameRectProc> FrameRect{kVuskEntryPortFrameRect};
RuntimeEntry<VuskPortFrameRoundRectProc> FrameRoundRect{kVuskEntryPortFrameRoundRect};
RuntimeEntry<VuskPortPaintRoundRectProc> PaintRoundRect{kVuskEntryPortPaintRoundRect};
RuntimeEntry<VuskPortClipRectProc> ClipRect{kVuskEntryPortClipRect};
RuntimeEntry<VuskPortGetFontNumberProc> GetFNum{kVuskEntryPortGetFontNumber};
RuntimeEntry<VuskPortTextFontProc> TextFont{kVuskEntryPortTextFont};
RuntimeEntry<VuskPortTextSizeProc> TextSize{kVuskEntryPortTextSize};
RuntimeEntry<VuskPortTextFaceProc> TextFace{kVuskEntryPortTextFace};
RuntimeEntry<VuskPortTextWidthProc> TextWidth{kVuskEntryPortTextWidth};
RuntimeEntry<VuskPortDrawTextProc> DrawText{kVuskEntryPortDrawText};

// The bytes of a String argument up to their first NUL; a null string reads as "".
const char* Bytes(VuskString s) {
  return s != nullptr && s->bytes != nullptr ? s->bytes : "";
}

// A new runtime string holding exactly `length` bytes of `bytes`; the runtime takes it over.
VuskString NewString(const char* bytes, size_t length) {
  const auto n = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
  VuskString s = buildString(nullptr, n);
  if (s != nullptr && n > 0) std::memcpy(s->bytes, bytes, static_cast<size_t>(n));
  return s;
}

VuskString NewString(const std::string& bytes) {
  return NewString(bytes.data(), bytes.size());
}

// ---- The MemoryBlock extension -------------------------------------------------------------

// Address(offset as Integer) as Integer: the address of the block's byte at offset, as a
// 32-bit Integer. 0 when offset is negative or past the block's end (a size of 0 means the
// runtime does not know it, and any offset goes), when the block has no data, and when the
// address does not fit a 32-bit Integer.
int32_t address(VuskObject block, int32_t offset) {
  const int32_t size = memoryBlockGetSize(block);
  void* data = memoryBlockGetPtr(block);
  if (offset < 0) return 0;
  if (size != 0 && size < offset) return 0;
  if (data == nullptr) return 0;
  const uintptr_t where = reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(offset);
  if (where < reinterpret_cast<uintptr_t>(data) || where > INT32_MAX) return 0;
  return static_cast<int32_t>(where);
}

VuskMethodDefinition memBlkClassMethods[] = {
    {reinterpret_cast<VuskProc>(&address), nullptr, "Address(offset as Integer) as Integer", 0},
};

VuskClassExtensionDefinition memBlkClass = {
    VUSK_PLUGIN_VERSION, "MemoryBlock", memBlkClassMethods,
    sizeof memBlkClassMethods / sizeof memBlkClassMethods[0]};

// ---- Host methods ------------------------------------------------------------------------

// Waits tim ticks of 1/60 second; a count below 1 does not wait.
int32_t Delay_It(int32_t tim) {
  if (tim > 0) Delay(static_cast<uint32_t>(tim));
  return 0;
}

int32_t SetFract_Enable(int32_t onoff) {
  SetFractEnable(static_cast<uint8_t>(onoff & 0xFF));
  return 0;
}

void DrawRectAndGuides(const VuskRect& r, int16_t offx3, int16_t offy3, int16_t offx2,
                       int16_t offy2) {
  FrameRect(&r);
  MoveTo(offx3, r.top);
  LineTo(r.left, r.top);
  MoveTo(r.left, offy3);
  LineTo(r.left, r.top);
  MoveTo(r.right, r.top);
  LineTo(offx2, r.top);
  MoveTo(r.left, r.bottom);
  LineTo(r.left, offy2);
}

// An XOR rectangle with four guide lines, shown for 5 ticks and drawn again, which takes it
// away. Coordinates are 16-bit.
int32_t Draw_RectXOR(int32_t offx, int32_t offy, int32_t offx3, int32_t offy3, int32_t offx2,
                     int32_t offy2, int32_t x, int32_t y, int32_t w, int32_t h) {
  static const VuskPattern grey = {{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}};
  static const VuskPattern black = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  const auto s16 = [](int32_t v) { return static_cast<int16_t>(v); };
  PenNormal();
  PenMode(kVuskPenXor);
  PenPat(&grey);
  PenSize(1, 1);
  ForeColor(kVuskBlackColor);
  const int16_t left = s16(s16(x) + s16(offx));
  const int16_t top = s16(s16(y) + s16(offy));
  const VuskRect r = {left, top, s16(left + s16(w)), s16(top + s16(h))};
  DrawRectAndGuides(r, s16(offx3), s16(offy3), s16(offx2), s16(offy2));
  Delay(5);
  DrawRectAndGuides(r, s16(offx3), s16(offy3), s16(offx2), s16(offy2));
  PenPat(&black);
  return 0;
}

int32_t Print_Port(VuskString) {
  return 0;
}
int32_t Print_USB(VuskString, int32_t) {
  return 0;
}
VuskString Open_Drawer(VuskString) {
  return nullptr;
}
VuskString Get_Ports() {
  return NewString("Hello", 5);
}
VuskString Get_Printers() {
  return NewString("No Printers", 11);
}

// ---- Barcode methods ---------------------------------------------------------------------

template <barcode::Method M>
VuskString Barcode(VuskString BarMainCode, int32_t size, int32_t height, int32_t bwrs, int32_t hu) {
  return NewString(barcode::Encode(M, Bytes(BarMainCode), size, height, bwrs, hu));
}

VuskString CreateWidthString(VuskString BarMainCode) {
  return NewString(barcode::CreateWidthString(Bytes(BarMainCode)));
}

VuskString EAN128Encode(VuskString TextOut) {
  return NewString(barcode::EAN128Encode(Bytes(TextOut)));
}

// ---- PCX run-length coding -----------------------------------------------------------------

// Codes n bytes: runs of 2 to 63 equal bytes as 0xC0 + n and the byte, single bytes of 0x40
// and above as 0xC1 and the byte, other single bytes as themselves. `dst` takes up to 2 n
// bytes. Answers the number of bytes written.
int PcxEncodeScanLine(const unsigned char* src, unsigned char* dst, int n) {
  int out = 0;
  for (int i = 0; i < n;) {
    const unsigned char b = src[i];
    int run = 1;
    while (i + run < n && src[i + run] == b && run < 63) ++run;
    if (run > 1) {
      dst[out++] = static_cast<unsigned char>(0xC0 + run);
      dst[out++] = b;
    } else if (b >= 0x40) {
      dst[out++] = 0xC1;
      dst[out++] = b;
    } else {
      dst[out++] = b;
    }
    i += run;
  }
  return out;
}

// Codes the first len bytes of TextOut (len taken as a 16-bit number, and no more bytes than
// the string holds).
VuskString PCXEncode(VuskString TextOut, int32_t len) {
  int n = static_cast<int16_t>(len);
  const int available = TextOut != nullptr && TextOut->bytes != nullptr ? TextOut->length : 0;
  n = std::min(n, available);
  if (n <= 0) return NewString("", 0);
  std::vector<unsigned char> coded(2 * static_cast<size_t>(n));
  const int count =
      PcxEncodeScanLine(reinterpret_cast<const unsigned char*>(TextOut->bytes), coded.data(), n);
  return NewString(reinterpret_cast<const char*>(coded.data()), static_cast<size_t>(count));
}

}  // namespace

// ---- Fax decoding ------------------------------------------------------------------------

int fieof = 0;

namespace {

constexpr int kFaxColumns = 1728;
constexpr int kFaxRows = 2156;
constexpr size_t kFaxPathMax = 266;
constexpr int kColumnCap = 1 << 24;
// The most bytes a page can take: every row of at most one code word of at most 13 bits per
// column, and its 12-bit end of line. An input that goes on beyond it (a device such as
// /dev/zero, a pipe that is never closed) is read as ending there.
constexpr long kFaxMaxBytes = static_cast<long>(kFaxRows) * ((kFaxColumns * 13 + 12) / 8 + 1);

VuskObject fileout = nullptr;
FILE* filein = nullptr;
double dscale = 0;
int32_t gops = 0;
int32_t curpos = 0;
int32_t line = 0;
long bytes_read = 0;

// A scaled coordinate, truncated toward zero and kept inside the 32-bit range.
int32_t Scaled(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

int getByte(void) {
  int c = EOF;
  if (bytes_read < kFaxMaxBytes) {
    c = std::fgetc(filein);
    ++bytes_read;
  }
  if (c == EOF) {
    fieof = 1;
    return 0xFF;
  }
  return c;
}

void outputwhite(int n) {
  curpos = std::min(curpos + n, kColumnCap);
}

void outputblack(int n) {
  if (curpos > kFaxColumns) return;
  const int32_t y = Scaled((line + 1) * dscale);
  const int32_t x1 = Scaled((curpos + 1) * dscale);
  const int32_t x2 = curpos + n > kFaxColumns
                         ? Scaled(kFaxColumns * dscale)
                         : Scaled((static_cast<double>(curpos) + n + 1) * dscale);
  if (gops > 0) {
    graphicsDrawLine(fileout, x1, y, x2, y);
    if (gops == 2 && y < std::numeric_limits<int32_t>::max()) {
      graphicsDrawLine(fileout, x1, y + 1, x2, y + 1);
    }
  }
  curpos = std::min(curpos + n, kColumnCap);
}

void outputnewrow(void) {
  const int step = gops == 2 ? 2 : 1;
  // A row that ends short leaves an empty row below it.
  if (curpos < kFaxColumns) {
    line += step;
    if (line >= kFaxRows) fieof = 1;
  }
  line += step;
  if (line >= kFaxRows) fieof = 1;
  curpos = 0;
}

// Draws the black runs of a G3 fax file as lines on graphicsObject, scaled; answers the rows
// counted. Paths longer than 266 bytes are not opened.
int32_t FaxDecode(VuskObject graphicsObject, VuskString FaxFile, VuskString Scale,
                  int32_t Options) {
  fieof = 0;
  fileout = graphicsObject;
  dscale = std::atof(Bytes(Scale));
  const char* path = Bytes(FaxFile);
  if (std::strlen(path) > kFaxPathMax) return 0;
  char fname[kFaxPathMax + 1];
  std::strcpy(fname, path);
  // Opening must not wait for the writer of a named pipe; reading then waits as for any file.
  const int fd = open(fname, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  filein = fdopen(fd, "rb");
  if (filein == nullptr) {
    close(fd);
    return 0;
  }
  bytes_read = 0;
  line = 0;
  curpos = 0;
  gops = Options;
  p_decode_next_byte = getByte;
  p_decode_white = outputwhite;
  p_decode_black = outputblack;
  p_decode_new_row = outputnewrow;
  g3i_initialize(kFaxColumns, kFaxRows);
  g3i_decode();
  std::fclose(filein);
  filein = nullptr;
  return line;
}

// ---- The control "Box" -----------------------------------------------------------------------

struct BoxData {
  uint32_t BackColor;
  int32_t Popup;
  int32_t Line;
  int32_t Rollover;
  VuskString Text;
  uint32_t ForeColor;
  int32_t LineSize;
};

extern VuskControlDefinition boxControl;
extern VuskEventDefinition boxEvents[];

BoxData* Data(VuskObject control) {
  return reinterpret_cast<BoxData*>(reinterpret_cast<char*>(control) + boxControl.dataOffset);
}

VuskRGBColor ToRGB(uint32_t c) {
  return {static_cast<uint16_t>(((c >> 16) & 0xFF) * 257),
          static_cast<uint16_t>(((c >> 8) & 0xFF) * 257), static_cast<uint16_t>((c & 0xFF) * 257)};
}

VuskRect Bounds(VuskObject control) {
  VuskRect r = {0, 0, 0, 0};
  getControlBounds(control, &r);
  return r;
}

void DrawTriangle(const VuskRect& r) {
  PenSize(1, 1);
  MoveTo(r.right - 8, r.bottom - 5);
  LineTo(r.right - 4, r.bottom - 5);
  MoveTo(r.right - 7, r.bottom - 4);
  LineTo(r.right - 5, r.bottom - 4);
  MoveTo(r.right - 6, r.bottom - 3);
  LineTo(r.right - 6, r.bottom - 3);
}

// The caption, centred; at most 254 characters of it are shown.
void DrawCaption(const VuskRect& r, VuskString text) {
  char caption[255];
  std::strncpy(caption, Bytes(text), sizeof caption - 1);
  caption[sizeof caption - 1] = '\0';
  const auto length = static_cast<int32_t>(std::strlen(caption));
  if (length == 0) return;
  TextFont(GetFNum("Geneva"));
  TextSize(9);
  TextFace(kVuskFaceBold);
  const int32_t width = TextWidth(caption, 0, length);
  MoveTo(r.left + (r.right - r.left - width) / 2, r.bottom - 4);
  DrawText(caption, 0, length);
}

void boxInit(VuskObject) {}

void boxDraw(VuskObject control) {
  const BoxData* d = Data(control);
  const VuskRect r = Bounds(control);
  VuskRGBColor saved = {0, 0, 0};
  GetForeColor(&saved);
  const VuskRGBColor fore = ToRGB(d->ForeColor);
  RGBForeColor(&fore);
  PenSize(1, 1);
  if (d->Line == 1) {
    if (d->LineSize > 0) PenSize(d->LineSize, d->LineSize);
    FrameRoundRect(&r, 10, 10);
  }
  if (d->Line == 2) {
    if (d->LineSize > 0) PenSize(d->LineSize, d->LineSize);
    MoveTo(r.left, r.top);
    LineTo(r.right, r.top);
  }
  const VuskRGBColor back = ToRGB(d->BackColor);
  RGBForeColor(&back);
  if (d->Popup == 1) DrawTriangle(r);
  DrawCaption(r, d->Text);
  RGBForeColor(&saved);
}

void BoxEnter(VuskObject control) {
  const BoxData* d = Data(control);
  if (d->Rollover != 1) return;
  const VuskRect r = Bounds(control);
  ClipRect(&r);
  VuskRGBColor saved = {0, 0, 0};
  GetForeColor(&saved);
  const VuskRGBColor grey = {0xC8C8, 0xC8C8, 0xC8C8};
  RGBForeColor(&grey);
  PaintRoundRect(&r, 10, 10);
  FrameRoundRect(&r, 10, 10);
  const VuskRGBColor back = ToRGB(d->BackColor);
  RGBForeColor(&back);
  if (d->Popup == 1) DrawTriangle(r);
  DrawCaption(r, d->Text);
  RGBForeColor(&saved);
}

// Leaving the control or losing the focus has it redrawn.
void boxInvalidate(VuskObject control) {
  invalidateControl(control);
}

bool MouseDown(VuskObject control, int32_t x, int32_t y, int32_t) {
  if (!controlEnabled(control)) return false;
  using Handler = bool (*)(VuskObject, int32_t, int32_t);
  if (auto handler = reinterpret_cast<Handler>(getEventInstance(control, &boxEvents[1]))) {
    handler(control, x, y);
  }
  return true;
}

void MouseUp(VuskObject control, int32_t x, int32_t y) {
  if (!controlEnabled(control)) return;
  using Handler = void (*)(VuskObject, int32_t, int32_t);
  if (auto handler = reinterpret_cast<Handler>(getEventInstance(control, &boxEvents[2]))) {
    handler(control, x, y);
  }
}

void boxMakeRed(VuskObject control) {
  BoxData* d = Data(control);
  d->BackColor = 0xFF0000;
  using Handler = void (*)(VuskObject, int32_t);
  if (auto handler = reinterpret_cast<Handler>(getEventInstance(control, &boxEvents[0]))) {
    handler(control, static_cast<int32_t>(d->BackColor >> 16));
  }
}

int32_t boxColorComponent(VuskObject control, int32_t v) {
  const uint32_t c = Data(control)->BackColor;
  if (v == 0) return static_cast<int32_t>(c >> 16);
  if (v == 1) return static_cast<int32_t>((c >> 8) & 0xFF);
  return static_cast<int32_t>(c & 0xFF);
}

VuskPropertyDefinition boxProperties[] = {
    {"Appearance", "BackColor", "Color", 0, nullptr, nullptr, offsetof(BoxData, BackColor)},
    {"Appearance", "ForeColor", "Color", 0, nullptr, nullptr, offsetof(BoxData, ForeColor)},
    {"Appearance", "Popup", "Integer", 0, nullptr, nullptr, offsetof(BoxData, Popup)},
    {"Appearance", "Line", "Integer", 0, nullptr, nullptr, offsetof(BoxData, Line)},
    {"Appearance", "LineSize", "Integer", 0, nullptr, nullptr, offsetof(BoxData, LineSize)},
    {"Appearance", "Rollover", "Integer", 0, nullptr, nullptr, offsetof(BoxData, Rollover)},
    {"Appearance", "Text", "String", 0, nullptr, nullptr, offsetof(BoxData, Text)},
};

VuskMethodDefinition boxMethods[] = {
    {reinterpret_cast<VuskProc>(&boxMakeRed), nullptr, "MakeRed", 0},
    {reinterpret_cast<VuskProc>(&boxColorComponent), nullptr,
     "ColorComponent(v as integer) as integer", 0},
};

VuskEventDefinition boxEvents[] = {
    {"Action(Red As Integer)"},
    {"MouseDown(X As Integer,Y As Integer) as Boolean"},
    {"MouseUp(X As Integer,Y As Integer)"},
};

const VuskControlBehaviour boxBehaviour = {
    boxInit,        // constructor
    nullptr,        // destructor
    boxDraw,        // redraw
    MouseDown,      // mouse down
    nullptr,        // mouse drag
    MouseUp,        // mouse up
    nullptr,        // focus gained
    boxInvalidate,  // focus lost
    BoxEnter,       // mouse enter
    boxInvalidate,  // mouse exit
};

VuskControlDefinition boxControl = {
    VUSK_PLUGIN_VERSION,
    "Box",
    sizeof(BoxData),
    0,
    0x40,
    128,
    129,
    32,
    32,
    boxProperties,
    sizeof boxProperties / sizeof boxProperties[0],
    boxMethods,
    sizeof boxMethods / sizeof boxMethods[0],
    boxEvents,
    sizeof boxEvents / sizeof boxEvents[0],
    &boxBehaviour,
};

// ---- Registration ------------------------------------------------------------------------

template <typename F>
constexpr VuskProc Proc(F* f) {
  return reinterpret_cast<VuskProc>(f);
}

#define BARCODE_PARAMS                                                                          \
  "(BarMainCode as String,size as integer,height as integer,bwrs as integer,hu as integer) as " \
  "String"
#define BARCODE_METHOD(name) \
  { Proc(&Barcode<barcode::Method::name>), nullptr, "Barcode_" #name BARCODE_PARAMS, 0 }

VuskMethodDefinition pluginMethodArray[] = {
    {Proc(&CreateWidthString), nullptr, "CreateWidthString(BarMainCode as String) as String", 0},
    {Proc(&FaxDecode), nullptr,
     "FaxDecode(graphicsObject as Graphics, FaxFile as String, Scale as String, Options as "
     "Integer) as Integer",
     0},
    {Proc(&Draw_RectXOR), nullptr,
     "Draw_RectXOR(offx as integer,offy as integer,offx3 as integer,offy3 as integer,offx2 as "
     "integer,offy2 as integer,x as integer,y as integer,w as integer,h as integer) as Integer",
     0},
    {Proc(&SetFract_Enable), nullptr, "SetFract_Enable(onoff as integer) as Integer", 0},
    {Proc(&Get_Ports), nullptr, "Get_Ports() as String", 0},
    {Proc(&Delay_It), nullptr, "Delay_It(tim as integer) as Integer", 0},
    {Proc(&Print_Port), nullptr, "Print_Port(TextOut as String) as Integer", 0},
    {Proc(&Print_USB), nullptr, "Print_USB(TextOut as String,len as integer) as Integer", 0},
    {Proc(&PCXEncode), nullptr, "PCXEncode(TextOut as String,len as integer) as String", 0},
    BARCODE_METHOD(EAN13),
    BARCODE_METHOD(EAN8),
    BARCODE_METHOD(ITF),
    BARCODE_METHOD(Code39),
    BARCODE_METHOD(Code128),
    BARCODE_METHOD(ISBN),
    BARCODE_METHOD(Code93),
    BARCODE_METHOD(RoyalMail),
    BARCODE_METHOD(Postnet),
    BARCODE_METHOD(KIX),
    BARCODE_METHOD(UPCa),
    BARCODE_METHOD(DYNIXCodabar),
    BARCODE_METHOD(ISSN),
    BARCODE_METHOD(ISMN),
    BARCODE_METHOD(Codabar),
    BARCODE_METHOD(Plessey),
    BARCODE_METHOD(ITFNoCheck),
    BARCODE_METHOD(EAN128),
    {Proc(&EAN128Encode), nullptr, "EAN128Encode(TextOut as String) as String", 0},
    {Proc(&Open_Drawer), nullptr, "Open_Drawer (TextOut as String) as String", 0},
    {Proc(&Get_Printers), nullptr, "Get_Printers() as String", 0},
    BARCODE_METHOD(Code128A),
    BARCODE_METHOD(Code128B),
    {nullptr, nullptr, nullptr, 0},
};

constexpr size_t kMethodCount = sizeof pluginMethodArray / sizeof pluginMethodArray[0] - 1;
static_assert(kMethodCount == 32);

void PluginEntry(void) {
  auto registerClassExtension =
      reinterpret_cast<VuskRegisterClassExtensionProc>(gResolver(kVuskEntryRegisterClassExtension));
  auto registerMethod =
      reinterpret_cast<VuskRegisterMethodProc>(gResolver(kVuskEntryRegisterMethod));
  auto registerControl =
      reinterpret_cast<VuskRegisterControlProc>(gResolver(kVuskEntryRegisterControl));
  if (registerClassExtension != nullptr) registerClassExtension(&memBlkClass);
  if (registerMethod != nullptr) {
    for (size_t i = 0; i < kMethodCount; ++i) registerMethod(&pluginMethodArray[i]);
  }
  if (registerControl != nullptr) registerControl(&boxControl);
}

}  // namespace

PLUGIN_EXPORT void VuskPluginMain(VuskResolver resolver) {
  if (resolver == nullptr) return;
  gResolver = resolver;
  if (auto announce = reinterpret_cast<VuskRegisterPluginVersionProc>(
          resolver(kVuskEntryRegisterPluginVersion))) {
    announce(VUSK_PLUGIN_VERSION);
  }
  PluginEntry();
}
