#include "core/page_arena.hpp"

#include <algorithm>
#include <cstdint>

#include "core/uninitialized.hpp"

namespace orvelle {
namespace {

// The first block; each next one is twice the last, up to kLargestBlockBytes, so that a small
// build touches a few small blocks of the heap and a large one takes few large blocks of pages.
constexpr size_t kFirstBlockBytes = size_t{1} << 20;
constexpr size_t kLargestBlockBytes = size_t{64} << 20;

}  // namespace

PageArena::~PageArena() {
  for (const Block& block : blocks_) {
    if (block.bytes < kOwnPagesBytes) {
      ::operator delete(block.start);
    } else {
      release_pages(block.start, block.bytes);
    }
  }
}

PageArena::Block PageArena::new_block(size_t at_least) {
  const size_t growing =
      blocks_.empty() ? kFirstBlockBytes : std::min(2 * blocks_.back().bytes, kLargestBlockBytes);
  Block block{nullptr, std::max(growing, at_least)};
  block.start = static_cast<std::byte*>(block.bytes < kOwnPagesBytes ? ::operator new(block.bytes)
                                                                     : obtain_pages(block.bytes));
  return block;
}

void* PageArena::take_bytes(size_t bytes, size_t alignment) {
  const std::lock_guard lock(mutex_);
  auto aligned = [&] {
    const auto at = reinterpret_cast<uintptr_t>(next_);
    return reinterpret_cast<std::byte*>((at + alignment - 1) / alignment * alignment);
  };
  if (next_ == nullptr || aligned() > end_ || static_cast<size_t>(end_ - aligned()) < bytes) {
    blocks_.reserve(blocks_.size() + 1);
    const Block block = new_block(bytes + alignment);
    blocks_.push_back(block);
    next_ = block.start;
    end_ = block.start + block.bytes;
  }
  std::byte* const start = aligned();
  next_ = start + bytes;
  return start;
}

}  // namespace orvelle
