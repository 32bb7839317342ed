/*
 * Plays the browser for the plug-in library: it loads the library, hands it a table of browser
 * functions and calls the plug-in through the table it fills in return. Calls back from the
 * plug-in find their PluginHost through the instance's ndata, where they record queries and
 * settings for the tests. The library is loaded once per process, so successive hosts share its
 * global state. Helpers redirect a descriptor into a file and manage temporary files.
 */
#include "plugin_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace upslabeltest {

namespace {

void* library() {
  // If the lambda throws, the static stays uninitialised and the next call tries to load again.
  // The handle is never closed, so function pointers taken from it remain valid.
  static void* handle = [] {
    void* h = dlopen(UPSLABELPLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!h) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    return h;
  }();
  return handle;
}

template <typename F>
F symbol(const char* name) {
  void* s = dlsym(library(), name);
  if (!s) throw std::runtime_error(std::string("missing entry point ") + name);
  return reinterpret_cast<F>(s);
}

PluginHost* hostOf(NPP instance) {
  return static_cast<PluginHost*>(instance->ndata);
}

NPError answer(Answer a, void* value) {
  // A failed query leaves value unwritten, so the plug-in has to look at the return code.
  if (a == Answer::kQueryFails) return NPERR_GENERIC_ERROR;
  *static_cast<NPBool*>(value) = a == Answer::kYes;
  return NPERR_NO_ERROR;
}

}  // namespace

PluginHost::PluginHost() {
  std::memset(&browser_, 0, sizeof browser_);
  browser_.size = sizeof browser_;
  browser_.version = 27;
  browser_.getvalue = &PluginHost::getValue;
  browser_.setvalue = &PluginHost::setValue;
  std::memset(&funcs_, kUntouched, sizeof funcs_);
  // Looked up before NP_Initialize runs, so a missing NP_Shutdown throws while the library is
  // still uninitialised.
  shutdown_ = symbol<NP_ShutdownFunc>("NP_Shutdown");
  initResult_ = symbol<NP_InitializeFunc>("NP_Initialize")(&browser_);
  entryResult_ = symbol<NP_GetEntryPointsFunc>("NP_GetEntryPoints")(&funcs_);
}

PluginHost::~PluginHost() {
  // Iterates over a copy, because destroy() erases from live_.
  for (NPP instance : std::vector<NPP>(live_)) destroy(instance);
  shutdown();
}

NPError PluginHost::getValue(NPP instance, NPNVariable variable, void* value) {
  PluginHost* host = hostOf(instance);
  host->getValueCalls.push_back(variable);
  switch (variable) {
    case NPNVsupportsCoreGraphicsBool:
      return answer(host->coreGraphics, value);
    case NPNVsupportsCocoaBool:
      return answer(host->cocoa, value);
  }
  return NPERR_GENERIC_ERROR;
}

NPError PluginHost::setValue(NPP instance, NPPVariable variable, void* value) {
  // Stores the pointer's own bits as a number; the plug-in passes the model constant in place of
  // an address.
  hostOf(instance)->setValueCalls.emplace_back(variable, reinterpret_cast<intptr_t>(value));
  return NPERR_NO_ERROR;
}

NPP PluginHost::newInstance(NPError* result) {
  // Each NPP_t is allocated separately, so its address holds when the vector grows. Refused
  // instances stay here too, which lets tests inspect them.
  instances_.push_back(std::make_unique<NPP_t>());
  NPP instance = instances_.back().get();
  // Must be set before newp, which calls back into getValue and setValue during the negotiation.
  instance->ndata = this;
  char mime[] = "application/x-ups-label";
  *result = funcs_.newp(mime, instance, 1, 0, nullptr, nullptr, nullptr);
  // Only accepted instances are listed, so the destructor does not destroy a refused one.
  if (*result == NPERR_NO_ERROR) live_.push_back(instance);
  return instance;
}

NPError PluginHost::destroy(NPP instance) {
  std::erase(live_, instance);
  NPSavedData* saved = nullptr;
  return funcs_.destroy(instance, &saved);
}

NPError PluginHost::setWindow(NPP instance, uint32_t width, uint32_t height) {
  NPWindow window{};
  window.width = width;
  window.height = height;
  // The rectangle's order is top, left, bottom, right: an area 300 wide and 60 high gives {0, 0,
  // 60, 300}.
  window.clipRect = {0, 0, static_cast<uint16_t>(height), static_cast<uint16_t>(width)};
  window.type = NPWindowTypeDrawable;
  return funcs_.setwindow(instance, &window);
}

int16_t PluginHost::handleEvent(NPP instance, const NPCocoaEvent* event) {
  return funcs_.event(instance, const_cast<NPCocoaEvent*>(event));
}

int16_t PluginHost::draw(NPP instance, cairo_surface_t* surface) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // A source other than black, so that the drawing must set its own fill colour.
  cairo_set_source_rgb(cr, 1, 0, 0);
  NPCocoaEvent event{};
  event.type = NPCocoaEventDrawRect;
  event.data.draw.context = cr;
  event.data.draw.width = cairo_image_surface_get_width(surface);
  event.data.draw.height = cairo_image_surface_get_height(surface);
  const int16_t handled = handleEvent(instance, &event);
  // The context is released and the surface flushed before returning, since the caller reads the
  // pixels directly.
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return handled;
}

void PluginHost::handOverFile(NPP instance, const char* path, uint16_t* streamType) {
  NPStream stream{};
  stream.url = "https://example.invalid/label";
  char mime[] = "application/x-ups-label";
  *streamType = 1;  // NP_NORMAL, until the plug-in asks for another
  if (funcs_.newstream(instance, mime, &stream, false, streamType) != NPERR_NO_ERROR) return;
  // The path is handed over only if newstream asked for NP_ASFILEONLY; a refused stream has
  // already returned without destroystream.
  if (*streamType == NP_ASFILEONLY) funcs_.asfile(instance, &stream, path);
  funcs_.destroystream(instance, &stream, 0);
}

NPError PluginHost::shutdown() {
  // Makes a repeated call harmless, as when a test shuts down explicitly and the destructor
  // follows.
  if (shutDown_) return NPERR_NO_ERROR;
  shutDown_ = true;
  return shutdown_();
}

FdCapture::FdCapture(int fd) : fd_(fd) {
  char name[] = "/tmp/upslabel-capture-XXXXXX";
  const int file = mkstemp(name);
  if (file < 0) throw std::runtime_error("mkstemp failed");
  path_ = name;
  // Text buffered earlier must reach the old target; flushed later, it would land in the capture.
  std::fflush(stdout);
  std::fflush(stderr);
  // Keeps the original target open so that finish() can put it back.
  saved_ = dup(fd_);
  dup2(file, fd_);
  close(file);
}

FdCapture::~FdCapture() {
  finish();
}

std::string FdCapture::finish() {
  if (done_) return {};
  done_ = true;
  // Flushing before the descriptor is restored sends text still buffered into the capture file.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_, fd_);
  close(saved_);
  std::string text = readFile(path_);
  unlink(path_.c_str());
  return text;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/upslabel-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern afterwards holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which matters in a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& bytes, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  // The inner block has closed the file by now, so even a mode without write permission does not
  // hinder the writing.
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace upslabeltest
