// Loads barcodeplugin once per test program and calls its methods.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/plugin_host.h"

namespace plugintest {

using runtime::RuntimeString;
using runtime::Value;

// Gives the test suites their access to the plug-in: it is loaded before a suite's first test,
// then called by name with arguments wrapped as Values. Int and Bytes unwrap a result and throw
// when it holds another type.
inline void LoadBarcodePlugin() {
  std::string error;
  ASSERT_TRUE(runtime::LoadPlugin(BARCODEPLUGIN_PATH, &error)) << error;
}

class PluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadBarcodePlugin(); }
};

// Calls a registered global method by its name.
inline Value Call(const std::string& name, std::vector<Value> args) {
  // Failures are thrown because gtest's ASSERT macros need a function that returns void, and this
  // one returns a Value.
  auto method = runtime::FindMethodByName(name);
  if (!method) throw std::runtime_error("not registered: " + name);
  std::string error;
  auto result = method->Call(args, &error);
  if (!result) throw std::runtime_error(error);
  return *result;
}

inline int32_t Int(const Value& v) {
  return std::get<int32_t>(v);
}
inline std::string Bytes(const Value& v) {
  return std::get<RuntimeString>(v).str();
}
inline Value Str(const std::string& bytes) {
  return RuntimeString::FromBytes(bytes);
}
inline Value Obj(runtime::RuntimeObject* o) {
  return o;
}

}  // namespace plugintest
