#include "core/uninitialized.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace orvelle {
namespace {

// The huge page size of x86-64 and arm64 (4 KiB base pages): the pages' alignment.
constexpr size_t kHugePageBytes = size_t{2} << 20;

size_t whole_huge_pages(size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

void* obtain_pages(size_t bytes) {
  const size_t length = whole_huge_pages(bytes);
  // One huge page more than asked for, to cut an aligned start out of.
  void* const mapped = ::mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = start + length + kHugePageBytes;
  if (end > aligned + length) {
    ::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  }
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void release_pages(void* start, size_t bytes) noexcept {
  ::munmap(start, whole_huge_pages(bytes));
}

}  // namespace orvelle
