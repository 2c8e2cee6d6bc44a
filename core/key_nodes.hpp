// Key-node draws from a cumulative distribution over the nodes: a run's 32-bit key_prob, drawn
// by one uniform u = k / 2^24 per key node, and an exact table of integer weights, drawn by one
// unbiased 64-bit integer per key node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvelle {

// The draw of a key node from a cumulative distribution: the index of the first entry greater
// than u, or the last entry when none is, found in one of up to 2^16 buckets of [0, 1), each
// knowing the range of entries its draws can reach. The same index as a search of the whole
// distribution, in a few reads instead of log n.
class KeyNodeTable {
 public:
  explicit KeyNodeTable(std::span<const float> key_prob);
  // Requires 0 <= u < 1. Cost O(log of the entries in u's bucket).
  size_t first_greater(float u) const;
  // Asks for the memory that first_greater(u) reads, so that a later call finds it at hand.
  void prefetch(float u) const;

 private:
  static constexpr size_t kMostBuckets = size_t{1} << 16;
  std::span<const float> key_prob_;
  size_t buckets_;
  std::vector<uint32_t> starts_;  // bucket b's draws reach entries [starts_[b], starts_[b + 1]]
};

// The nodes of positive weight (weights[k] > 0) that no draw u = j / 2^24, 1 <= j < 2^24, can
// reach in the cumulative key_prob, where u reaches the first entry greater than u: node k is
// reached exactly when some such u lies in [key_prob(k - 1), key_prob(k)), key_prob(0) = 0.
// Counts the first min(key_prob.size(), weights.size()) nodes. Cost O(n).
size_t unreachable_nodes(std::span<const float> key_prob, std::span<const float> weights);

// The key-node distribution of integer weights q(1..n): node k is drawn with probability
// exactly q(k) / Q, Q = q(1) + ... + q(n), by one unbiased integer v in [0, Q) from the
// generator (UniformGenerator::below) and the first node whose running sum exceeds v. The node
// is found in one of up to n/2 (at most 2^22) buckets of equal width over [0, Q), each
// knowing the range of nodes its values reach, and a binary search within: a few reads, one
// of them usually a cache miss. Requires Q < 2^64.
class ExactKeyTable {
 public:
  // Takes the weights and turns them into their running sums. Cost O(n).
  explicit ExactKeyTable(std::vector<uint64_t> weights);

  // Q; 0 when no node has weight (then nothing can be drawn).
  uint64_t total() const { return sums_.empty() ? 0 : sums_.back(); }
  // The running sums q(1) + ... + q(k + 1) at k, for k = 0..n-1.
  std::span<const uint64_t> running_sums() const { return sums_; }
  // The index (from 0) of the node that value reaches. Requires value < total(). Cost O(log of
  // the nodes in value's bucket).
  size_t node_of(uint64_t value) const;
  // Asks for the memory that node_of(value) reads.
  void prefetch(uint64_t value) const;

 private:
  static constexpr unsigned kMostBucketBits = 22;
  std::vector<uint64_t> sums_;
  unsigned shift_ = 0;            // value v lies in bucket v >> shift_
  std::vector<uint32_t> starts_;  // bucket b's values reach nodes [starts_[b], starts_[b + 1]]
};

// The key-node distribution of equal weights over the nodes of the modules not hidden (the
// uniform criterion's): node k is drawn with probability 1 / Q, Q the nodes of those modules,
// by one unbiased integer v in [0, Q) and the (v + 1)-th of those nodes, which is the node
// ExactKeyTable::node_of(v) finds for weights 1 on them and 0 elsewhere. Holds one entry per
// module, none per node.
class ModuleKeyTable {
 public:
  // Module i covers the next module_sizes[i] nodes; module_status[i] = 1 hides it. Cost
  // O(modules).
  ModuleKeyTable(std::span<const int32_t> module_sizes, std::span<const int32_t> module_status);

  // Q; 0 when every module is hidden or empty.
  uint64_t total() const { return starts_.empty() ? 0 : starts_.back(); }
  // The index (from 0) of the node that value reaches. Requires value < total(). Cost O(1)
  // for modules of like sizes: value's bucket holds the start of at most a few modules.
  size_t node_of(uint64_t value) const;

 private:
  static constexpr unsigned kMostBucketBits = 22;
  std::vector<uint64_t> starts_;      // the values that reach the modules drawn, at their first
  std::vector<uint64_t> first_node_;  // node (starts_ has one more entry, the total)
  unsigned shift_ = 0;                // value v lies in bucket v >> shift_
  std::vector<uint32_t> modules_;  // bucket b's values reach modules [modules_[b], modules_[b + 1]]
};

}  // namespace orvelle
