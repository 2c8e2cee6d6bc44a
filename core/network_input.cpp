#include "core/network_input.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace orvelle {
namespace {

// Yields the lines of a text file through one growing buffer, without streams.
class LineReader {
 public:
  explicit LineReader(const std::string& path)
      : path_(path), file_(std::fopen(path.c_str(), "rb")) {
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
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void refill() {
    const size_t kept = filled_ - position_;
    std::memmove(buffer_.data(), buffer_.data() + position_, kept);
    position_ = 0;
    filled_ = kept;
    if (buffer_.size() - filled_ < kChunk) buffer_.resize(buffer_.size() * 2);
    const size_t got =
        std::fread(buffer_.data() + filled_, 1, buffer_.size() - filled_, file_.get());
    filled_ += got;
    if (got == 0) {
      if (std::ferror(file_.get())) throw FatalError("cannot read input file " + path_);
      at_end_ = true;
    }
  }

  static constexpr size_t kChunk = size_t{1} << 16;
  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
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
// What a node costs a run, links or not, rounded up: its index, probability, degree, hidden
// mark and graph offsets, and the offsets held twice over while the graph is built.
constexpr size_t kBytesPerNode = 32;

// The stop at `line`, the reader's current line: its first characters (any byte that is not
// printable ASCII shown as '?') and the count of the non-blank lines after it, read to the end of
// the file.
ReadingStop stop_at(std::string_view line, LineReader& reader) {
  ReadingStop stop;
  stop.line = reader.line_number();
  for (char c : line.substr(0, kShownCharacters)) {
    stop.start.push_back(c >= ' ' && c <= '~' ? c : '?');
  }
  if (line.size() > kShownCharacters) stop.start += "...";
  while (const auto rest = reader.next()) stop.lines_left += is_blank(*rest) ? 0 : 1;
  return stop;
}

}  // namespace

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

void require_memory_for_nodes(size_t n, const std::string& link_file) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0 ||
      n <= static_cast<size_t>(pages) / kBytesPerNode * static_cast<size_t>(page_size)) {
    return;
  }
  throw FatalError(
      "out of memory: link file " + link_file + " names node " + std::to_string(n) +
      ", and a network of that many nodes needs about " + std::to_string(n * kBytesPerNode >> 20) +
      " MiB, more than the " +
      std::to_string(static_cast<size_t>(pages) * static_cast<size_t>(page_size) >> 20) +
      " MiB of this machine");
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
  LineReader reader(path);
  LinkLines links;
  while (const auto line = reader.next()) {
    if (is_blank(*line)) continue;
    std::string_view rest = *line;
    const auto i = as_integer(next_value(rest));
    const auto j = as_integer(next_value(rest));
    if (!i || !j) {
      links.stop = stop_at(*line, reader);
      break;
    }
    if (*i < 1 || *j < 1) {
      throw FatalError("node number below 1 in link file " + path + " at line " +
                       std::to_string(reader.line_number()));
    }
    links.first.push_back(*i);
    links.second.push_back(*j);
    links.largest_node = std::max({links.largest_node, *i, *j});
  }
  if (links.first.empty()) {
    std::string message = "link file " + path + " holds no link";
    if (links.stop) {
      message += ": its line " + std::to_string(links.stop->line) + " (\"" + links.stop->start +
                 "\") does not give two integers";
    }
    throw FatalError(message);
  }
  return links;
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
