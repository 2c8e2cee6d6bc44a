#include "core/link_ends.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <numeric>

#include "core/parallel.hpp"

namespace orvelle {
namespace {

// Link lines that one thread hands to LinkEnds at the least.
constexpr size_t kLinesPerPiece = size_t{1} << 16;

// The arrays of a graph built here, which its view keeps alive.
struct GraphArrays {
  std::vector<size_t, UninitializedAllocator<size_t>> offsets;
  LinkArray targets;
};

// The rows of one range of nodes once built: their distinct entries, row after row.
struct RangeRows {
  std::span<const int32_t> entries;
  size_t self_links = 0;
};

// Runs work(task, worker) for task = 0..count-1 on every core.
template <class Work>
void each_task(size_t count, Work work) {
  parallel_tasks(count, thread_count(0, count),
                 [&](size_t task, size_t worker, const std::atomic<bool>&) { work(task, worker); },
                 {});
}

// Keeps each target of the sorted rows of nodes first..last, gathered in `targets` (node
// first + k's at [starts[k], starts[k + 1])), once and puts them row after row into `rows`, in
// the arena; row_ends[node - base] is set to the row's end within the range and
// degrees[node - base] to its length.
void distinct_rows(size_t first, size_t last, size_t base, std::span<const size_t> starts,
                   std::span<int32_t> targets, PageArena& arena, RangeRows& rows,
                   std::span<size_t> row_ends, std::span<int32_t> degrees) {
  size_t kept = 0;
  for (size_t node = first; node <= last; ++node) {
    const auto begin = targets.begin() + static_cast<std::ptrdiff_t>(starts[node - first]);
    const auto end = targets.begin() + static_cast<std::ptrdiff_t>(starts[node - first + 1]);
    const auto distinct_end = std::unique(begin, end);
    if (std::binary_search(begin, distinct_end, static_cast<int32_t>(node))) ++rows.self_links;
    const auto destination = targets.begin() + static_cast<std::ptrdiff_t>(kept);
    if (destination != begin) std::copy(begin, distinct_end, destination);
    const auto degree = static_cast<size_t>(distinct_end - begin);
    kept += degree;
    degrees[node - base] = static_cast<int32_t>(degree);
    row_ends[node - base] = kept;
  }
  rows.entries = arena.copy_of<int32_t>(targets.first(kept));
}

// The first `count` elements of `room`, which grows in the arena when they do not fit: an
// array that one thread reuses from task to task.
template <class T>
std::span<T> room_for(size_t count, std::span<T>& room, PageArena& arena) {
  if (room.size() < count) room = arena.take<T>(std::max(count, room.size() + room.size() / 2));
  return room.first(count);
}

}  // namespace

// What one thread gathers ranges' ends in, its arrays kept from range to range (each grows in
// the arena of the gathering when a range needs more).
struct LinkEnds::GatherBuffer {
  explicit GatherBuffer(PageArena& arena) : arena(&arena) {}
  PageArena* arena;
  std::span<size_t> starts;
  std::span<size_t> next;
  std::span<size_t> digit_starts;
  std::span<int32_t> targets;
  std::span<uint64_t> keys;
  std::span<uint64_t> sorted;
};

LinkEnds::LinkEnds(size_t pieces) : pieces_(pieces), arena_(std::make_unique<PageArena>()) {}

LinkEnds LinkEnds::of_links(std::span<const int32_t> first, std::span<const int32_t> second) {
  const size_t pieces = thread_count(0, first.size() / kLinesPerPiece + 1);
  LinkEnds ends(pieces);
  each_task(pieces, [&](size_t piece, size_t) {
    const size_t low = first.size() * piece / pieces;
    const size_t count = first.size() * (piece + 1) / pieces - low;
    ends.add_piece(piece, first.subspan(low, count), second.subspan(low, count));
  });
  return ends;
}

void LinkEnds::add_piece(size_t piece, std::span<const int32_t> first,
                         std::span<const int32_t> second) {
  pieces_[piece].links = first.size();
  fill_piece(pieces_[piece], [&](auto put) {
    for (size_t l = 0; l < first.size(); ++l) {
      put(first[l], second[l]);
      if (first[l] != second[l]) put(second[l], first[l]);
    }
  });
}

void LinkEnds::add_ends(size_t piece, std::span<const int32_t> nodes,
                        std::span<const int32_t> targets) {
  fill_piece(pieces_[piece], [&](auto put) {
    for (size_t e = 0; e < nodes.size(); ++e) put(nodes[e], targets[e]);
  });
}

// The ends that each_end(put) puts, put(node, target), into `ends` by range (each_end is called
// twice: to count them, then to place them).
template <class EachEnd>
void LinkEnds::fill_piece(Piece& ends, EachEnd each_end) {
  auto range_of = [](int32_t node) { return static_cast<size_t>(node) >> kRangeBits; };
  int32_t largest = 0;
  each_end([&](int32_t node, int32_t) { largest = std::max(largest, node); });
  ends.range_starts = arena_->take<size_t>(range_of(largest) + 2);
  std::ranges::fill(ends.range_starts, 0);
  each_end([&](int32_t node, int32_t) { ++ends.range_starts[range_of(node) + 1]; });
  std::partial_sum(ends.range_starts.begin(), ends.range_starts.end(), ends.range_starts.begin());
  ends.local = arena_->take<uint16_t>(ends.range_starts.back());
  ends.target = arena_->take<int32_t>(ends.range_starts.back());
  std::vector<size_t> next(ends.range_starts.begin(), ends.range_starts.end() - 1);
  each_end([&](int32_t node, int32_t target) {
    const size_t place = next[range_of(node)]++;
    ends.local[place] = static_cast<uint16_t>(node & ((1u << kRangeBits) - 1));
    ends.target[place] = target;
  });
}

void LinkEnds::keep_pieces(size_t count) {
  pieces_.resize(std::min(count, pieces_.size()));
}

size_t LinkEnds::links() const {
  size_t count = 0;
  for (const Piece& piece : pieces_) count += piece.links;
  return count;
}

// Calls visit(node, target) for every end whose node lies in `range`, piece after piece.
template <class Visit>
void LinkEnds::for_each_end_in(size_t range, Visit visit) const {
  const size_t base = range << kRangeBits;
  for (const Piece& piece : pieces_) {
    if (range + 1 >= piece.range_starts.size()) continue;
    for (size_t e = piece.range_starts[range]; e < piece.range_starts[range + 1]; ++e) {
      visit(base + piece.local[e], piece.target[e]);
    }
  }
}

// The ends of the range's nodes first..last, node by node and each node's in increasing order
// of target: a radix sort of the ends by target, in digits of at most kMostDigitBits of the
// target_bits a target has, then a counting sort by node, which keeps that order. Cost O(ends
// of the range) per digit, a few digits.
LinkEnds::Gathered LinkEnds::gather(size_t range, size_t first, size_t last, unsigned target_bits,
                                    GatherBuffer& buffer) const {
  PageArena& arena = *buffer.arena;
  const std::span<size_t> starts = room_for(last - first + 2, buffer.starts, arena);
  std::ranges::fill(starts, 0);
  size_t ends = 0;
  for (const Piece& piece : pieces_) {
    if (range + 1 < piece.range_starts.size())
      ends += piece.range_starts[range + 1] - piece.range_starts[range];
  }
  // the range's ends as keys (node - first) << 32 | target, and their copy in a radix pass
  std::span<uint64_t> keys = room_for(ends, buffer.keys, arena);
  std::span<uint64_t> sorted = room_for(ends, buffer.sorted, arena);
  size_t end = 0;
  for_each_end_in(range, [&](size_t node, int32_t target) {
    ++starts[node - first + 1];
    keys[end++] = static_cast<uint64_t>(node - first) << 32 | static_cast<uint32_t>(target);
  });
  // digits of no more bits than the ends need, so that a range of few ends clears few counts
  const unsigned most_bits =
      std::clamp(static_cast<unsigned>(std::bit_width(ends)), 4u, kMostDigitBits);
  const unsigned digits = std::max(1u, (target_bits + most_bits - 1) / most_bits);
  const unsigned digit_bits = (target_bits + digits - 1) / digits;
  const uint64_t mask = (uint64_t{1} << digit_bits) - 1;
  const std::span<size_t> digit_starts = room_for(mask + 2, buffer.digit_starts, arena);
  for (unsigned shift = 0; shift < target_bits; shift += digit_bits) {
    std::ranges::fill(digit_starts, 0);
    for (const uint64_t key : keys) ++digit_starts[((key >> shift) & mask) + 1];
    std::partial_sum(digit_starts.begin(), digit_starts.end(), digit_starts.begin());
    for (const uint64_t key : keys) sorted[digit_starts[(key >> shift) & mask]++] = key;
    std::swap(keys, sorted);
  }
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  const std::span<int32_t> targets = room_for(ends, buffer.targets, arena);
  const std::span<size_t> next = room_for(starts.size() - 1, buffer.next, arena);
  std::copy(starts.begin(), starts.end() - 1, next.begin());
  for (const uint64_t key : keys) {
    targets[next[key >> 32]++] = static_cast<int32_t>(static_cast<uint32_t>(key));
  }
  return {starts, targets};
}

// The rows of ranges [first_range, end_range) into `targets`, row_ends[k] and degrees[k] for node
// first + k (first the range's first node, or 1): each range's rows sorted and made distinct in
// a buffer of its thread and kept, the ends let go, then the ranges' rows copied where those
// before them end. Returns the self-links.
size_t LinkEnds::build_into(size_t n, size_t first_range, size_t end_range,
                            std::span<size_t> row_ends, std::span<int32_t> degrees,
                            LinkArray& targets) && {
  const size_t base = std::max<size_t>(first_range << kRangeBits, 1);
  const size_t ranges = end_range - first_range;
  std::vector<RangeRows> rows(ranges);
  PageArena rows_arena;
  auto nodes_of = [&](size_t range) {
    return std::pair{std::max<size_t>(range << kRangeBits, 1),
                     std::min(((range + 1) << kRangeBits) - 1, n)};
  };
  {
    PageArena gather_arena;
    std::vector<GatherBuffer> buffers(thread_count(0, ranges), GatherBuffer(gather_arena));
    each_task(ranges, [&](size_t task, size_t worker) {
      const size_t range = first_range + task;
      const auto [first, last] = nodes_of(range);
      const Gathered gathered =
          gather(range, first, last, static_cast<unsigned>(std::bit_width(n)), buffers[worker]);
      distinct_rows(first, last, base, gathered.starts, gathered.targets, rows_arena, rows[task],
                    row_ends, degrees);
    });
  }
  pieces_ = {};
  arena_.reset();
  std::vector<size_t> starts(ranges + 1, 0);
  size_t self_links = 0;
  for (size_t task = 0; task < ranges; ++task) {
    starts[task + 1] = starts[task] + rows[task].entries.size();
    self_links += rows[task].self_links;
  }
  targets.resize(starts[ranges]);
  each_task(ranges, [&](size_t task, size_t) {
    const auto [first, last] = nodes_of(first_range + task);
    std::ranges::copy(rows[task].entries,
                      targets.begin() + static_cast<std::ptrdiff_t>(starts[task]));
    for (size_t node = first; node <= last; ++node) row_ends[node - base] += starts[task];
  });
  return self_links;
}

BuiltGraph LinkEnds::build(size_t n) && {
  auto arrays = std::make_shared<GraphArrays>();
  arrays->offsets.resize(n + 2);
  const std::span<size_t> offsets(arrays->offsets);
  offsets[0] = 0;
  offsets[1] = 0;
  BuiltGraph built;
  built.degrees.resize(n);
  // Node i's row ends at offsets[i + 1].
  built.self_links = std::move(*this).build_into(n, 0, (n >> kRangeBits) + 1, offsets.subspan(2),
                                                 built.degrees, arrays->targets);
  const std::span<const int32_t> targets(arrays->targets);
  built.graph = SparseGraph::view(offsets, targets, std::move(arrays));
  return built;
}

WindowRows LinkEnds::build_rows(size_t n, size_t first_range, size_t end_range) && {
  const size_t first = std::max<size_t>(first_range << kRangeBits, 1);
  const size_t last = std::min((end_range << kRangeBits) - 1, n);
  WindowRows rows;
  rows.first_node = first;
  rows.row_ends.resize(last - first + 1);
  rows.degrees.resize(last - first + 1);
  rows.self_links = std::move(*this).build_into(n, first_range, end_range, rows.row_ends,
                                                rows.degrees, rows.targets);
  return rows;
}

}  // namespace orvelle
