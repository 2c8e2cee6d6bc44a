#include "core/sparse_graph.hpp"

#include <algorithm>
#include <utility>

namespace orvelle {
namespace {

template <class Visit>
void for_each_dense_link(std::span<const int32_t> jj, size_t nf, Visit visit) {
  for (size_t j = 1; j <= nf; ++j) {
    const int32_t* column = jj.data() + (j - 1) * nf;
    for (size_t i = 1; i <= nf; ++i) {
      if (column[i - 1] == 1) visit(i, j);
    }
  }
}

// Turns per-node counts (offsets[i + 1] = count of node i) into running offsets.
void accumulate_offsets(std::vector<size_t>& offsets) {
  for (size_t i = 1; i < offsets.size(); ++i) offsets[i] += offsets[i - 1];
}

}  // namespace

SparseGraph SparseGraph::from_dense_rows(std::span<const int32_t> jj, size_t nf) {
  std::vector<size_t> offsets(nf + 2, 0);
  for_each_dense_link(jj, nf, [&](size_t i, size_t) { ++offsets[i + 1]; });
  accumulate_offsets(offsets);
  std::vector<int32_t> targets(offsets[nf + 1]);
  std::vector<size_t> fill(offsets.begin(), offsets.end() - 1);
  for_each_dense_link(jj, nf,
                      [&](size_t i, size_t j) { targets[fill[i]++] = static_cast<int32_t>(j); });
  return SparseGraph(std::move(offsets), std::move(targets));
}

SparseGraph SparseGraph::from_links(size_t n, std::span<const int32_t> first,
                                    std::span<const int32_t> second) {
  std::vector<size_t> offsets(n + 2, 0);
  auto each_end = [&](auto visit) {
    for (size_t l = 0; l < first.size(); ++l) {
      const auto i = static_cast<size_t>(first[l]);
      const auto j = static_cast<size_t>(second[l]);
      visit(i, j);
      if (i != j) visit(j, i);
    }
  };
  each_end([&](size_t i, size_t) { ++offsets[i + 1]; });
  accumulate_offsets(offsets);
  std::vector<int32_t> targets(offsets[n + 1]);
  std::vector<size_t> fill(offsets.begin(), offsets.end() - 1);
  each_end([&](size_t i, size_t j) { targets[fill[i]++] = static_cast<int32_t>(j); });
  std::vector<size_t> compact(n + 2, 0);
  size_t kept = 0;
  for (size_t node = 1; node <= n; ++node) {
    auto row_begin = targets.begin() + static_cast<std::ptrdiff_t>(offsets[node]);
    auto row_end = targets.begin() + static_cast<std::ptrdiff_t>(offsets[node + 1]);
    std::sort(row_begin, row_end);
    row_end = std::unique(row_begin, row_end);
    compact[node] = kept;
    kept = static_cast<size_t>(
        std::copy(row_begin, row_end, targets.begin() + static_cast<std::ptrdiff_t>(kept)) -
        targets.begin());
  }
  compact[n + 1] = kept;
  compact[0] = 0;
  targets.resize(kept);
  targets.shrink_to_fit();
  return SparseGraph(std::move(compact), std::move(targets));
}

}  // namespace orvelle
