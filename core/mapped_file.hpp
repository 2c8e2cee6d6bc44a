// A file mapped read-only into memory, unmapped when the last owner lets it go. Every process
// that maps the same file shares its pages.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace orvelle {

class MappedFile {
 public:
  // Maps the whole of `path`. std::system_error (naming the file) when it cannot be opened or
  // mapped; an empty file maps to no bytes.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::byte> bytes() const { return {data_, size_}; }

 private:
  const std::byte* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace orvelle
