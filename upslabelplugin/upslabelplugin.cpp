// Entry points of the browser plug-in, its instances and the negotiation of the drawing and
// event model with the browser.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "labelsettings.h"
#include "notice.h"
#include "npapi.h"
#include "printing.h"
#include "textlayout.h"

#define UPSLABEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One per plug-in instance, kept as the instance's private data.
struct PluginInstance {
  NPP npp;
  NPWindow window;  // as last passed to NPP_SetWindow; zero before
};

// The browser's function table, for the life of the loaded library.
NPNetscapeFuncs* browser = nullptr;

// The notice, shared by all instances; made by the first instance that gets through the
// negotiation and kept until NP_Shutdown.
textdraw::TextString* notice = nullptr;

// The two carriage returns leave a blank line before the address. The text must stay ASCII:
// otherwise createWithASCII returns null and no notice is drawn.
const std::string kNoticeText = std::string("UPS Support By Quorvelle\r\r") + LABEL_MAKER_URL;

// Clearing pdata lets the later entry points see that the record is gone; a second call is
// harmless because free accepts null.
void freeInstance(NPP instance) {
  std::free(instance->pdata);
  instance->pdata = nullptr;
}

// Creates the record, then settles the drawing model and the event model in turn, each by asking
// for support before setting it. A refusal of either frees the record and fails the creation.
NPError NPP_New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  // Zeroed memory gives the window a size of 0 until NPP_SetWindow is called. No constructor or
  // destructor runs on the record, so its members must stay plain data.
  auto* record = static_cast<PluginInstance*>(std::calloc(1, sizeof(PluginInstance)));
  record->npp = instance;
  instance->pdata = record;

  NPBool supportsCoreGraphics = false;
  if (browser->getvalue(instance, NPNVsupportsCoreGraphicsBool, &supportsCoreGraphics) !=
          NPERR_NO_ERROR ||
      !supportsCoreGraphics) {
    std::printf("CoreGraphics drawing model not supported, can't create a plugin instance.\n");
    std::fflush(stdout);
    freeInstance(instance);  // the browser does not destroy an instance it could not create
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
  }
  // The model number travels in the pointer argument itself, not in memory it points to.
  browser->setvalue(instance, NPPVpluginDrawingModel,
                    reinterpret_cast<void*>(static_cast<intptr_t>(NPDrawingModelCoreGraphics)));

  NPBool supportsCocoa = false;
  if (browser->getvalue(instance, NPNVsupportsCocoaBool, &supportsCocoa) != NPERR_NO_ERROR ||
      !supportsCocoa) {
    std::printf("Cocoa event model not supported, can't create a plugin instance.\n");
    std::fflush(stdout);
    freeInstance(instance);
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
  }
  browser->setvalue(instance, NPPVpluginEventModel,
                    reinterpret_cast<void*>(static_cast<intptr_t>(NPEventModelCocoa)));

  if (!notice) notice = textdraw::TextString::createWithASCII(kNoticeText).release();
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData**) {
  freeInstance(instance);
  return NPERR_NO_ERROR;
}

// Copies the structure, so drawing does not depend on the browser keeping its own one alive.
NPError NPP_SetWindow(NPP instance, NPWindow* window) {
  if (auto* record = static_cast<PluginInstance*>(instance->pdata)) record->window = *window;
  return NPERR_NO_ERROR;
}

// Asks for the stream as a finished file, whose path the browser then hands to NPP_StreamAsFile.
NPError NPP_NewStream(NPP, NPMIMEType, NPStream*, NPBool, uint16_t* stype) {
  *stype = NP_ASFILEONLY;
  return NPERR_NO_ERROR;
}

NPError NPP_DestroyStream(NPP, NPStream*, NPReason) {
  return NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP instance, NPStream*, const char* fname) {
  // The browser passes a null name when it could not save the stream to a file.
  if (!instance->pdata || !fname) return;
  // Returns only after lpr has ended, so the browser's call waits that long.
  upslabel::LoadUPSFromFile(fname);
}

int32_t NPP_WriteReady(NPP, NPStream*) {
  return 0;
}

int32_t NPP_Write(NPP, NPStream*, int32_t, int32_t, void*) {
  return 0;
}

void NPP_Print(NPP, NPPrint*) {}

// Handles draw events only and returns 0 for the others. The notice is laid out over the whole
// plug-in window, not just the rectangle to be redrawn, so its line breaks do not change with the
// event.
int16_t NPP_HandleEvent(NPP instance, void* event) {
  const auto* cocoaEvent = static_cast<const NPCocoaEvent*>(event);
  if (!cocoaEvent || cocoaEvent->type != NPCocoaEventDrawRect) return 0;
  const auto* record = static_cast<const PluginInstance*>(instance->pdata);
  textdraw::CGContextRef context = cocoaEvent->data.draw.context;
  if (notice && context && record) {
    upslabel::drawNotice(context, *notice, static_cast<double>(record->window.width),
                         static_cast<double>(record->window.height));
  }
  // A draw event counts as handled even if there was nothing to draw with.
  return 1;
}

void NPP_URLNotify(NPP, const char*, NPReason, void*) {}

NPError NPP_GetValue(NPP, NPPVariable, void*) {
  return NPERR_GENERIC_ERROR;
}

NPError NPP_SetValue(NPP, NPNVariable, void*) {
  return NPERR_GENERIC_ERROR;
}

}  // namespace

// Keeps the pointer without copying the table, so the table must outlive the instances. This has
// to run before the first NPP_New, which calls through it.
UPSLABEL_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs) {
  browser = browserFuncs;
  return NPERR_NO_ERROR;
}

// Fills in the table through which the browser reaches the functions above; they have internal
// linkage and are not exported by name.
UPSLABEL_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
  pluginFuncs->size = sizeof(NPPluginFuncs);
  pluginFuncs->version = 11;
  pluginFuncs->newp = NPP_New;
  pluginFuncs->destroy = NPP_Destroy;
  pluginFuncs->setwindow = NPP_SetWindow;
  pluginFuncs->newstream = NPP_NewStream;
  pluginFuncs->destroystream = NPP_DestroyStream;
  pluginFuncs->asfile = NPP_StreamAsFile;
  pluginFuncs->writeready = NPP_WriteReady;
  pluginFuncs->write = NPP_Write;
  pluginFuncs->print = NPP_Print;
  pluginFuncs->event = NPP_HandleEvent;
  pluginFuncs->urlnotify = NPP_URLNotify;
  pluginFuncs->getvalue = NPP_GetValue;
  pluginFuncs->setvalue = NPP_SetValue;
  return NPERR_NO_ERROR;
}

UPSLABEL_EXPORT NPError NP_Shutdown() {
  delete notice;
  // With the pointer cleared, a later NPP_New makes the notice again and a draw event in between
  // skips it.
  notice = nullptr;
  return NPERR_NO_ERROR;
}
