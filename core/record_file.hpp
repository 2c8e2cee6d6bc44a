// Text files written record by record through one large buffer, flushed in big chunks.
// Every failure to open, write or close throws FatalError naming the file; the directories a
// name points into are never created.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/format.hpp"

namespace orvelle {

enum class OpenMode {
  rewrite,          // created when missing, otherwise emptied: the file holds only what is written
  keep,             // created when missing, otherwise its contents stay and records go at the end
  append_existing,  // must exist; records go at its end
};

class OutputFile {
 public:
  static constexpr size_t kBufferSize = size_t{1} << 20;

  // Opens `name`; fatal when it cannot be opened in `mode`.
  explicit OutputFile(std::string name, OpenMode mode = OpenMode::rewrite);
  // A file still open is flushed and closed without reporting errors (reached when unwinding;
  // the normal path calls close()).
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& name() const { return name_; }

  // Appends one free-format record: the numbers separated by single blanks, then a line break.
  template <class... Numbers>
    requires((std::integral<Numbers> || std::same_as<Numbers, float>) && ...)
  void record(Numbers... numbers) {
    constexpr size_t room = sizeof...(Numbers) * (kMaxItemChars + 1) + 1;
    char* const start = claim(room).data();
    char* cursor = start;
    ((cursor = put_item(cursor, numbers, start)), ...);
    *cursor++ = '\n';
    used_ -= room - static_cast<size_t>(cursor - start);
  }

  // Appends text as it is (line breaks included).
  void write_text(std::string_view text);

  // Room for the next `count` bytes of the file (count <= kBufferSize), to be filled in full by
  // the caller before any other call. Amortised O(1) per byte.
  std::span<char> claim(size_t count) {
    if (kBufferSize - used_ < count) flush();
    const std::span<char> room(buffer_.get() + used_, count);
    used_ += count;
    return room;
  }

  // Writes what is buffered and closes the file; fatal on any write or close error. Later calls
  // do nothing.
  void close();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  static char* put_item(char* cursor, float value, const char* start) {
    if (cursor != start) *cursor++ = ' ';
    return cursor + format_float(value, {cursor, kMaxItemChars});
  }
  static char* put_item(char* cursor, std::integral auto value, const char* start) {
    if (cursor != start) *cursor++ = ' ';
    return std::to_chars(cursor, cursor + kMaxItemChars, value).ptr;
  }

  void flush();
  std::string shown_name() const;
  [[noreturn]] void fail(std::string_view what) const;

  std::string name_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

}  // namespace orvelle
