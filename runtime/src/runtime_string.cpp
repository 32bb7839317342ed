/*
 * Keeps reference-counted string records on the heap and wraps them in an owning handle. A new
 * record starts with one reference, and the release that brings the count to zero frees its bytes
 * and then the record. A null record is accepted throughout and reads as a string without bytes.
 */
#include "runtime/runtime_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace runtime {

VuskString NewStringRecord(const char* bytes, int32_t length, uint32_t encoding) {
  if (length < 0) length = 0;
  auto* record = new VuskStringRecord{};
  record->refCount = 1;
  record->encoding = encoding;
  record->length = length;
  // The extra byte holds the terminator, which `length` does not count.
  record->bytes = new char[static_cast<size_t>(length) + 1];
  if (bytes != nullptr && length > 0) {
    std::memcpy(record->bytes, bytes, static_cast<size_t>(length));
  } else {
    std::memset(record->bytes, 0, static_cast<size_t>(length));
  }
  record->bytes[length] = '\0';
  return record;
}

void RetainString(VuskString s) {
  if (s != nullptr) ++s->refCount;
}

void ReleaseString(VuskString s) {
  if (s == nullptr) return;
  if (--s->refCount > 0) return;
  delete[] s->bytes;
  delete s;
}

RuntimeString::RuntimeString(const RuntimeString& other) : record_(other.record_) {
  RetainString(record_);
}

RuntimeString::RuntimeString(RuntimeString&& other) noexcept : record_(other.record_) {
  other.record_ = nullptr;
}

// `other` is a copy or a moved-in value, so after the swap its destructor releases the old record.
RuntimeString& RuntimeString::operator=(RuntimeString other) noexcept {
  std::swap(record_, other.record_);
  return *this;
}

RuntimeString::~RuntimeString() {
  ReleaseString(record_);
}

RuntimeString RuntimeString::FromBytes(std::string_view bytes, uint32_t encoding) {
  return RuntimeString(NewStringRecord(bytes.data(), static_cast<int32_t>(bytes.size()), encoding));
}

// Adds no reference of its own, unlike Retain().
RuntimeString RuntimeString::Adopt(VuskString s) {
  return RuntimeString(s);
}

RuntimeString RuntimeString::Retain(VuskString s) {
  RetainString(s);
  return RuntimeString(s);
}

std::string_view RuntimeString::bytes() const {
  if (record_ == nullptr) return {};
  return {record_->bytes, static_cast<size_t>(record_->length)};
}

}  // namespace runtime
