// The part of the browser plug-in interface (NPAPI) that upslabelplugin uses, declared here
// with the values the plug-in needs. The tables keep the browser's field order, so entries
// that the plug-in never calls are kept as untyped slots.
#pragma once

#include <cstdint>

#include "textlayout.h"

extern "C" {

using NPError = int16_t;
using NPBool = unsigned char;
using NPReason = int16_t;
using NPMIMEType = char*;

enum : NPError {
  NPERR_NO_ERROR = 0,
  NPERR_GENERIC_ERROR = 1,
  NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
};

// Stream types a plug-in can ask for in NPP_NewStream.
enum : uint16_t {
  NP_ASFILEONLY = 4,
};

// Variables the plug-in asks the browser about.
enum NPNVariable : int32_t {
  NPNVsupportsCoreGraphicsBool = 2001,
  NPNVsupportsCocoaBool = 3001,
};

// Variables the plug-in sets in the browser, or the browser asks the plug-in about.
enum NPPVariable : int32_t {
  NPPVpluginDrawingModel = 1000,
  NPPVpluginEventModel = 1001,
};

enum NPDrawingModel : int32_t {
  NPDrawingModelCoreGraphics = 1,
};

enum NPEventModel : int32_t {
  NPEventModelCocoa = 1,
};

// One plug-in instance as the browser knows it: the plug-in's private data and the browser's.
struct NPP_t {
  void* pdata;
  void* ndata;
};
using NPP = NPP_t*;

struct NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
};

enum NPWindowType : int32_t {
  NPWindowTypeWindow = 1,
  NPWindowTypeDrawable = 2,
};

struct NPWindow {
  void* window;
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  NPWindowType type;
};

struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
};

struct NPSavedData {
  int32_t len;
  void* buf;
};

struct NPPrint;  // never looked into

// Cocoa event model.
enum NPCocoaEventType : int32_t {
  NPCocoaEventDrawRect = 1,
  NPCocoaEventMouseDown,
  NPCocoaEventMouseUp,
  NPCocoaEventMouseMoved,
  NPCocoaEventMouseEntered,
  NPCocoaEventMouseExited,
  NPCocoaEventMouseDragged,
  NPCocoaEventKeyDown,
  NPCocoaEventKeyUp,
  NPCocoaEventFlagsChanged,
  NPCocoaEventFocusChanged,
  NPCocoaEventWindowFocusChanged,
  NPCocoaEventScrollWheel,
  NPCocoaEventTextInput,
};

struct NPNSString;

struct NPCocoaEvent {
  NPCocoaEventType type;
  uint32_t version;
  union {
    struct {
      uint32_t modifierFlags;
      double pluginX;
      double pluginY;
      int32_t buttonNumber;
      int32_t clickCount;
      double deltaX;
      double deltaY;
      double deltaZ;
    } mouse;
    struct {
      uint32_t modifierFlags;
      NPNSString* characters;
      NPNSString* charactersIgnoringModifiers;
      NPBool isARepeat;
      uint16_t keyCode;
    } key;
    struct {
      // The graphics context to draw into, counting y downward from the area's top edge.
      textdraw::CGContextRef context;
      double x;
      double y;
      double width;
      double height;
    } draw;
    struct {
      NPBool hasFocus;
    } focus;
    struct {
      NPNSString* text;
    } text;
  } data;
};

// Entries of the plug-in's function table.
using NPP_NewProcPtr = NPError (*)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                   char* argn[], char* argv[], NPSavedData* saved);
using NPP_DestroyProcPtr = NPError (*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError (*)(NPP instance, NPWindow* window);
using NPP_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type, NPStream* stream,
                                         NPBool seekable, uint16_t* stype);
using NPP_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream, NPReason reason);
using NPP_StreamAsFileProcPtr = void (*)(NPP instance, NPStream* stream, const char* fname);
using NPP_WriteReadyProcPtr = int32_t (*)(NPP instance, NPStream* stream);
using NPP_WriteProcPtr = int32_t (*)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                     void* buffer);
using NPP_PrintProcPtr = void (*)(NPP instance, NPPrint* platformPrint);
using NPP_HandleEventProcPtr = int16_t (*)(NPP instance, void* event);
using NPP_URLNotifyProcPtr = void (*)(NPP instance, const char* url, NPReason reason,
                                      void* notifyData);
using NPP_GetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPP_SetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);

struct NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  void* javaClass;  // not an entry; left as the browser set it
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
};

// Entries of the browser's function table. The plug-in calls only getvalue and setvalue.
using NPN_GetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);
using NPN_SetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPN_UnusedProcPtr = void (*)();

struct NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;
  NPN_UnusedProcPtr geturl;
  NPN_UnusedProcPtr posturl;
  NPN_UnusedProcPtr requestread;
  NPN_UnusedProcPtr newstream;
  NPN_UnusedProcPtr write;
  NPN_UnusedProcPtr destroystream;
  NPN_UnusedProcPtr status;
  NPN_UnusedProcPtr uagent;
  NPN_UnusedProcPtr memalloc;
  NPN_UnusedProcPtr memfree;
  NPN_UnusedProcPtr memflush;
  NPN_UnusedProcPtr reloadplugins;
  NPN_UnusedProcPtr getJavaEnv;
  NPN_UnusedProcPtr getJavaPeer;
  NPN_UnusedProcPtr geturlnotify;
  NPN_UnusedProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_SetValueProcPtr setvalue;
};

// The library's exported entry points.
using NP_InitializeFunc = NPError (*)(NPNetscapeFuncs* browserFuncs);
using NP_GetEntryPointsFunc = NPError (*)(NPPluginFuncs* pluginFuncs);
using NP_ShutdownFunc = NPError (*)();

}  // extern "C"
