// Text files written record by record through one large buffer, flushed in big chunks.
// Every failure to open, write or close throws FatalError naming the file; the directories a
// name points into are never created.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/file_descriptor.hpp"
#include "core/format.hpp"

namespace orvelle {

enum class OpenMode {
  rewrite,  // created when missing, otherwise emptied; what is written goes into the file itself
  replace,  // written under a temporary name beside it and renamed over it by close(): the
            // file is always either the old whole one or the new whole one
  keep,     // created when missing, otherwise its contents stay and records go at the end
  replace_with_records,  // as replace, and a file given up (unwinding) replaces the old one with
                         // the records written so far, unless a write to it failed: a process
                         // killed meanwhile leaves the old whole file, never a torn record
};

// The numbers a free-format record holds.
template <class Number>
concept RecordNumber = std::integral<Number> || std::same_as<Number, float>;

// Room that one free-format record of these numbers needs at the most.
template <RecordNumber... Numbers>
inline constexpr size_t kRecordRoom = sizeof...(Numbers) * (kMaxItemChars + 1) + 1;

namespace detail {

inline char* put_item(char* cursor, float value, const char* start) {
  if (cursor != start) *cursor++ = ' ';
  return cursor + format_float(value, {cursor, kMaxItemChars});
}
inline char* put_item(char* cursor, std::integral auto value, const char* start) {
  if (cursor != start) *cursor++ = ' ';
  return std::to_chars(cursor, cursor + kMaxItemChars, value).ptr;
}

}  // namespace detail

// Writes one free-format record at `out`: the numbers separated by single blanks, then a line
// break. Returns the end of the record; `out` needs kRecordRoom<Numbers...> characters.
template <RecordNumber... Numbers>
char* put_record(char* out, Numbers... numbers) {
  char* cursor = out;
  ((cursor = detail::put_item(cursor, numbers, out)), ...);
  *cursor++ = '\n';
  return cursor;
}

class OutputFile {
 public:
  static constexpr size_t kBufferSize = size_t{1} << 20;

  // Opens `name`; fatal when it cannot be opened in `mode`.
  explicit OutputFile(std::string name, OpenMode mode = OpenMode::rewrite);
  // A file still open is given up without reporting errors (reached when unwinding; the normal
  // path calls close()): a rewritten or kept file receives what is buffered, a replacement is
  // discarded and the old file stays as it was, a replacement with records is closed as by
  // close() when nothing failed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& name() const { return name_; }

  // Appends one free-format record (put_record).
  template <RecordNumber... Numbers>
  void record(Numbers... numbers) {
    constexpr size_t room = kRecordRoom<Numbers...>;
    char* const start = claim(room).data();
    used_ -= room - static_cast<size_t>(put_record(start, numbers...) - start);
  }

  // Appends text as it is (line breaks included).
  void write_text(std::string_view text);

  // Room for the next `count` bytes of the file (count <= kBufferSize), to be filled in full by
  // the caller before any other call. Amortised O(1) per byte. The buffer goes out only
  // between claims, so the file always ends after a whole record.
  std::span<char> claim(size_t count) {
    if (kBufferSize - used_ < count) flush();
    const std::span<char> room(buffer_.get() + used_, count);
    used_ += count;
    return room;
  }

  // Writes what is buffered into the file now: a process killed afterwards leaves it there.
  // Fatal on a write error.
  void flush();

  // Writes what is buffered and closes the file (renaming a replacement over the old file, which
  // is then let go); fatal on any write, close or rename error. Later calls do nothing.
  void close();

 private:
  std::string shown_name() const;
  [[noreturn]] void fail(std::string_view what) const;

  std::string name_;
  std::string temporary_;  // the replacement's name until close() renames it; empty otherwise
  FileDescriptor file_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  bool publish_when_given_up_ = false;  // replace_with_records, until a write fails
};

// A file that replaces the old one whole, written in pieces at known offsets by any threads at
// once: the pieces go into a temporary file beside it, as a replacement OutputFile's do, and
// publish() renames that over the old file once it is closed. Every failure throws FatalError
// naming the file, with OutputFile's words.
class PieceFile {
 public:
  // Fatal when the temporary file cannot be opened.
  explicit PieceFile(std::string name);
  // A temporary file that was not published is removed.
  ~PieceFile();
  PieceFile(const PieceFile&) = delete;
  PieceFile& operator=(const PieceFile&) = delete;

  const std::string& name() const { return name_; }

  // Writes `bytes` at `offset` of the file; pieces may be written at once from several threads.
  void write_at(size_t offset, std::string_view bytes) const;
  // Makes the file `size` bytes long, zero bytes where nothing was written.
  void set_size(size_t size) const;
  // Closes the temporary file, once every piece is written, having started its writing to the
  // disk: ext4 does that at the rename for a file that replaces another, and the rename would
  // wait for the disk.
  void close();
  // Renames the closed temporary file over the old file. The old file lives on, unnamed, until
  // the returned descriptor of it is closed, so that the caller chooses the thread that lets its
  // storage go (an invalid descriptor when there was no old file).
  FileDescriptor publish();

 private:
  std::string name_;
  std::string temporary_;  // until published
  FileDescriptor file_;
};

// Closes `file` on a thread of its own, which nobody waits for. Closing the last descriptor of a
// replaced file lets its storage go, which takes a while for a large file and waits until the
// disk has written what the file system sent it at the rename; nothing of a run depends on that.
// When no thread can be started, closes it at once.
void let_go(FileDescriptor file);

// Removes from `directory` the temporary files of replacements (OutputFile, PieceFile) whose
// process no longer exists, as a killed process leaves them: ".NAME.PID-K.tmp" where no process
// has the number PID (in this process's PID namespace). A temporary file of a process that
// exists, this one or any other, stays, and so does every other file; a directory that cannot
// be read, or a file that cannot be removed, is passed over. Cost O(entries of the directory).
void remove_stale_temporaries(const std::string& directory);

// Appends `line` to the existing file `name` with one write to a file opened for appending, so
// lines that several processes append at once never mix. A write that does not take the whole
// line is undone (the file is cut back to where the line began) and is fatal, as is a missing
// file: the file never holds a torn line.
void append_whole_line(const std::string& name, std::string_view line);

}  // namespace orvelle
