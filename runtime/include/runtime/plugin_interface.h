// The plug-in interface of the host runtime.
//
// A plug-in library includes this header and nothing else of the runtime. It exports one
// function, VuskPluginMain, which the runtime calls once after loading the library with a
// resolver: a function that answers the address of a runtime entry by its name (one of the
// kVuskEntry* names below), or null when the runtime has no such entry. Through those entries
// the plug-in announces its interface version and registers global methods, class extensions
// and controls; later its registered functions are called with the arguments that their
// declaration text lists:
//   Integer           int32_t
//   String            VuskString (may be null, which reads as "")
//   Graphics          VuskObject (the runtime's graphics object)
//   Boolean           bool
//   Color             uint32_t, 0x00RRGGBB
// A method of a class extension or of a control gets the instance as a first VuskObject
// argument. A String result is a string made by the kVuskEntryBuildString entry; the runtime
// takes it over.
#pragma once

#include <cstdint>

extern "C" {

// The interface version that this header describes.
#define VUSK_PLUGIN_VERSION 9

// Any function, as stored in the definition records; cast to its real type before a call.
typedef void (*VuskProc)(void);

typedef void* (*VuskResolver)(const char* entryName);

// The exported entry point of a plug-in library, looked up by this name.
#define VUSK_PLUGIN_MAIN_NAME "VuskPluginMain"
typedef void (*VuskPluginMainProc)(VuskResolver resolver);

// ---- Runtime strings --------------------------------------------------------------------

enum : uint32_t {
  kVuskEncodingUnknown = 0,
  kVuskEncodingASCII = 1,
  kVuskEncodingUTF8 = 2,
  kVuskEncodingMacRoman = 3,
};

// A runtime string: `length` bytes at `bytes`, followed by a NUL that is not counted. The
// reference count belongs to the runtime; a plug-in only reads the record, and fills the
// bytes of a string that it has just built.
struct VuskStringRecord {
  int32_t refCount;
  uint32_t encoding;
  int32_t length;
  char* bytes;
};
typedef VuskStringRecord* VuskString;

// Any other runtime object (memory block, graphics object, control instance).
struct VuskObjectRecord;
typedef VuskObjectRecord* VuskObject;

// ---- Definition records -------------------------------------------------------------------

struct VuskMethodDefinition {
  VuskProc function;
  VuskProc setter;  // unused for methods, 0
  const char* declaration;
  uint32_t flags;
};

struct VuskClassExtensionDefinition {
  uint32_t version;
  const char* className;  // the runtime class that gains the methods, e.g. "MemoryBlock"
  const VuskMethodDefinition* methods;
  uint32_t methodCount;
};

// A property of a control. With no getter and setter the runtime reads and writes the field
// at offset `param` of the instance record, by `type`: "Integer" int32_t, "Color" uint32_t,
// "String" VuskString (the record keeps one reference).
struct VuskPropertyDefinition {
  const char* group;
  const char* name;
  const char* type;
  uint32_t flags;
  VuskProc getter;
  VuskProc setter;
  uint32_t param;
};

// An event of a control, by its declaration, e.g. "MouseUp(X As Integer,Y As Integer)". The
// handler that a program attaches is called with the control first, then the arguments.
struct VuskEventDefinition {
  const char* declaration;
};

// The callbacks of a control; an empty slot is null.
struct VuskControlBehaviour {
  void (*constructor)(VuskObject control);
  void (*destructor)(VuskObject control);
  void (*redraw)(VuskObject control);
  bool (*mouseDown)(VuskObject control, int32_t x, int32_t y, int32_t modifiers);
  void (*mouseDrag)(VuskObject control, int32_t x, int32_t y);
  void (*mouseUp)(VuskObject control, int32_t x, int32_t y);
  void (*gainedFocus)(VuskObject control);
  void (*lostFocus)(VuskObject control);
  void (*mouseEnter)(VuskObject control);
  void (*mouseExit)(VuskObject control);
};

struct VuskControlDefinition {
  uint32_t version;
  const char* name;
  uint32_t dataSize;    // bytes of the instance record
  uint32_t dataOffset;  // written by the runtime: the record lies at control + dataOffset
  uint32_t flags;
  int32_t toolbarPicture;
  int32_t toolbarDownPicture;
  int32_t defaultWidth;
  int32_t defaultHeight;
  const VuskPropertyDefinition* properties;
  uint32_t propertyCount;
  const VuskMethodDefinition* methods;
  uint32_t methodCount;
  const VuskEventDefinition* events;
  uint32_t eventCount;
  const VuskControlBehaviour* behaviour;
};

// ---- Drawing ------------------------------------------------------------------------------

struct VuskRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// 16 bits per component.
struct VuskRGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

// 8 rows of 8 pixels, most significant bit leftmost.
struct VuskPattern {
  uint8_t rows[8];
};

enum : int32_t {
  kVuskPenCopy = 0,
  kVuskPenXor = 2,
};

// Colour constants for kVuskEntryPortForeColor.
enum : int32_t {
  kVuskBlackColor = 33,
  kVuskWhiteColor = 30,
  kVuskRedColor = 205,
  kVuskGreenColor = 341,
  kVuskBlueColor = 409,
  kVuskCyanColor = 273,
  kVuskMagentaColor = 137,
  kVuskYellowColor = 69,
};

// Text faces, combined by or.
enum : int32_t {
  kVuskFacePlain = 0,
  kVuskFaceBold = 1,
  kVuskFaceItalic = 2,
  kVuskFaceUnderline = 4,
};

// ---- Runtime entries, by name, with the type of their address ----------------------------

#define kVuskEntryRegisterPluginVersion "RegisterPluginVersion"
typedef void (*VuskRegisterPluginVersionProc)(int32_t version);

// Registration answers 0 when accepted, another value when refused.
#define kVuskEntryRegisterMethod "PluginRegisterMethod"
typedef int32_t (*VuskRegisterMethodProc)(const VuskMethodDefinition* method);

#define kVuskEntryRegisterClassExtension "PluginRegisterClassExtension"
typedef int32_t (*VuskRegisterClassExtensionProc)(const VuskClassExtensionDefinition* ext);

#define kVuskEntryRegisterControl "PluginRegisterControl"
typedef int32_t (*VuskRegisterControlProc)(VuskControlDefinition* control);

// A new string of exactly `length` bytes, copied from `bytes` or all 0 when `bytes` is null;
// the caller may then fill its bytes. Its one reference goes to whoever the string is handed.
#define kVuskEntryBuildString "RuntimeBuildString"
typedef VuskString (*VuskBuildStringProc)(const char* bytes, int32_t length);

// Byte count of a memory block (0 when the runtime does not know it) and its first byte.
#define kVuskEntryMemoryBlockGetSize "memoryBlockGetSize"
typedef int32_t (*VuskMemoryBlockGetSizeProc)(VuskObject block);
#define kVuskEntryMemoryBlockGetPtr "memoryBlockGetPtr"
typedef void* (*VuskMemoryBlockGetPtrProc)(VuskObject block);

#define kVuskEntryGetControlBounds "GetControlBounds"
typedef void (*VuskGetControlBoundsProc)(VuskObject control, VuskRect* bounds);

// The handler attached to one of the control's events, or null.
#define kVuskEntryGetEventInstance "GetEventInstance"
typedef VuskProc (*VuskGetEventInstanceProc)(VuskObject control, const VuskEventDefinition* event);

// Asks for the control to be redrawn later through its redraw callback.
#define kVuskEntryInvalidateControl "RuntimeInvalidateControl"
typedef void (*VuskInvalidateControlProc)(VuskObject control);

#define kVuskEntryControlEnabled "RuntimeControlEnabled"
typedef bool (*VuskControlEnabledProc)(VuskObject control);

// A line on a graphics object with its current pen.
#define kVuskEntryGraphicsDrawLine "RuntimeGraphicsDrawLine"
typedef void (*VuskGraphicsDrawLineProc)(VuskObject graphics, int32_t x1, int32_t y1, int32_t x2,
                                         int32_t y2);

// Waits `ticks` ticks of 1/60 second; answers the tick count at the end.
#define kVuskEntryTickDelay "TickDelay"
typedef uint32_t (*VuskTickDelayProc)(uint32_t ticks);

// Fractional glyph widths for the text drawn afterwards (0 off, anything else on).
#define kVuskEntrySetFractEnable "SetFractEnable"
typedef void (*VuskSetFractEnableProc)(uint8_t on);

// Drawing in the runtime's current graphics port. Coordinates are in the port; rectangles
// include left/top and exclude right/bottom; the pen hangs below and right of its position.
#define kVuskEntryPortPenNormal "PortPenNormal"
typedef void (*VuskPortPenNormalProc)(void);
#define kVuskEntryPortPenMode "PortPenMode"
typedef void (*VuskPortPenModeProc)(int32_t mode);
#define kVuskEntryPortPenPattern "PortPenPattern"
typedef void (*VuskPortPenPatternProc)(const VuskPattern* pattern);
#define kVuskEntryPortPenSize "PortPenSize"
typedef void (*VuskPortPenSizeProc)(int32_t width, int32_t height);
#define kVuskEntryPortForeColor "PortForeColor"
typedef void (*VuskPortForeColorProc)(int32_t colorConstant);
#define kVuskEntryPortRGBForeColor "PortRGBForeColor"
typedef void (*VuskPortRGBForeColorProc)(const VuskRGBColor* color);
#define kVuskEntryPortGetForeColor "PortGetForeColor"
typedef void (*VuskPortGetForeColorProc)(VuskRGBColor* color);
#define kVuskEntryPortMoveTo "PortMoveTo"
typedef void (*VuskPortMoveToProc)(int32_t x, int32_t y);
#define kVuskEntryPortLineTo "PortLineTo"
typedef void (*VuskPortLineToProc)(int32_t x, int32_t y);
#define kVuskEntryPortFrameRect "PortFrameRect"
typedef void (*VuskPortFrameRectProc)(const VuskRect* rect);
#define kVuskEntryPortFrameRoundRect "PortFrameRoundRect"
typedef void (*VuskPortFrameRoundRectProc)(const VuskRect* rect, int32_t ovalWidth,
                                           int32_t ovalHeight);
#define kVuskEntryPortPaintRoundRect "PortPaintRoundRect"
typedef void (*VuskPortPaintRoundRectProc)(const VuskRect* rect, int32_t ovalWidth,
                                           int32_t ovalHeight);
#define kVuskEntryPortClipRect "PortClipRect"
typedef void (*VuskPortClipRectProc)(const VuskRect* rect);
#define kVuskEntryPortGetFontNumber "PortGetFontNumber"
typedef int32_t (*VuskPortGetFontNumberProc)(const char* fontName);
#define kVuskEntryPortTextFont "PortTextFont"
typedef void (*VuskPortTextFontProc)(int32_t fontNumber);
#define kVuskEntryPortTextSize "PortTextSize"
typedef void (*VuskPortTextSizeProc)(int32_t size);
#define kVuskEntryPortTextFace "PortTextFace"
typedef void (*VuskPortTextFaceProc)(int32_t face);
#define kVuskEntryPortTextWidth "PortTextWidth"
typedef int32_t (*VuskPortTextWidthProc)(const char* text, int32_t first, int32_t count);
// Draws at the pen position and moves the pen past the text.
#define kVuskEntryPortDrawText "PortDrawText"
typedef void (*VuskPortDrawTextProc)(const char* text, int32_t first, int32_t count);

}  // extern "C"
