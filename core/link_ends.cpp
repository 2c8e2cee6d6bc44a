#include "core/link_ends.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>

#include "core/parallel.hpp"

namespace orvelle {
namespace {

// The arrays of a graph built here, which its view keeps alive.
struct GraphArrays {
  std::vector<size_t> offsets;
  std::vector<int32_t, UninitializedAllocator<int32_t>> targets;
};

}  // namespace

LinkEnds::LinkEnds(size_t pieces) : pieces_(pieces) {}

void LinkEnds::add_piece(size_t piece, std::span<const int32_t> first,
                         std::span<const int32_t> second) {
  Piece& ends = pieces_[piece];
  ends.links = first.size();
  int32_t largest = 0;
  for (size_t l = 0; l < first.size(); ++l) largest = std::max({largest, first[l], second[l]});
  auto range_of = [](int32_t node) { return static_cast<size_t>(node) >> kRangeBits; };
  ends.range_starts.assign(range_of(largest) + 2, 0);
  for (size_t l = 0; l < first.size(); ++l) {
    ++ends.range_starts[range_of(first[l]) + 1];
    if (first[l] != second[l]) ++ends.range_starts[range_of(second[l]) + 1];
  }
  std::partial_sum(ends.range_starts.begin(), ends.range_starts.end(), ends.range_starts.begin());
  ends.local.resize(ends.range_starts.back());
  ends.target.resize(ends.range_starts.back());
  std::vector<size_t> next(ends.range_starts.begin(), ends.range_starts.end() - 1);
  auto put = [&](int32_t node, int32_t target) {
    const size_t place = next[range_of(node)]++;
    ends.local[place] = static_cast<uint16_t>(node & ((1u << kRangeBits) - 1));
    ends.target[place] = target;
  };
  for (size_t l = 0; l < first.size(); ++l) {
    put(first[l], second[l]);
    if (first[l] != second[l]) put(second[l], first[l]);
  }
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

// offsets[node + 1] = the ends of every node of the range, repeats included.
void LinkEnds::count_range(size_t range, std::vector<size_t>& offsets) const {
  for_each_end_in(range, [&](size_t node, int32_t) { ++offsets[node + 1]; });
}

// Fills the rows of the range's nodes at their offsets, sorts them and keeps each target once,
// kept[node] being the targets left at the start of its row (fewer than 2^31: one per node).
void LinkEnds::fill_range(size_t range, std::span<const size_t> offsets, std::span<int32_t> targets,
                          std::vector<uint32_t>& kept) {
  const size_t first = std::max<size_t>(range << kRangeBits, 1);
  const size_t last = std::min(((range + 1) << kRangeBits) - 1, offsets.size() - 2);
  std::vector<size_t> next(offsets.begin() + static_cast<std::ptrdiff_t>(first),
                           offsets.begin() + static_cast<std::ptrdiff_t>(last + 1));
  for_each_end_in(range,
                  [&](size_t node, int32_t target) { targets[next[node - first]++] = target; });
  for (size_t node = first; node <= last; ++node) {
    const auto row_begin = targets.begin() + static_cast<std::ptrdiff_t>(offsets[node]);
    const auto row_end = targets.begin() + static_cast<std::ptrdiff_t>(offsets[node + 1]);
    std::sort(row_begin, row_end);
    kept[node] = static_cast<uint32_t>(std::unique(row_begin, row_end) - row_begin);
  }
}

SparseGraph LinkEnds::graph(size_t n) && {
  auto arrays = std::make_shared<GraphArrays>();
  std::vector<size_t>& offsets = arrays->offsets;
  offsets.assign(n + 2, 0);
  const size_t ranges = (n >> kRangeBits) + 1;
  auto each_range = [&](auto work) {
    parallel_tasks(ranges, thread_count(0, ranges),
                   [&](size_t range, size_t, const std::atomic<bool>&) { work(range); }, {});
  };
  each_range([&](size_t range) { count_range(range, offsets); });
  std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
  auto& targets = arrays->targets;
  targets.resize(offsets[n + 1]);
  std::vector<uint32_t> kept(n + 2, 0);
  each_range([&](size_t range) { fill_range(range, offsets, targets, kept); });
  pieces_ = {};
  // Rows move down in order; a row never lands past where it starts.
  size_t total = 0;
  for (size_t node = 1; node <= n; ++node) {
    const auto row = targets.begin() + static_cast<std::ptrdiff_t>(offsets[node]);
    if (total != offsets[node]) {
      std::copy(row, row + static_cast<std::ptrdiff_t>(kept[node]),
                targets.begin() + static_cast<std::ptrdiff_t>(total));
    }
    offsets[node] = total;
    total += kept[node];
  }
  offsets[n + 1] = total;
  const std::span<const size_t> offset_view = offsets;
  const std::span<const int32_t> target_view(targets.data(), total);
  return SparseGraph::view(offset_view, target_view, std::move(arrays));
}

}  // namespace orvelle
