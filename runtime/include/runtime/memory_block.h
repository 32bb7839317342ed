// The runtime class MemoryBlock: a block of bytes that programs and plug-ins share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/runtime_object.h"

namespace runtime {

class MemoryBlock final : public RuntimeObject {
 public:
  // A zeroed block of `size` bytes (0 or more). Where the platform allows it, the bytes lie in
  // the low 2 GB of the address space, so that their address fits a 32-bit Integer.
  explicit MemoryBlock(int32_t size);
  // A block over bytes that someone else owns and whose size the runtime does not know: its
  // size reads 0.
  static std::unique_ptr<MemoryBlock> Unsized(void* data);
  ~MemoryBlock() override;

  int32_t size() const { return size_; }
  unsigned char* data() const { return data_; }

 private:
  MemoryBlock() : RuntimeObject(Kind::MemoryBlock) {}
  int32_t size_ = 0;
  unsigned char* data_ = nullptr;
  size_t mapped_ = 0;  // bytes mapped for the block, 0 when allocated otherwise or not owned
  bool owned_ = false;
};

}  // namespace runtime
