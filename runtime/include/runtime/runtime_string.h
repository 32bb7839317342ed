// Runtime strings on the host side: reference-counted byte strings with an encoding, shared
// with plug-ins as VuskString records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/plugin_interface.h"

namespace runtime {

// A new record with one reference, `length` bytes copied from `bytes` (zeros when null).
VuskString NewStringRecord(const char* bytes, int32_t length, uint32_t encoding);
void RetainString(VuskString s);
void ReleaseString(VuskString s);

// Owning handle of one reference to a runtime string; a default one is the null string, whose
// bytes read as "".
class RuntimeString {
 public:
  RuntimeString() = default;
  RuntimeString(const RuntimeString& other);
  RuntimeString(RuntimeString&& other) noexcept;
  RuntimeString& operator=(RuntimeString other) noexcept;
  ~RuntimeString();

  static RuntimeString FromBytes(std::string_view bytes, uint32_t encoding = kVuskEncodingUTF8);
  // Takes over the reference that `s` carries (a plug-in's String result).
  static RuntimeString Adopt(VuskString s);
  // Adds a reference of its own.
  static RuntimeString Retain(VuskString s);

  bool is_null() const { return record_ == nullptr; }
  VuskString get() const { return record_; }
  std::string_view bytes() const;
  std::string str() const { return std::string(bytes()); }
  uint32_t encoding() const { return record_ ? record_->encoding : kVuskEncodingUnknown; }
  int32_t ref_count() const { return record_ ? record_->refCount : 0; }

 private:
  explicit RuntimeString(VuskString s) : record_(s) {}
  VuskString record_ = nullptr;
};

}  // namespace runtime
