// Storage for arrays whose elements their writers fill: growing one zero-fills nothing, and an
// array of kOwnPagesBytes or more gets pages of its own, advised as huge pages where the system
// has them (transparent huge pages on Linux), which makes first touching its pages and
// releasing them cost about a third less for the graph's large arrays. Smaller arrays come
// from the heap.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace orvelle {

inline constexpr size_t kOwnPagesBytes = size_t{4} << 20;

// Fresh pages for `bytes` bytes, of kOwnPagesBytes or more; std::bad_alloc when the system has
// none. Cost O(1): the pages are made when first touched.
void* obtain_pages(size_t bytes);
// Gives back the pages obtain_pages(bytes) gave.
void release_pages(void* start, size_t bytes) noexcept;
// An allocator that leaves trivial elements as it finds them: a vector of it grows without
// zeroing what the next writes fill anyway (in the threads that write them).
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    if (count * sizeof(T) < kOwnPagesBytes) return std::allocator<T>::allocate(count);
    return static_cast<T*>(obtain_pages(count * sizeof(T)));
  }
  void deallocate(T* start, size_t count) noexcept {
    if (count * sizeof(T) < kOwnPagesBytes) {
      std::allocator<T>::deallocate(start, count);
    } else {
      release_pages(start, count * sizeof(T));
    }
  }

  template <class U>
  void construct(U*) noexcept {
    static_assert(std::is_trivially_default_constructible_v<U>);
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    std::construct_at(place, std::forward<Args>(args)...);
  }
};

}  // namespace orvelle
