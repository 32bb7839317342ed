/*
 * Provides the storage behind a memory block, zero-filled when the block allocates it itself. It
 * comes from a low memory mapping where the platform offers one, or else from the C heap, and the
 * destructor releases it the matching way.
 */
#include "runtime/memory_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace runtime {

MemoryBlock::MemoryBlock(int32_t size) : RuntimeObject(Kind::MemoryBlock) {
  // A negative size counts as 0, and one byte is still allocated then, so the data pointer is
  // never null.
  size_ = size < 0 ? 0 : size;
  owned_ = true;
  const size_t bytes = static_cast<size_t>(size_) == 0 ? 1 : static_cast<size_t>(size_);
#ifdef MAP_32BIT
  // In the low 2 GB the address of the block fits the 32-bit Integer that a program sees.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with pages of 4096, 5000 bytes take 8192. The destructor unmaps this
  // same length.
  const size_t length = (bytes + page - 1) / page * page;
  void* p =
      mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p != MAP_FAILED) {
    data_ = static_cast<unsigned char*>(p);
    mapped_ = length;
    return;
  }
#endif
  data_ = static_cast<unsigned char*>(std::calloc(bytes, 1));
  if (data_ == nullptr) throw std::bad_alloc();
}

// Wraps the given address without copying its bytes.
std::unique_ptr<MemoryBlock> MemoryBlock::Unsized(void* data) {
  std::unique_ptr<MemoryBlock> block(new MemoryBlock());
  block->data_ = static_cast<unsigned char*>(data);
  return block;
}

MemoryBlock::~MemoryBlock() {
  if (!owned_) return;
  if (mapped_ != 0) {
    munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
}

}  // namespace runtime
