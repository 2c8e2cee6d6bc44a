#include "core/graph_compile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <numeric>
#include <span>
#include <stdexcept>
#include <utility>

#include "core/error.hpp"
#include "core/file_descriptor.hpp"
#include "core/graph_layout.hpp"
#include "core/link_ends.hpp"
#include "core/network_input.hpp"
#include "core/record_file.hpp"

namespace orvelle {
namespace {

using namespace graph_layout;

// A bucket holds the ends of 2^22 nodes; node numbers below 2^31 make at most 512 of them.
constexpr unsigned kBucketBits = 22;
constexpr size_t kMostBuckets = (size_t{1} << 31) >> kBucketBits;
constexpr size_t kMostRanges = (size_t{1} << 31) >> LinkEnds::kRangeBits;
constexpr uint64_t kLocalMask = (uint64_t{1} << kBucketBits) - 1;
// What one task reads back of a bucket (ends of 8 bytes) or copies of a temporary file.
constexpr size_t kEndsPerRead = size_t{1} << 19;
constexpr size_t kBytesPerCopy = size_t{1} << 24;
// What a window holds per link end (its end by range, its row entry, its written entry) and
// per node (its row's end and degree), and the compile's buffers besides.
constexpr size_t kWindowBytesPerEnd = 16;
constexpr size_t kWindowBytesPerNode = 12;
constexpr size_t kBufferBytes = size_t{64} << 20;
// What building a network in memory holds per link line, about (see ModularNetwork).
constexpr size_t kMemoryBytesPerLine = 36;
constexpr size_t kSampleBytes = size_t{1} << 20;

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void fail_beside(const std::string& target, const std::string& what) {
  throw CompileWriteError("cannot " + what + " a temporary file beside " + target + ": " +
                          std::strerror(errno));
}

// work(), the FatalError of a file it cannot write made a CompileWriteError.
template <class Work>
auto writing(Work work) {
  try {
    return work();
  } catch (const FatalError& failure) {
    throw CompileWriteError(failure.what());
  }
}

// A temporary file in `directory` without a name, gone with its descriptor: O_TMPFILE, or a
// fresh file unlinked at once where the file system has no such files.
FileDescriptor spill_file(const std::string& directory, const std::string& target) {
  FileDescriptor file(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (file) return file;
  static std::atomic<unsigned> calls{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = directory + "/.orvkit-compile." + std::to_string(::getpid()) + "-" +
                             std::to_string(calls++) + ".tmp";
    file = FileDescriptor(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file) {
      ::unlink(name.c_str());
      return file;
    }
    if (errno != EEXIST) break;
  }
  fail_beside(target, "make");
}

void write_all(int fd, const void* data, size_t bytes, uint64_t offset, const std::string& target) {
  const auto* at = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t wrote = ::pwrite(fd, at, bytes, static_cast<off_t>(offset));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) fail_beside(target, "write");
    at += wrote;
    bytes -= static_cast<size_t>(wrote);
    offset += static_cast<uint64_t>(wrote);
  }
}

void read_all(int fd, void* data, size_t bytes, uint64_t offset, const std::string& target) {
  auto* at = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t got = ::pread(fd, at, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) fail_beside(target, "read");
    at += got;
    bytes -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
}

template <class T>
std::string_view bytes_of(std::span<const T> values) {
  return {reinterpret_cast<const char*>(values.data()), values.size_bytes()};
}

// Whether the network of the regular file `path` would not fit `memory` built in memory, by the
// link lines its size holds at the bytes per line of its first megabyte.
bool needs_out_of_core(const std::string& path, size_t memory) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status{};
  if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const auto size = static_cast<size_t>(status.st_size);
  std::string sample(std::min(size, kSampleBytes), '\0');
  const ssize_t got = ::pread(file.get(), sample.data(), sample.size(), 0);
  if (got <= 0) return false;
  sample.resize(static_cast<size_t>(got));
  const auto sampled_lines = static_cast<size_t>(std::count(sample.begin(), sample.end(), '\n'));
  const double lines = static_cast<double>(size) * static_cast<double>(sampled_lines + 1) /
                       static_cast<double>(sample.size());
  return lines * kMemoryBytesPerLine > static_cast<double>(memory);
}

void tell(const CompileReport& report, const CompileProgress& progress) {
  if (report) report(progress);
}

// Runs work(task, worker) for task = 0..count-1 on every core.
template <class Work>
void each_task(size_t count, Work work, const InterruptPoll& interrupted) {
  parallel_tasks(
      count, thread_count(0, count),
      [&](size_t task, size_t worker, const std::atomic<bool>&) { work(task, worker); },
      interrupted);
}

}  // namespace

size_t default_compile_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return size_t{1} << 30;
  return static_cast<size_t>(pages) * static_cast<size_t>(page_size) / 4;
}

// The out-of-core compile: the temporary files, what the reading counted, and the target as it
// is written.
class GraphCompile::OutOfCore {
 public:
  OutOfCore(const std::string& link_file, const std::string& module_file, const std::string& path,
            size_t memory)
      : link_file_(link_file),
        module_file_(module_file),
        path_(path),
        directory_(directory_of(path)),
        memory_(memory),
        buckets_(kMostBuckets),
        bucket_bytes_(kMostBuckets),
        lines_first_(spill_file(directory_, path)),
        lines_second_(spill_file(directory_, path)),
        degrees_(spill_file(directory_, path)) {}

  std::vector<std::string> read(const CompileReport& report, const InterruptPoll& interrupted);
  void build(const CompileReport& report, const InterruptPoll& interrupted);
  void write_windows(const CompileReport& report, const InterruptPoll& interrupted);
  void finish(const GraphFileText& text, const CompileReport& report,
              const InterruptPoll& interrupted);

  size_t nodes() const { return n_; }
  size_t links() const { return (entries_ + self_links_) / 2; }

 private:
  // What one thread reuses from piece to piece as it spills them.
  struct Scratch {
    std::vector<size_t> bucket_starts;
    std::vector<uint64_t> packed;
    std::vector<uint64_t> range_ends;
  };

  void spill_piece(const LinkPieceView& piece, Scratch& scratch);
  int bucket_file(size_t bucket);
  void build_window(size_t first_range, size_t end_range, const InterruptPoll& interrupted);
  LinkEnds window_ends(size_t first, size_t last, const InterruptPoll& interrupted);
  void write_targets(std::span<const int32_t> targets, const InterruptPoll& interrupted);
  void write_summed(uint64_t offset, std::string_view bytes, const InterruptPoll& interrupted);
  void copy_spill(int fd, const SectionPlace& place, uint64_t& copied, uint64_t total,
                  const CompileReport& report, const InterruptPoll& interrupted);

  const std::string& link_file_;
  const std::string& module_file_;
  const std::string& path_;
  std::string directory_;
  size_t memory_;
  std::mutex bucket_mutex_;
  std::vector<FileDescriptor> buckets_;
  std::vector<std::atomic<uint64_t>> bucket_bytes_;
  FileDescriptor lines_first_;
  FileDescriptor lines_second_;
  FileDescriptor degrees_;
  std::vector<uint64_t> range_ends_ = std::vector<uint64_t>(kMostRanges, 0);
  std::vector<int32_t> module_sizes_;
  size_t n_ = 0;
  size_t lines_ = 0;
  size_t entries_ = 0;
  size_t self_links_ = 0;
  std::optional<PieceFile> target_;
  std::atomic<uint64_t> sum_{0};
  std::optional<int32_t> carried_;  // the last entry written, alone in its word
  uint64_t targets_offset_ = 0;
};

int GraphCompile::OutOfCore::bucket_file(size_t bucket) {
  const std::lock_guard lock(bucket_mutex_);
  if (!buckets_[bucket]) buckets_[bucket] = spill_file(directory_, path_);
  return buckets_[bucket].get();
}

// The piece's link lines into the line files, and its ends by bucket into the buckets.
void GraphCompile::OutOfCore::spill_piece(const LinkPieceView& piece, Scratch& scratch) {
  write_all(lines_first_.get(), piece.first.data(), piece.first.size_bytes(), piece.start * 4,
            path_);
  write_all(lines_second_.get(), piece.second.data(), piece.second.size_bytes(), piece.start * 4,
            path_);
  if (scratch.range_ends.empty()) scratch.range_ends.assign(kMostRanges, 0);
  auto each_end = [&](auto visit) {
    for (size_t l = 0; l < piece.first.size(); ++l) {
      visit(piece.first[l], piece.second[l]);
      if (piece.first[l] != piece.second[l]) visit(piece.second[l], piece.first[l]);
    }
  };
  std::vector<size_t>& starts = scratch.bucket_starts;
  starts.assign(kMostBuckets + 1, 0);
  each_end([&](int32_t node, int32_t) {
    ++starts[(static_cast<size_t>(node) >> kBucketBits) + 1];
    ++scratch.range_ends[static_cast<size_t>(node) >> LinkEnds::kRangeBits];
  });
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  scratch.packed.resize(starts.back());
  std::vector<size_t> next(starts.begin(), starts.end() - 1);
  each_end([&](int32_t node, int32_t target) {
    const auto end = static_cast<uint64_t>(node);
    scratch.packed[next[end >> kBucketBits]++] =
        (end & kLocalMask) << 32 | static_cast<uint32_t>(target);
  });
  for (size_t bucket = 0; bucket < kMostBuckets; ++bucket) {
    const size_t ends = starts[bucket + 1] - starts[bucket];
    if (ends == 0) continue;
    const uint64_t offset = bucket_bytes_[bucket].fetch_add(ends * 8);
    write_all(bucket_file(bucket), scratch.packed.data() + starts[bucket], ends * 8, offset, path_);
  }
}

std::vector<std::string> GraphCompile::OutOfCore::read(const CompileReport& report,
                                                       const InterruptPoll& interrupted) {
  std::vector<std::string> warnings;
  std::vector<Scratch> scratch(thread_count(0, SIZE_MAX));
  const StreamedLinks streamed = stream_link_file(
      link_file_, std::clamp<size_t>(memory_ / 8, size_t{16} << 20, size_t{256} << 20),
      [&](std::span<const LinkPieceView> pieces, StreamedBytes bytes) {
        each_task(
            pieces.size(),
            [&](size_t k, size_t worker) { spill_piece(pieces[k], scratch[worker]); }, interrupted);
        tell(report, {"reading", bytes.read, bytes.size});
      },
      interrupted);
  if (streamed.stop) warnings.push_back(link_file_warning(link_file_, *streamed.stop));
  n_ = static_cast<size_t>(streamed.largest_node);
  lines_ = streamed.links;
  ModuleSizes modules = read_module_sizes(module_file_);
  if (modules.stop) warnings.push_back(module_size_file_warning(module_file_, *modules.stop));
  require_module_sizes_within(modules.sizes, streamed.largest_node, module_file_, link_file_,
                              streamed.stop);
  module_sizes_ = std::move(modules.sizes);
  // the ranges of nodes 1..n, of the kMostRanges each thread counts in
  const size_t ranges = (n_ >> LinkEnds::kRangeBits) + 1;
  for (const Scratch& thread : scratch) {
    for (size_t range = 0; range < std::min(ranges, thread.range_ends.size()); ++range) {
      range_ends_[range] += thread.range_ends[range];
    }
  }
  return warnings;
}

void GraphCompile::OutOfCore::build(const CompileReport& report, const InterruptPoll& interrupted) {
  writing([&] { write_windows(report, interrupted); });
}

// The target's offsets and entries, window after window.
void GraphCompile::OutOfCore::write_windows(const CompileReport& report,
                                            const InterruptPoll& interrupted) {
  target_.emplace(path_);
  targets_offset_ = aligned(kGraphHeaderBytes + (n_ + 2) * sizeof(uint64_t));
  // offsets[0] and offsets[1] are 0.
  write_summed(kGraphHeaderBytes, std::string(2 * sizeof(uint64_t), '\0'), interrupted);
  const size_t ranges = (n_ >> LinkEnds::kRangeBits) + 1;
  const size_t budget = memory_ - std::min(memory_ / 2, kBufferBytes);
  auto cost = [&](size_t range) {
    return range_ends_[range] * kWindowBytesPerEnd +
           (size_t{1} << LinkEnds::kRangeBits) * kWindowBytesPerNode;
  };
  for (size_t first = 0; first < ranges;) {
    size_t end = first + 1;
    for (size_t held = cost(first); end < ranges && held + cost(end) <= budget; ++end) {
      held += cost(end);
    }
    build_window(first, end, interrupted);
    tell(report, {"building", std::min(end << LinkEnds::kRangeBits, n_ + 1) - 1, n_});
    first = end;
  }
}

// The ends of the nodes first..last, read back from their buckets on every core (none for a
// window without any).
LinkEnds GraphCompile::OutOfCore::window_ends(size_t first, size_t last,
                                              const InterruptPoll& interrupted) {
  std::vector<std::pair<size_t, uint64_t>> reads;  // bucket, first end
  uint64_t window = 0;
  for (size_t range = first >> LinkEnds::kRangeBits; range <= last >> LinkEnds::kRangeBits;
       ++range) {
    window += range_ends_[range];
  }
  for (size_t bucket = first >> kBucketBits; window > 0 && bucket <= last >> kBucketBits;
       ++bucket) {
    for (uint64_t end = 0; end < bucket_bytes_[bucket] / 8; end += kEndsPerRead) {
      reads.emplace_back(bucket, end);
    }
  }
  LinkEnds ends(reads.size());
  struct Buffer {
    std::vector<uint64_t> packed;
    std::vector<int32_t> nodes;
    std::vector<int32_t> targets;
  };
  std::vector<Buffer> buffers(thread_count(0, reads.size()));
  each_task(
      reads.size(),
      [&](size_t k, size_t worker) {
        const auto [bucket, start] = reads[k];
        Buffer& buffer = buffers[worker];
        buffer.packed.resize(std::min<uint64_t>(kEndsPerRead, bucket_bytes_[bucket] / 8 - start));
        read_all(buckets_[bucket].get(), buffer.packed.data(), buffer.packed.size() * 8, start * 8,
                 path_);
        buffer.nodes.clear();
        buffer.targets.clear();
        const uint64_t base = static_cast<uint64_t>(bucket) << kBucketBits;
        for (const uint64_t end : buffer.packed) {
          const uint64_t node = base + (end >> 32);
          if (node < first || node > last) continue;
          buffer.nodes.push_back(static_cast<int32_t>(node));
          buffer.targets.push_back(static_cast<int32_t>(end & 0xFFFFFFFFu));
        }
        ends.add_ends(k, buffer.nodes, buffer.targets);
      },
      interrupted);
  return ends;
}

// Builds the rows of the ranges [first_range, end_range) and writes their offsets and entries
// into place and their degrees into the degree file; lets go the buckets no later window reads.
void GraphCompile::OutOfCore::build_window(size_t first_range, size_t end_range,
                                           const InterruptPoll& interrupted) {
  const size_t first = std::max<size_t>(first_range << LinkEnds::kRangeBits, 1);
  const size_t last = std::min((end_range << LinkEnds::kRangeBits) - 1, n_);
  WindowRows rows = window_ends(first, last, interrupted).build_rows(n_, first_range, end_range);
  for (size_t& end : rows.row_ends) end += entries_;
  write_summed(kGraphHeaderBytes + (first + 1) * sizeof(uint64_t),
               bytes_of(std::span<const size_t>(rows.row_ends)), interrupted);
  write_targets(rows.targets, interrupted);
  write_all(degrees_.get(), rows.degrees.data(), rows.degrees.size() * sizeof(int32_t),
            (first - 1) * sizeof(int32_t), path_);
  entries_ += rows.targets.size();
  self_links_ += rows.self_links;
  for (size_t bucket = first >> kBucketBits; ((bucket + 1) << kBucketBits) <= last + 1; ++bucket) {
    buckets_[bucket] = FileDescriptor();
  }
}

// Writes `bytes` at `offset` of the target (a multiple of 8) on every core, adding their share of
// the content sum; they end at a multiple of 8 or at the end of their section.
void GraphCompile::OutOfCore::write_summed(uint64_t offset, std::string_view bytes,
                                           const InterruptPoll& interrupted) {
  const size_t tasks = (bytes.size() + kBytesPerCopy - 1) / kBytesPerCopy;
  each_task(
      tasks,
      [&](size_t task, size_t) {
        const std::string_view piece = bytes.substr(task * kBytesPerCopy, kBytesPerCopy);
        target_->write_at(offset + task * kBytesPerCopy, piece);
        sum_ += word_sum(std::as_bytes(std::span(piece)), offset + task * kBytesPerCopy);
      },
      interrupted);
}

// The window's entries after those written: a word half written by the window before takes the
// first entry, and an entry left alone in its word waits for the next window (or finish).
void GraphCompile::OutOfCore::write_targets(std::span<const int32_t> targets,
                                            const InterruptPoll& interrupted) {
  if (targets.empty()) return;
  uint64_t offset = targets_offset_ + entries_ * sizeof(int32_t);
  if (carried_) {
    const int32_t word[2] = {*carried_, targets[0]};
    target_->write_at(offset, bytes_of(targets.first(1)));
    sum_ += word_sum(std::as_bytes(std::span(word)), offset - sizeof(int32_t));
    carried_.reset();
    targets = targets.subspan(1);
    offset += sizeof(int32_t);
  }
  if (targets.size() % 2 == 1) {
    carried_ = targets.back();
    target_->write_at(offset + targets.size_bytes() - sizeof(int32_t), bytes_of(targets.last(1)));
    targets = targets.first(targets.size() - 1);
  }
  write_summed(offset, bytes_of(targets), interrupted);
}

// Copies the temporary file `fd` into its section, adding its share of the content sum.
void GraphCompile::OutOfCore::copy_spill(int fd, const SectionPlace& place, uint64_t& copied,
                                         uint64_t total, const CompileReport& report,
                                         const InterruptPoll& interrupted) {
  const size_t tasks = static_cast<size_t>((place.bytes + kBytesPerCopy - 1) / kBytesPerCopy);
  std::vector<std::string> buffers(thread_count(0, tasks));
  each_task(
      tasks,
      [&](size_t task, size_t worker) {
        const uint64_t low = task * kBytesPerCopy;
        std::string& buffer = buffers[worker];
        buffer.resize(std::min<uint64_t>(kBytesPerCopy, place.bytes - low));
        read_all(fd, buffer.data(), buffer.size(), low, path_);
        target_->write_at(place.offset + low, buffer);
        sum_ += word_sum(std::as_bytes(std::span(buffer)), place.offset + low);
      },
      interrupted);
  copied += place.bytes;
  tell(report, {"writing", copied, total});
}

// The rest of the file and its header; then the file goes into place.
void GraphCompile::OutOfCore::finish(const GraphFileText& text, const CompileReport& report,
                                     const InterruptPoll& interrupted) {
  Header header = *laid_out(n_, entries_, module_sizes_.size(), lines_, text.about.size(),
                            text.names.size(), kNoFileSize);
  if (header.sections[kTargets].offset != targets_offset_) {
    throw std::logic_error("the neighbour entries of " + path_ + " are not where they belong");
  }
  header.links = links();
  std::copy(text.source_digest.begin(), text.source_digest.end(), header.source_digest);
  if (carried_) {
    const uint64_t offset = targets_offset_ + (entries_ - 1) * sizeof(int32_t);
    sum_ += word_sum(std::as_bytes(std::span(&*carried_, 1)), offset);
  }
  const uint64_t total = header.sections[kDegrees].bytes + 2 * header.sections[kLineFirst].bytes;
  uint64_t copied = 0;
  copy_spill(degrees_.get(), header.sections[kDegrees], copied, total, report, interrupted);
  copy_spill(lines_first_.get(), header.sections[kLineFirst], copied, total, report, interrupted);
  copy_spill(lines_second_.get(), header.sections[kLineSecond], copied, total, report, interrupted);
  write_summed(header.sections[kModuleSizes].offset,
               bytes_of(std::span<const int32_t>(module_sizes_)), interrupted);
  write_summed(header.sections[kAbout].offset, text.about, interrupted);
  write_summed(header.sections[kNames].offset, text.names, interrupted);
  header.content_check = recorded(sum_ + gap_word_sum(header) + header_word_sum(header));
  header.check = header_check(header);
  target_->write_at(0, {reinterpret_cast<const char*>(&header), sizeof header});
  target_->set_size(header.file_bytes);
  target_->close();
  let_go(target_->publish());
  record_written_file(path_, header);
}

GraphCompile::GraphCompile(std::string link_file, std::string module_file, std::string path,
                           size_t memory)
    : link_file_(std::move(link_file)),
      module_file_(std::move(module_file)),
      path_(std::move(path)),
      memory_(memory) {}

GraphCompile::~GraphCompile() = default;

std::vector<std::string> GraphCompile::build(const CompileReport& report,
                                             const InterruptPoll& interrupted) {
  if (!needs_out_of_core(link_file_, memory_)) {
    std::vector<std::string> warnings;
    network_ = ModularNetwork::from_files(
        link_file_, module_file_, [&](std::string_view line) { warnings.emplace_back(line); });
    return warnings;
  }
  spilled_ = std::make_unique<OutOfCore>(link_file_, module_file_, path_, memory_);
  std::vector<std::string> warnings = spilled_->read(report, interrupted);
  spilled_->build(report, interrupted);
  return warnings;
}

void GraphCompile::finish(const GraphFileText& text, const CompileReport& report,
                          const InterruptPoll& interrupted) {
  writing([&] {
    if (network_) {
      write_graph_file(path_, *network_, text);
    } else {
      spilled_->finish(text, report, interrupted);
    }
  });
}

size_t GraphCompile::nodes() const {
  return network_ ? network_->n() : spilled_->nodes();
}

size_t GraphCompile::links() const {
  return network_ ? network_->links() : spilled_->links();
}

}  // namespace orvelle
