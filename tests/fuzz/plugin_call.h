// Loads barcodeplugin through the host runtime's loader, as the setup utility does, and calls
// its registered methods by name, for the fuzz targets of the plug-in.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/plugin_host.h"

namespace fuzzplugin {

using runtime::RuntimeString;
using runtime::Value;

// The registered method of this name; the plug-in is loaded at the first call. Ends the
// process when the plug-in or the method is missing: nothing can be fuzzed then.
inline runtime::Method Bind(const std::string& name) {
  static const bool loaded = [] {
    std::string error;
    if (!runtime::LoadPlugin(BARCODEPLUGIN_PATH, &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      exit(1);
    }
    return true;
  }();
  (void)loaded;
  auto method = runtime::FindMethodByName(name);
  if (!method) {
    fprintf(stderr, "barcodeplugin registers no method %s\n", name.c_str());
    exit(1);
  }
  return *method;
}

// Calls the method; a call the runtime refuses is a fault of the harness or the registration.
inline Value Call(const runtime::Method& method, std::vector<Value> args) {
  std::string error;
  auto result = method.Call(args, &error);
  if (!result) {
    fprintf(stderr, "%s: %s\n", method.text().c_str(), error.c_str());
    abort();
  }
  return *result;
}

inline Value Str(std::string_view bytes) {
  return RuntimeString::FromBytes(bytes);
}

inline std::string Bytes(const Value& v) {
  return std::get<RuntimeString>(v).str();
}

}  // namespace fuzzplugin
