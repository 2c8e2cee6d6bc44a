#include "core/network_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/file_descriptor.hpp"
#include "core/page_arena.hpp"
#include "core/parallel.hpp"
#include "core/uninitialized.hpp"

namespace orvelle {
namespace {

// Yields the lines of a text file through one growing buffer, without streams.
class LineReader {
 public:
  explicit LineReader(const std::string& path)
      : path_(path), file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (!file_) {
      throw FatalError("cannot open input file " + path + ": " + std::strerror(errno));
    }
  }

  // The next line without its line break, or nullopt at the end of the file.
  std::optional<std::string_view> next() {
    while (true) {
      const char* begin = buffer_.data() + position_;
      const char* end = buffer_.data() + filled_;
      if (const void* found = std::memchr(begin, '\n', static_cast<size_t>(end - begin))) {
        const auto* newline = static_cast<const char*>(found);
        position_ = static_cast<size_t>(newline - buffer_.data()) + 1;
        ++line_number_;
        return std::string_view(begin, static_cast<size_t>(newline - begin));
      }
      if (at_end_) {
        if (position_ == filled_) return std::nullopt;
        position_ = filled_;
        ++line_number_;
        return std::string_view(begin, static_cast<size_t>(end - begin));
      }
      refill();
    }
  }

  size_t line_number() const { return line_number_; }
  const std::string& path() const { return path_; }

 private:
  void refill() {
    const size_t kept = filled_ - position_;
    std::memmove(buffer_.data(), buffer_.data() + position_, kept);
    position_ = 0;
    filled_ = kept;
    if (buffer_.size() - filled_ < kRefill) buffer_.resize(buffer_.size() * 2);
    ssize_t got = 0;
    do {
      got = ::read(file_.get(), buffer_.data() + filled_, buffer_.size() - filled_);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw FatalError("cannot read input file " + path_);
    filled_ += static_cast<size_t>(got);
    at_end_ = got == 0;
  }

  static constexpr size_t kRefill = size_t{1} << 16;
  std::string path_;
  FileDescriptor file_;
  std::string buffer_ = std::string(size_t{1} << 20, '\0');
  size_t position_ = 0;
  size_t filled_ = 0;
  size_t line_number_ = 0;
  bool at_end_ = false;
};

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '\r';
}

// Splits off the next value of a line; empty when none is left.
std::string_view next_value(std::string_view& line) {
  size_t start = 0;
  while (start < line.size() && is_separator(line[start])) ++start;
  size_t stop = start;
  while (stop < line.size() && !is_separator(line[stop])) ++stop;
  const std::string_view value = line.substr(start, stop - start);
  line.remove_prefix(stop);
  return value;
}

// A value that is a whole 32-bit integer (an optional sign and digits), or nullopt.
std::optional<int32_t> as_integer(std::string_view value) {
  const bool plus = !value.empty() && value.front() == '+';
  if (plus) value.remove_prefix(1);
  if (value.empty() || value.front() == '+' || (plus && value.front() == '-')) return std::nullopt;
  int32_t result = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return result;
}

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (!is_separator(c)) return false;
  }
  return true;
}

constexpr size_t kShownCharacters = 40;
// A regular link file is read in pieces of about this many bytes, each by a task of its own (a
// stream in as many pieces as there are cores).
constexpr size_t kPieceBytes = size_t{1} << 20;
constexpr size_t kChunk = size_t{1} << 16;
// What a node costs a run, links or not, rounded up: its index, probability, degree, hidden
// mark and graph offsets, and the offsets held twice over while the graph is built.
constexpr size_t kBytesPerNode = 32;

// The stop at `line`, line `number` of its file: its first characters (any byte that is not
// printable ASCII shown as '?') and the count of the non-blank lines after it.
ReadingStop stop_of(std::string_view line, size_t number, size_t lines_left) {
  ReadingStop stop;
  stop.line = number;
  for (char c : line.substr(0, kShownCharacters)) {
    stop.start.push_back(c >= ' ' && c <= '~' ? c : '?');
  }
  if (line.size() > kShownCharacters) stop.start += "...";
  stop.lines_left = lines_left;
  return stop;
}

// The stop at `line`, the reader's current line, counting the lines after it to the end.
ReadingStop stop_at(std::string_view line, LineReader& reader) {
  const size_t number = reader.line_number();
  size_t lines_left = 0;
  while (const auto rest = reader.next()) lines_left += is_blank(*rest) ? 0 : 1;
  return stop_of(line, number, lines_left);
}

// The bytes of a file, its storage not zeroed first.
struct FileText {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  std::string_view view() const { return {bytes.get(), size}; }
};

// Reads bytes [start, end) of the file into `text`; false with errno set on error. A file that
// ends before `end` fills what it has and gives `got` less than asked.
bool read_range(int fd, char* text, size_t start, size_t end, size_t& got) {
  got = 0;
  while (start + got < end) {
    const ssize_t read =
        ::pread(fd, text + got, end - start - got, static_cast<off_t>(start + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    if (read == 0) return true;
    got += static_cast<size_t>(read);
  }
  return true;
}

// Reads a stream that tells no size to its end.
FileText read_stream(int fd, const std::string& path) {
  FileText text;
  size_t capacity = 0;
  while (true) {
    if (text.size == capacity) {
      const size_t grown = std::max(2 * capacity, kChunk);
      auto bigger = std::make_unique_for_overwrite<char[]>(grown);
      std::copy_n(text.bytes.get(), text.size, bigger.get());
      text.bytes = std::move(bigger);
      capacity = grown;
    }
    const ssize_t got = ::read(fd, text.bytes.get() + text.size, capacity - text.size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FatalError("cannot read input file " + path);
    if (got == 0) return text;
    text.size += static_cast<size_t>(got);
  }
}

// The links of one piece of a link file (whole lines), up to its first line that stops the
// reading or names a node below 1: that line's index in the piece and its first characters,
// and the counts that the pieces after an earlier stop need.
struct LinkPiece {
  enum class Event { none, stop, below_one };
  std::vector<int32_t> first;
  std::vector<int32_t> second;
  // the links as kept, in an arena, once the piece is read (first and second are let go)
  std::span<const int32_t> kept_first;
  std::span<const int32_t> kept_second;
  int32_t largest_node = 0;
  size_t lines = 0;
  size_t nonblank = 0;        // all non-blank lines of the piece
  size_t nonblank_after = 0;  // those after the event
  Event event = Event::none;
  size_t event_line = 0;   // 0-based within the piece
  std::string event_text;  // enough of the line for its stop (kShownCharacters and one more)
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A value of 1 to 8 digits at `cursor` ended by a separator or a line break, read eight bytes
// at a time (the text holds at least nine from `cursor`); nullopt for anything else, which
// plain_value then reads byte by byte. Leaves `cursor` after the digits when it gives a value.
std::optional<int32_t> short_value(const char*& cursor) {
  uint64_t word = 0;
  std::memcpy(&word, cursor, sizeof word);  // the first character in the lowest byte
  constexpr uint64_t kOnes = 0x0101010101010101;
  const uint64_t values = word - 0x30 * kOnes;
  // a byte is a digit when it is at least '0' and adding 6 leaves it below 0x40
  const uint64_t not_digit = (word | (word + 6 * kOnes) | values) & (0xC0 * kOnes);
  const auto count = static_cast<size_t>(std::countr_zero(not_digit)) / 8;
  if (count == 0 || count == 8) return std::nullopt;
  const char after = cursor[count];
  if (after != '\n' && !is_separator(after)) return std::nullopt;
  // the digits' values moved to the high bytes, zeros before them, then summed in pairs,
  // fours and eights
  uint64_t number = values << (64 - 8 * count);
  number = (number * 10 + (number >> 8)) & 0x00FF00FF00FF00FF;
  number = (number * 100 + (number >> 16)) & 0x0000FFFF0000FFFF;
  number = (number * 10000 + (number >> 32)) & 0x00000000FFFFFFFF;
  if (number == 0) return std::nullopt;
  cursor += count;
  return static_cast<int32_t>(number);
}

// The common value, read straight from the text: digits alone, 1 to 2^31 - 1, ended by a
// separator, a line break or the end. Anything else gives nullopt, and the line goes the way of
// every other line.
std::optional<int32_t> plain_value(const char*& cursor, const char* end) {
  constexpr ptrdiff_t kMostDigits = 10;
  if (end - cursor > 8) {
    if (const auto value = short_value(cursor)) return value;
  }
  const char* const digits = cursor;
  uint64_t value = 0;
  while (cursor < end && is_digit(*cursor) && cursor - digits < kMostDigits) {
    value = value * 10 + static_cast<uint64_t>(*cursor++ - '0');
  }
  const bool ended = cursor == end || *cursor == '\n' || is_separator(*cursor);
  if (cursor == digits || !ended || value == 0 || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

const char* skip_separators(const char* cursor, const char* end) {
  while (cursor < end && is_separator(*cursor)) ++cursor;
  return cursor;
}

// The end of the line that `cursor` is in: its line break, or the end of the text.
const char* line_end(const char* cursor, const char* end) {
  if (cursor < end && *cursor == '\n') return cursor;
  const void* newline = std::memchr(cursor, '\n', static_cast<size_t>(end - cursor));
  return newline != nullptr ? static_cast<const char*>(newline) : end;
}

// A non-blank line before the piece's event: its link, or the event it is.
void read_link_line(std::string_view line, size_t index, LinkPiece& piece) {
  std::string_view rest = line;
  const auto i = as_integer(next_value(rest));
  const auto j = as_integer(next_value(rest));
  if (!i || !j || *i < 1 || *j < 1) {
    piece.event = !i || !j ? LinkPiece::Event::stop : LinkPiece::Event::below_one;
    piece.event_line = index;
    piece.event_text = line.substr(0, kShownCharacters + 1);
    return;
  }
  piece.first.push_back(*i);
  piece.second.push_back(*j);
  piece.largest_node = std::max({piece.largest_node, *i, *j});
}

// The lines of `text` into `piece`, whose links' storage is reused; a last line without its line
// break counts. A line of two plain values is read on the spot, any other value by value.
void read_link_piece(std::string_view text, LinkPiece& piece) {
  std::vector<int32_t> first = std::move(piece.first);
  std::vector<int32_t> second = std::move(piece.second);
  piece = LinkPiece{};
  piece.first = std::move(first);
  piece.second = std::move(second);
  piece.first.clear();
  piece.second.clear();
  piece.first.reserve(text.size() / 8);
  piece.second.reserve(text.size() / 8);
  const char* cursor = text.data();
  const char* const end = text.data() + text.size();
  while (cursor < end) {
    const char* const line = cursor;
    const size_t index = piece.lines++;
    cursor = skip_separators(cursor, end);
    if (cursor == end || *cursor == '\n') {
      cursor += cursor == end ? 0 : 1;
      continue;
    }
    ++piece.nonblank;
    if (piece.event != LinkPiece::Event::none) {
      ++piece.nonblank_after;
    } else if (const auto i = plain_value(cursor, end)) {
      cursor = skip_separators(cursor, end);
      if (const auto j = plain_value(cursor, end)) {
        piece.first.push_back(*i);
        piece.second.push_back(*j);
        piece.largest_node = std::max({piece.largest_node, *i, *j});
      } else {
        read_link_line({line, static_cast<size_t>(line_end(line, end) - line)}, index, piece);
      }
    } else {
      read_link_line({line, static_cast<size_t>(line_end(line, end) - line)}, index, piece);
    }
    cursor = line_end(cursor, end);
    cursor += cursor == end ? 0 : 1;
  }
}

// Pieces of whole lines, about `count` of them, each ending after a line break (the last one
// at the end of the text).
std::vector<std::string_view> whole_line_pieces(std::string_view text, size_t count) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t k = 1; k <= count && start < text.size(); ++k) {
    size_t end = k == count ? text.size() : std::max(start, text.size() * k / count);
    if (end < text.size()) {
      const size_t newline = text.find('\n', end);
      end = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

// What the reading of a link file does with its pieces besides keeping them: told their count
// before any is read, then given each piece with its index on the thread that read it; the
// pieces keep their links in `kept_links`, or none.
struct PieceRead {
  std::function<void(size_t count)> start;
  std::function<void(size_t, LinkPiece&)> read;
  PageArena* kept_links = nullptr;
};

// What one thread reuses from piece to piece: the bytes read and the piece parsed.
struct PieceScratch {
  std::string bytes;
  LinkPiece piece;
};

// Parses `text` as piece k into the thread's scratch piece, of which pieces[k] keeps all but the
// links' storage: the links themselves only in the arena that `read` keeps them in.
void parse_piece(std::string_view text, size_t k, std::vector<LinkPiece>& pieces,
                 PieceScratch& scratch, const PieceRead& read) {
  read_link_piece(text, scratch.piece);
  if (read.read) read.read(k, scratch.piece);
  LinkPiece& piece = pieces[k];
  piece = std::move(scratch.piece);
  scratch.piece.first.swap(piece.first);
  scratch.piece.second.swap(piece.second);
  if (read.kept_links) {
    piece.kept_first = read.kept_links->copy_of<int32_t>(scratch.piece.first);
    piece.kept_second = read.kept_links->copy_of<int32_t>(scratch.piece.second);
  }
}

// Appends bytes [from, to) of the file to `bytes`, or as many as it has; fatal, naming the
// file, on a read error. Returns how many it appended.
size_t append_file_bytes(int fd, size_t from, size_t to, const std::string& path,
                         std::string& bytes) {
  const size_t kept = bytes.size();
  bytes.resize(kept + (to - from));
  size_t got = 0;
  if (!read_range(fd, bytes.data() + kept, from, to, got)) {
    throw FatalError("cannot read input file " + path);
  }
  bytes.resize(kept + got);
  return got;
}

// The lines of a regular file of `size` bytes that begin in its bytes [begin, end): from the
// first of them to the line break of the last one, or to the end of the file; read into
// `bytes`, which the text points into.
std::string_view lines_beginning_in(int fd, size_t size, size_t begin, size_t end,
                                    const std::string& path, std::string& bytes) {
  constexpr size_t kMore = size_t{1} << 16;
  // The byte before `begin` tells whether a line begins there.
  const size_t from = begin == 0 ? 0 : begin - 1;
  bytes.clear();
  append_file_bytes(fd, from, end, path, bytes);
  size_t first = 0;
  if (begin > 0) {
    const size_t newline = bytes.find('\n');
    if (newline == std::string::npos || from + newline + 1 >= end) return {};
    first = newline + 1;
  }
  for (size_t at = from + bytes.size(); !bytes.empty() && bytes.back() != '\n' && at < size;) {
    const size_t before = bytes.size();
    const size_t got = append_file_bytes(fd, at, std::min(size, at + kMore), path, bytes);
    if (got == 0) break;
    const size_t newline = bytes.find('\n', before);
    if (newline != std::string::npos) bytes.resize(newline + 1);
    at += got;
  }
  return std::string_view(bytes).substr(first);
}

// The pieces of a regular file of `size` bytes, each read and parsed on its own thread.
std::vector<LinkPiece> read_regular_pieces(int fd, size_t size, const std::string& path,
                                           const PieceRead& read) {
  const size_t count = std::max<size_t>(1, (size + kPieceBytes - 1) / kPieceBytes);
  std::vector<LinkPiece> pieces(count);
  if (read.start) read.start(count);
  const size_t threads = thread_count(0, count);
  std::vector<PieceScratch> scratch(threads);
  parallel_tasks(count, threads,
                 [&](size_t k, size_t worker, const std::atomic<bool>&) {
                   const std::string_view text =
                       lines_beginning_in(fd, size, size * k / count, size * (k + 1) / count, path,
                                          scratch[worker].bytes);
                   parse_piece(text, k, pieces, scratch[worker], read);
                 },
                 {});
  return pieces;
}

// The pieces of a stream, read whole first.
std::vector<LinkPiece> read_stream_pieces(int fd, const std::string& path, const PieceRead& read) {
  const FileText text = read_stream(fd, path);
  const std::vector<std::string_view> parts =
      whole_line_pieces(text.view(), thread_count(0, text.size / kPieceBytes + 1));
  std::vector<LinkPiece> pieces(parts.size());
  if (read.start) read.start(parts.size());
  const size_t threads = thread_count(0, parts.size());
  std::vector<PieceScratch> scratch(threads);
  parallel_tasks(parts.size(), threads,
                 [&](size_t k, size_t worker, const std::atomic<bool>&) {
                   parse_piece(parts[k], k, pieces, scratch[worker], read);
                 },
                 {});
  return pieces;
}

// The pieces of a link file in file order, `read` called with each. Fatal, naming the file,
// when it cannot be opened or read (a directory cannot be read).
std::vector<LinkPiece> read_link_pieces(const std::string& path, const PieceRead& read) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw FatalError("cannot open input file " + path + ": " + std::strerror(errno));
  struct stat status{};
  if (::fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode)) {
    throw FatalError("cannot read input file " + path);
  }
  if (!S_ISREG(status.st_mode)) return read_stream_pieces(file.get(), path, read);
  return read_regular_pieces(file.get(), static_cast<size_t>(status.st_size), path, read);
}

// How far the links of the pieces count: the pieces up to and with the first that has an event,
// where the reading stopped, and the largest node of the links kept.
struct PiecesKept {
  size_t count = 0;
  std::optional<ReadingStop> stop;
  int32_t largest_node = 0;
};

// Fatal, naming the file and the line, when the first event names a node below 1.
PiecesKept pieces_kept(const std::string& path, const std::vector<LinkPiece>& pieces) {
  PiecesKept kept;
  size_t line_offset = 0;
  while (kept.count < pieces.size() && pieces[kept.count].event == LinkPiece::Event::none) {
    line_offset += pieces[kept.count++].lines;
  }
  if (kept.count < pieces.size()) {
    const LinkPiece& last = pieces[kept.count++];
    const size_t line = line_offset + last.event_line + 1;
    if (last.event == LinkPiece::Event::below_one) {
      throw FatalError("node number below 1 in link file " + path + " at line " +
                       std::to_string(line));
    }
    size_t lines_left = last.nonblank_after;
    for (size_t k = kept.count; k < pieces.size(); ++k) lines_left += pieces[k].nonblank;
    kept.stop = stop_of(last.event_text, line, lines_left);
  }
  for (size_t k = 0; k < kept.count; ++k) {
    kept.largest_node = std::max(kept.largest_node, pieces[k].largest_node);
  }
  return kept;
}

// The links of the pieces kept, in file order, each piece's copied by a thread of its own into
// arrays that are not zero-filled first.
LinkLines joined_links(const std::vector<LinkPiece>& pieces, const PiecesKept& kept) {
  LinkLines links;
  links.largest_node = kept.largest_node;
  links.stop = kept.stop;
  size_t total = 0;
  std::vector<size_t> starts(kept.count);
  for (size_t k = 0; k < kept.count; ++k) {
    starts[k] = total;
    total += pieces[k].kept_first.size();
  }
  links.first.resize(total);
  links.second.resize(total);
  parallel_tasks(kept.count, thread_count(0, kept.count),
                 [&](size_t k, size_t, const std::atomic<bool>&) {
                   std::ranges::copy(pieces[k].kept_first,
                                     links.first.begin() + static_cast<std::ptrdiff_t>(starts[k]));
                   std::ranges::copy(pieces[k].kept_second,
                                     links.second.begin() + static_cast<std::ptrdiff_t>(starts[k]));
                 },
                 {});
  return links;
}

// Fatal when no link was read, naming the file and the line that stopped the reading.
void require_links(size_t links, const std::string& path, const std::optional<ReadingStop>& stop) {
  if (links > 0) return;
  std::string message = "link file " + path + " holds no link";
  if (stop) {
    message += ": its line " + std::to_string(stop->line) + " (\"" + stop->start +
               "\") does not give two integers";
  }
  throw FatalError(message);
}

// The one-line warning for a file whose reading stopped early: "<what> <path>, line L: "<start>"
// does not give <expected>; reading stopped there and the K lines after it were not read" (or
// ", at the last line").
std::string reading_stop_warning(std::string_view what, const std::string& path,
                                 const ReadingStop& stop, std::string_view expected) {
  std::string unread = ", at the last line";
  if (stop.lines_left == 1) unread = " and the 1 line after it was not read";
  if (stop.lines_left > 1) {
    unread = " and the " + std::to_string(stop.lines_left) + " lines after it were not read";
  }
  return std::string(what) + " " + path + ", line " + std::to_string(stop.line) + ": \"" +
         stop.start + "\" does not give " + std::string(expected) + "; reading stopped there" +
         unread;
}

}  // namespace

std::string link_file_warning(const std::string& path, const ReadingStop& stop) {
  return reading_stop_warning("link file", path, stop, "two integers");
}

std::string module_size_file_warning(const std::string& path, const ReadingStop& stop) {
  return reading_stop_warning("module-size file", path, stop, "an integer");
}

std::optional<std::string> memory_shortfall(size_t n) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0 ||
      n <= static_cast<size_t>(pages) / kBytesPerNode * static_cast<size_t>(page_size)) {
    return std::nullopt;
  }
  return "a network of that many nodes needs about " + std::to_string(n * kBytesPerNode >> 20) +
         " MiB, more than the " +
         std::to_string(static_cast<size_t>(pages) * static_cast<size_t>(page_size) >> 20) +
         " MiB of this machine";
}

void require_memory_for_nodes(size_t n, const std::string& link_file) {
  if (const auto shortfall = memory_shortfall(n)) {
    throw FatalError("out of memory: link file " + link_file + " names node " + std::to_string(n) +
                     ", and " + *shortfall);
  }
}

void require_module_sizes_within(std::span<const int32_t> sizes, int32_t n,
                                 const std::string& module_file, const std::string& link_file,
                                 const std::optional<ReadingStop>& link_stop) {
  int64_t covered = 0;
  for (int32_t size : sizes) covered += size;
  if (covered <= n) return;
  std::string message = "module sizes in " + module_file + " add up to " + std::to_string(covered) +
                        ", more than the " + std::to_string(n) + " nodes of the network";
  if (link_stop) {
    message += " (the link file " + link_file + " was cut short at its line " +
               std::to_string(link_stop->line) + ", which does not give two integers)";
  }
  throw FatalError(message);
}

LinkLines read_link_file(const std::string& path) {
  LinkLines links;
  try {
    PageArena kept_links;
    std::vector<LinkPiece> pieces = read_link_pieces(path, {{}, {}, &kept_links});
    links = joined_links(pieces, pieces_kept(path, pieces));
  } catch (const std::bad_alloc&) {
    throw FatalError("out of memory reading link file " + path);
  }
  require_links(links.first.size(), path, links.stop);
  return links;
}

LinkFileEnds read_link_ends(const std::string& path, bool keep_lines) {
  try {
    std::optional<LinkEnds> ends;
    PageArena kept_links;
    std::vector<LinkPiece> pieces = read_link_pieces(
        path, {[&](size_t count) { ends.emplace(count); },
               [&](size_t k, LinkPiece& piece) { ends->add_piece(k, piece.first, piece.second); },
               keep_lines ? &kept_links : nullptr});
    PiecesKept kept = pieces_kept(path, pieces);
    ends->keep_pieces(kept.count);
    require_links(ends->links(), path, kept.stop);
    LinkLines lines;
    if (keep_lines) lines = joined_links(pieces, kept);
    return {std::move(*ends), kept.largest_node, std::move(kept.stop), std::move(lines)};
  } catch (const std::bad_alloc&) {
    throw FatalError("out of memory reading link file " + path);
  }
}

StreamedLinks stream_link_file(
    const std::string& path, size_t batch_bytes,
    const std::function<void(std::span<const LinkPieceView>, StreamedBytes)>& take,
    const InterruptPoll& interrupted) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw FatalError("cannot open input file " + path + ": " + std::strerror(errno));
  struct stat status{};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw FatalError("cannot read input file " + path + " in pieces: it is not a regular file");
  }
  const auto size = static_cast<size_t>(status.st_size);
  const size_t count = std::max<size_t>(1, (size + kPieceBytes - 1) / kPieceBytes);
  const size_t threads = thread_count(0, count);
  const size_t per_batch = std::min(count, std::max(threads, batch_bytes / kPieceBytes));
  std::vector<LinkPiece> batch(per_batch);
  std::vector<std::string> bytes(threads);
  std::vector<LinkPieceView> views;
  StreamedLinks streamed;
  size_t line_offset = 0;  // the lines of the file before the batch
  for (size_t low = 0; low < count; low += per_batch) {
    const size_t pieces = std::min(per_batch, count - low);
    parallel_tasks(
        pieces, thread_count(0, pieces),
        [&](size_t k, size_t worker, const std::atomic<bool>&) {
          const size_t piece = low + k;
          read_link_piece(lines_beginning_in(file.get(), size, size * piece / count,
                                             size * (piece + 1) / count, path, bytes[worker]),
                          batch[k]);
        },
        interrupted);
    views.clear();
    for (size_t k = 0; k < pieces; ++k) {
      const LinkPiece& piece = batch[k];
      if (streamed.stop) {
        streamed.stop->lines_left += piece.nonblank;
        continue;
      }
      views.push_back({piece.first, piece.second, streamed.links});
      streamed.links += piece.first.size();
      streamed.largest_node = std::max(streamed.largest_node, piece.largest_node);
      if (piece.event == LinkPiece::Event::none) {
        line_offset += piece.lines;
        continue;
      }
      const size_t line = line_offset + piece.event_line + 1;
      if (piece.event == LinkPiece::Event::below_one) {
        throw FatalError("node number below 1 in link file " + path + " at line " +
                         std::to_string(line));
      }
      streamed.stop = stop_of(piece.event_text, line, piece.nonblank_after);
    }
    if (!views.empty()) take(views, {size * (low + pieces) / count, size});
  }
  require_links(streamed.links, path, streamed.stop);
  return streamed;
}

ModuleSizes read_module_sizes(const std::string& path) {
  LineReader reader(path);
  ModuleSizes modules;
  std::vector<int32_t>& sizes = modules.sizes;
  while (const auto line = reader.next()) {
    if (is_blank(*line)) continue;
    std::string_view rest = *line;
    const auto size = as_integer(next_value(rest));
    if (!size) {
      modules.stop = stop_at(*line, reader);
      break;
    }
    if (*size < 0) {
      throw FatalError("negative module size " + std::to_string(*size) + " in module-size file " +
                       path + " at line " + std::to_string(reader.line_number()));
    }
    sizes.push_back(*size);
  }
  return modules;
}

}  // namespace orvelle
