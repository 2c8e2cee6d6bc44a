#include "core/graph_search.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <numeric>
#include <vector>

#include "core/parallel.hpp"
#include "core/sparse_graph.hpp"

namespace orvelle {
namespace {

struct Frame {
  size_t node;
  size_t next;
};

// Depth-first pre-order walk from `start` over the rows of `graph`. The visited policy answers
// whether a node is listed and whether the list is full, and appends a newly reached node.
template <class Visited>
void append_reachable(const SparseGraph& graph, size_t start, Visited& visited) {
  std::vector<Frame> stack{{start, graph.begin(start)}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == graph.end(top.node)) {
      stack.pop_back();
      continue;
    }
    const auto j = static_cast<size_t>(graph.target(top.next++));
    if (visited.listed(j)) continue;
    if (visited.full()) return;
    visited.append(j);
    stack.push_back({j, graph.begin(j)});
  }
}

// Nodes listed while clusters are collected one after the other.
class ClusterMarks {
 public:
  explicit ClusterMarks(size_t order) : listed_(order + 1, 0), order_(order) {}
  bool listed(size_t node) const { return listed_[node] != 0; }
  bool full() const { return count_ == order_; }
  void append(size_t node) {
    listed_[node] = 1;
    ++count_;
  }
  size_t count() const { return count_; }

 private:
  std::vector<char> listed_;
  size_t order_;
  size_t count_ = 0;
};

// Position (counted from 1) of the first smallest entry of a list, kept under point updates.
class FirstMinimum {
 public:
  explicit FirstMinimum(std::span<const int32_t> values) : values_(values.begin(), values.end()) {
    while (leaves_ < values_.size()) leaves_ *= 2;
    tree_.assign(2 * leaves_, kNone);
    for (size_t p = 0; p < values_.size(); ++p) tree_[leaves_ + p] = p;
    for (size_t node = leaves_ - 1; node >= 1; --node) combine(node);
  }
  size_t position() const { return tree_[1] + 1; }
  void update(size_t index, int32_t value) {
    values_[index] = value;
    for (size_t node = (leaves_ + index) / 2; node >= 1; node /= 2) combine(node);
  }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();
  void combine(size_t node) {
    const size_t left = tree_[2 * node];
    const size_t right = tree_[2 * node + 1];
    const bool take_left = right == kNone || (left != kNone && values_[left] <= values_[right]);
    tree_[node] = take_left ? left : right;
  }

  std::vector<int32_t> values_;
  size_t leaves_ = 1;
  std::vector<size_t> tree_;  // index of the first smallest value below each tree node
};

// The visited list vm(1..nf+1) of findtree. Its listed part is vm(1..count), count being the
// position of its first smallest entry less one, recomputed after every append as the search
// started from the appended node does; membership counts only the values 1..nf. A node
// appended during the call stays visited even when an append moves the listed end before it:
// otherwise a list whose smallest entry keeps moving could make the search append forever.
class VisitedList {
 public:
  VisitedList(std::span<int32_t> vm, size_t order)
      : vm_(vm.first(order + 1)),
        order_(order),
        minimum_(vm_),
        times_listed_(order + 1, 0),
        appended_(order + 1, 0) {
    move_listed_end(minimum_.position());
  }
  bool listed(size_t node) const { return times_listed_[node] != 0 || appended_[node] != 0; }
  bool full() const { return count_ == order_; }
  void append(size_t node) {
    appended_[node] = 1;
    vm_[count_] = static_cast<int32_t>(node);
    minimum_.update(count_, static_cast<int32_t>(node));
    move_listed_end(minimum_.position());
  }
  size_t count() const { return count_; }

 private:
  void move_listed_end(size_t first_minimum) {
    const size_t new_count = std::min(first_minimum - 1, order_);
    for (; count_ < new_count; ++count_) tally(vm_[count_], 1);
    for (; count_ > new_count; --count_) tally(vm_[count_ - 1], -1);
  }
  void tally(int32_t value, int64_t change) {
    if (value >= 1 && static_cast<size_t>(value) <= order_) {
      times_listed_[static_cast<size_t>(value)] += change;
    }
  }

  std::span<int32_t> vm_;
  size_t order_;
  FirstMinimum minimum_;
  std::vector<int64_t> times_listed_;
  std::vector<char> appended_;
  size_t count_ = 0;
};

// Nodes whose links one task joins.
constexpr size_t kNodesPerTask = size_t{1} << 14;

// Union-find over the nodes 1..n that several threads join at once, lock-free: a root is hooked
// only under a smaller node, with compare-and-swap, so every tree's root is its smallest node and
// the trees that come out are the same partition however the threads interleave.
class SharedForest {
 public:
  explicit SharedForest(size_t n) : parent_(n + 1) {
    std::iota(parent_.begin(), parent_.end(), uint32_t{0});
  }

  void unite(uint32_t a, uint32_t b) {
    while (true) {
      a = root(a);
      b = root(b);
      if (a == b) return;
      if (a < b) std::swap(a, b);
      uint32_t expected = a;
      if (link(a).compare_exchange_weak(expected, b, std::memory_order_relaxed)) return;
    }
  }

  // Halves the path on the way: a node that is not a root only ever moves to an ancestor.
  uint32_t root(uint32_t x) {
    while (true) {
      const uint32_t up = link(x).load(std::memory_order_relaxed);
      if (up == x) return x;
      const uint32_t above = link(up).load(std::memory_order_relaxed);
      if (above != up) link(x).store(above, std::memory_order_relaxed);
      x = above;
    }
  }

  // Once no thread joins any more: the number of trees and the size of the largest.
  void count(int32_t& largest, int32_t& trees) {
    std::vector<uint32_t> size(parent_.size(), 0);
    trees = 0;
    for (uint32_t x = 1; x < parent_.size(); ++x) {
      const uint32_t top = root(x);
      ++size[top];
      if (top == x) ++trees;
    }
    largest = static_cast<int32_t>(*std::max_element(size.begin(), size.end()));
  }

 private:
  std::atomic_ref<uint32_t> link(uint32_t x) { return std::atomic_ref<uint32_t>(parent_[x]); }

  std::vector<uint32_t> parent_;
};

// Links that every node joins before the largest tree is looked for.
constexpr size_t kFirstLinks = 2;
// Nodes whose trees vote for the largest one.
constexpr size_t kVoters = 1024;

// Calls join(first, last) for the ranges of nodes that make up 1..order, on every core.
template <class Join>
void for_node_ranges(size_t order, Join join) {
  const size_t tasks = (order + kNodesPerTask - 1) / kNodesPerTask;
  parallel_tasks(tasks, thread_count(0, tasks),
                 [&](size_t task, size_t, const std::atomic<bool>&) {
                   join(task * kNodesPerTask + 1, std::min(order, (task + 1) * kNodesPerTask));
                 },
                 {});
}

// The root that the most of some nodes spread over the graph have: most likely the root of its
// largest tree.
uint32_t commonest_root(SharedForest& forest, size_t order) {
  std::vector<uint32_t> roots;
  for (size_t k = 0; k < std::min(kVoters, order); ++k) {
    roots.push_back(forest.root(static_cast<uint32_t>(1 + k * order / std::min(kVoters, order))));
  }
  std::sort(roots.begin(), roots.end());
  uint32_t commonest = roots.front();
  size_t most = 0;
  for (auto run = roots.begin(); run != roots.end();) {
    const auto next = std::upper_bound(run, roots.end(), *run);
    if (static_cast<size_t>(next - run) > most) {
      most = static_cast<size_t>(next - run);
      commonest = *run;
    }
    run = next;
  }
  return commonest;
}

size_t order_of(int32_t nf) {
  return nf > 0 ? static_cast<size_t>(nf) : 0;
}

}  // namespace

void findneighbors(std::span<const int32_t> jj, int32_t n, int32_t nf, std::span<int32_t> v,
                   int32_t& m) {
  const size_t order = order_of(nf);
  m = 0;
  if (order == 0) return;  // no row to read, and n may be any number
  const int32_t* row_start = jj.data() + (n - 1);
  for (size_t j = 1; j <= order; ++j) {
    if (row_start[(j - 1) * order] == 1) v[static_cast<size_t>(m++)] = static_cast<int32_t>(j);
  }
}

void findtree(std::span<const int32_t> jj, std::span<int32_t> vm, int32_t n, int32_t nf,
              int32_t& nvm) {
  const size_t order = order_of(nf);
  VisitedList visited(vm, order);
  if (order > 0) {
    append_reachable(SparseGraph::from_dense_rows(jj, order), static_cast<size_t>(n), visited);
  }
  nvm = static_cast<int32_t>(visited.count());
}

// Every node first joins its first few neighbours, which on most graphs leaves one tree far
// larger than the others. The other links then need joining only from the side of a node outside
// that tree: a link between two of its nodes joins nothing, and the graph being symmetric, a link
// that leaves it is also a link of its other end.
void clusters(const SparseGraph& graph, int32_t& maxsize, int32_t& icount) {
  const size_t order = graph.order();
  maxsize = 0;
  icount = 0;
  if (order == 0) return;
  SharedForest forest(order);
  for_node_ranges(order, [&](size_t first, size_t last) {
    for (size_t i = first; i <= last; ++i) {
      for (const int32_t j : graph.neighbours(i).first(std::min(kFirstLinks, graph.degree(i)))) {
        forest.unite(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
      }
    }
  });
  const uint32_t largest = commonest_root(forest, order);
  for_node_ranges(order, [&](size_t first, size_t last) {
    for (size_t i = first; i <= last; ++i) {
      if (forest.root(static_cast<uint32_t>(i)) == largest) continue;
      for (const int32_t j : graph.neighbours(i).subspan(std::min(kFirstLinks, graph.degree(i)))) {
        forest.unite(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
      }
    }
  });
  forest.count(maxsize, icount);
}

void clusters(std::span<const int32_t> jj, int32_t nf, int32_t& maxsize, int32_t& icount) {
  const size_t order = order_of(nf);
  const SparseGraph rows = SparseGraph::from_dense_rows(jj, order);
  maxsize = 0;
  icount = 0;
  ClusterMarks marks(order);
  size_t next_start = 1;
  while (!marks.full()) {
    while (marks.listed(next_start)) ++next_start;
    const size_t before = marks.count();
    marks.append(next_start);
    append_reachable(rows, next_start, marks);
    ++icount;
    maxsize = std::max(maxsize, static_cast<int32_t>(marks.count() - before));
  }
}

}  // namespace orvelle
