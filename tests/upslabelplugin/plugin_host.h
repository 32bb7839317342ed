// A small browser for the tests: loads the plug-in library, answers its questions about the
// drawing and event model, creates instances, places them, sends events and hands over files.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "npapi.h"

namespace upslabeltest {

// How the browser answers a capability query.
enum class Answer { kYes, kNo, kQueryFails };

class PluginHost {
 public:
  // Loads the library (once per test program), calls NP_Initialize and NP_GetEntryPoints.
  PluginHost();
  // Destroys the instances still alive and calls NP_Shutdown unless the test did.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // What the browser answers to NPNVsupportsCoreGraphicsBool and NPNVsupportsCocoaBool.
  Answer coreGraphics = Answer::kYes;
  Answer cocoa = Answer::kYes;
  // Every NPN_SetValue call the plug-in made: variable and value.
  std::vector<std::pair<int, intptr_t>> setValueCalls;
  // Every NPN_GetValue call the plug-in made: variable.
  std::vector<int> getValueCalls;

  const NPPluginFuncs& funcs() const { return funcs_; }
  NPError initializeResult() const { return initResult_; }
  NPError entryPointsResult() const { return entryResult_; }
  // The table as the browser set it before NP_GetEntryPoints: every byte 0xA5.
  static constexpr unsigned char kUntouched = 0xA5;

  // Creates an instance; returns its handle (kept by the host) and NPP_New's result.
  NPP newInstance(NPError* result);
  NPError destroy(NPP instance);
  NPError setWindow(NPP instance, uint32_t width, uint32_t height);
  int16_t handleEvent(NPP instance, const NPCocoaEvent* event);
  // Draws instance into a white image surface of the given size and returns it.
  int16_t draw(NPP instance, cairo_surface_t* surface);
  // Offers a stream and, when the plug-in asks for it as a file, hands over the file.
  void handOverFile(NPP instance, const char* path, uint16_t* streamType);
  NPError shutdown();

 private:
  static NPError getValue(NPP instance, NPNVariable variable, void* value);
  static NPError setValue(NPP instance, NPPVariable variable, void* value);

  NPNetscapeFuncs browser_{};
  NPPluginFuncs funcs_{};
  NPError initResult_ = -1;
  NPError entryResult_ = -1;
  NP_ShutdownFunc shutdown_ = nullptr;
  bool shutDown_ = false;
  std::vector<std::unique_ptr<NPP_t>> instances_;
  std::vector<NPP> live_;
};

// Output written to a file descriptor (1 or 2) while an object of this class lives, by this
// process and by its children.
class FdCapture {
 public:
  explicit FdCapture(int fd);
  ~FdCapture();
  // Stops capturing and returns what was written.
  std::string finish();

 private:
  int fd_;
  int saved_ = -1;
  std::string path_;
  bool done_ = false;
};

// A new empty folder under the test temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes, int mode = 0644);
std::string readFile(const std::string& path);

}  // namespace upslabeltest
