// The base of the runtime's objects that plug-ins see as VuskObject.
#pragma once

#include "runtime/plugin_interface.h"

namespace runtime {

class RuntimeObject {
 public:
  enum class Kind { MemoryBlock, Graphics, Control };

  explicit RuntimeObject(Kind kind) : kind_(kind) {}
  RuntimeObject(const RuntimeObject&) = delete;
  RuntimeObject& operator=(const RuntimeObject&) = delete;
  virtual ~RuntimeObject() = default;

  Kind kind() const { return kind_; }
  VuskObject handle() { return reinterpret_cast<VuskObject>(this); }
  static RuntimeObject* FromHandle(VuskObject handle) {
    return reinterpret_cast<RuntimeObject*>(handle);
  }

 private:
  Kind kind_;
};

}  // namespace runtime
