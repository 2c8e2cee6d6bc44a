// The pages of many arrays that one build fills and lets go together: an array is taken in
// O(1) from blocks of fresh pages (huge pages where the system has them, for the large blocks),
// its elements left for its writer to fill, and every page goes back at once when the arena
// ends. The heap would give each array pages of its own, touched page by page, and give them
// back one array at a time, each return stopping every thread of the process to forget them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <mutex>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace orvelle {

class PageArena {
 public:
  PageArena() = default;
  PageArena(const PageArena&) = delete;
  PageArena& operator=(const PageArena&) = delete;
  ~PageArena();

  // Room for `count` elements, left as the pages hold them; std::bad_alloc when the system has
  // no more. Safe to call from several threads at once.
  template <class T>
  std::span<T> take(size_t count) {
    static_assert(std::is_trivially_default_constructible_v<T> &&
                  std::is_trivially_destructible_v<T>);
    if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    if (count == 0) return {};
    return {static_cast<T*>(take_bytes(count * sizeof(T), alignof(T))), count};
  }

  // A copy of `values` in the arena.
  template <class T>
  std::span<T> copy_of(std::span<const T> values) {
    const std::span<T> copy = take<T>(values.size());
    std::copy(values.begin(), values.end(), copy.begin());
    return copy;
  }

 private:
  struct Block {
    std::byte* start = nullptr;
    size_t bytes = 0;
  };
  void* take_bytes(size_t bytes, size_t alignment);
  Block new_block(size_t at_least);

  std::mutex mutex_;
  std::vector<Block> blocks_;
  std::byte* next_ = nullptr;  // the free room of the last block, up to end_
  std::byte* end_ = nullptr;
};

}  // namespace orvelle
