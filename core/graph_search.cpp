#include "core/graph_search.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/sparse_graph.hpp"

namespace orvelle {
namespace {

struct Frame {
  size_t node;
  size_t next;
};

// Depth-first pre-order walk from `start` that appends every reachable node not yet listed,
// stopping as soon as `capacity` nodes are listed. `listed_count` counts listed nodes.
template <class Append>
void append_reachable(const SparseGraph& rows, size_t start, std::vector<char>& listed,
                      size_t& listed_count, size_t capacity, Append append) {
  std::vector<Frame> stack{{start, rows.begin(start)}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == rows.end(top.node)) {
      stack.pop_back();
      continue;
    }
    const size_t j = static_cast<size_t>(rows.target(top.next++));
    if (listed[j]) continue;
    if (listed_count == capacity) return;
    listed[j] = 1;
    ++listed_count;
    append(j);
    stack.push_back({j, rows.begin(j)});
  }
}

// (position of the first smallest entry of vm(1..nf+1)) - 1.
size_t listed_prefix(std::span<const int32_t> vm, size_t nf) {
  int32_t smallest = std::numeric_limits<int32_t>::max();
  size_t position = 1;
  for (size_t p = 1; p <= nf + 1; ++p) {
    if (vm[p - 1] < smallest) {
      smallest = vm[p - 1];
      position = p;
    }
  }
  return position - 1;
}

size_t order_of(int32_t nf) {
  return nf > 0 ? static_cast<size_t>(nf) : 0;
}

}  // namespace

void findneighbors(std::span<const int32_t> jj, int32_t n, int32_t nf, std::span<int32_t> v,
                   int32_t& m) {
  const size_t order = order_of(nf);
  m = 0;
  for (size_t j = 1; j <= order; ++j) {
    if (jj[(j - 1) * order + static_cast<size_t>(n - 1)] == 1)
      v[static_cast<size_t>(m++)] = static_cast<int32_t>(j);
  }
}

void findtree(std::span<const int32_t> jj, std::span<int32_t> vm, int32_t n, int32_t nf,
              int32_t& nvm) {
  const size_t order = order_of(nf);
  size_t count = listed_prefix(vm, order);
  if (order > 0) {
    std::vector<char> listed(order + 1, 0);
    for (size_t p = 1; p <= count; ++p) {
      const int32_t node = vm[p - 1];
      if (node >= 1 && static_cast<size_t>(node) <= order) listed[static_cast<size_t>(node)] = 1;
    }
    const SparseGraph rows = SparseGraph::from_dense_rows(jj, order);
    append_reachable(rows, static_cast<size_t>(n), listed, count, order,
                     [&](size_t node) { vm[count - 1] = static_cast<int32_t>(node); });
  }
  nvm = static_cast<int32_t>(count);
}

void clusters(const SparseGraph& graph, int32_t& maxsize, int32_t& icount) {
  const size_t order = graph.order();
  maxsize = 0;
  icount = 0;
  std::vector<char> listed(order + 1, 0);
  size_t listed_count = 0;
  size_t next_start = 1;
  while (listed_count < order) {
    while (listed[next_start]) ++next_start;
    const size_t before = listed_count;
    listed[next_start] = 1;
    ++listed_count;
    append_reachable(graph, next_start, listed, listed_count, order, [](size_t) {});
    ++icount;
    maxsize = std::max(maxsize, static_cast<int32_t>(listed_count - before));
  }
}

void clusters(std::span<const int32_t> jj, int32_t nf, int32_t& maxsize, int32_t& icount) {
  clusters(SparseGraph::from_dense_rows(jj, order_of(nf)), maxsize, icount);
}

}  // namespace orvelle
