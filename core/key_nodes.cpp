#include "core/key_nodes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <span>
#include <tuple>
#include <utility>

namespace orvelle {
namespace {

constexpr double kUniformSteps = 0x1p24;  // a uniform draw is j / 2^24, 1 <= j < 2^24

// Whether some j / 2^24, 1 <= j < 2^24, lies in [low, high): the least j at or above low does.
bool holds_a_draw(float low, float high) {
  const double j = std::max(1.0, std::ceil(static_cast<double>(low) * kUniformSteps));
  return j < kUniformSteps && j < static_cast<double>(high) * kUniformSteps;
}

// Buckets of width 2^shift over [0, total), total the last of the non-decreasing `ends`, at most
// 2^bucket_bits of them: the shift and, for every bucket, the first index whose end exceeds the
// bucket's lowest value, found by one walk up the ends. Requires total > 0. Cost O(ends +
// buckets).
std::pair<unsigned, std::vector<uint32_t>> bucket_firsts(std::span<const uint64_t> ends,
                                                         unsigned bucket_bits) {
  const uint64_t total = ends.back();
  const auto value_bits = static_cast<unsigned>(std::bit_width(total - 1));
  const unsigned shift = value_bits > bucket_bits ? value_bits - bucket_bits : 0;
  const size_t buckets = static_cast<size_t>((total - 1) >> shift) + 1;
  std::vector<uint32_t> firsts(buckets);
  size_t index = 0;
  for (size_t b = 0; b < buckets; ++b) {
    const uint64_t low = static_cast<uint64_t>(b) << shift;
    while (ends[index] <= low) ++index;
    firsts[b] = static_cast<uint32_t>(index);
  }
  return {shift, std::move(firsts)};
}

}  // namespace

// starts_[b] is the first entry greater than b / buckets, found by one walk up the distribution
// as the bucket edges rise: the place std::upper_bound gives on a non-decreasing distribution.
KeyNodeTable::KeyNodeTable(std::span<const float> key_prob)
    : key_prob_(key_prob),
      buckets_(std::min(kMostBuckets, std::bit_ceil(std::max<size_t>(key_prob.size(), 1)))),
      starts_(buckets_ + 1) {
  size_t entry = 0;
  for (size_t b = 0; b <= buckets_; ++b) {
    const float low = static_cast<float>(b) / static_cast<float>(buckets_);
    while (entry < key_prob.size() && !(low < key_prob[entry])) ++entry;
    starts_[b] = static_cast<uint32_t>(entry);
  }
}

void KeyNodeTable::prefetch(float u) const {
  const auto bucket = static_cast<size_t>(u * static_cast<float>(buckets_));
  __builtin_prefetch(key_prob_.data() + starts_[bucket]);
}

size_t KeyNodeTable::first_greater(float u) const {
  const auto bucket = static_cast<size_t>(u * static_cast<float>(buckets_));
  const auto begin = key_prob_.begin() + starts_[bucket];
  const auto end = key_prob_.begin() + starts_[bucket + 1];
  const auto index = static_cast<size_t>(std::upper_bound(begin, end, u) - key_prob_.begin());
  return std::min(index, key_prob_.size() - 1);
}

size_t unreachable_nodes(std::span<const float> key_prob, std::span<const float> weights) {
  const size_t n = std::min(key_prob.size(), weights.size());
  size_t unreachable = 0;
  for (size_t k = 0; k < n; ++k) {
    const float low = k == 0 ? 0.0f : key_prob[k - 1];
    if (weights[k] > 0.0f && !holds_a_draw(low, key_prob[k])) ++unreachable;
  }
  return unreachable;
}

// The buckets cover [0, Q) in widths of 2^shift_, the narrowest that keep them at most 2^22 and
// at most one for every two nodes (above n/8 of them when Q allows); starts_[b] is the first
// node whose running sum exceeds b * 2^shift_, found by one walk up the sums.
ExactKeyTable::ExactKeyTable(std::vector<uint64_t> weights) : sums_(std::move(weights)) {
  std::partial_sum(sums_.begin(), sums_.end(), sums_.begin());
  if (total() == 0) return;
  const auto node_bits = static_cast<unsigned>(std::bit_width(sums_.size()));
  const unsigned bucket_bits = std::min(kMostBucketBits, node_bits > 2 ? node_bits - 2 : 0);
  std::tie(shift_, starts_) = bucket_firsts(sums_, bucket_bits);
  starts_.push_back(static_cast<uint32_t>(sums_.size() - 1));
}

void ExactKeyTable::prefetch(uint64_t value) const {
  __builtin_prefetch(sums_.data() + starts_[value >> shift_]);
}

size_t ExactKeyTable::node_of(uint64_t value) const {
  const size_t bucket = value >> shift_;
  const auto begin = sums_.begin() + starts_[bucket];
  const auto end = sums_.begin() + starts_[bucket + 1];
  return static_cast<size_t>(std::upper_bound(begin, end, value) - sums_.begin());
}

// The buckets cover [0, Q) in widths of 2^shift_, the narrowest that keep them at most 2^22 and
// at most four for every module drawn; modules_[b] is the module of the value b * 2^shift_.
ModuleKeyTable::ModuleKeyTable(std::span<const int32_t> module_sizes,
                               std::span<const int32_t> module_status) {
  uint64_t first = 0;
  uint64_t value = 0;
  for (size_t i = 0; i < module_sizes.size(); ++i) {
    const auto size = static_cast<uint64_t>(module_sizes[i]);
    if (module_status[i] == 0 && size > 0) {
      starts_.push_back(value);
      first_node_.push_back(first);
      value += size;
    }
    first += size;
  }
  if (first_node_.empty()) return;
  starts_.push_back(value);
  const auto module_bits = static_cast<unsigned>(std::bit_width(first_node_.size()));
  const unsigned bucket_bits = std::min(kMostBucketBits, module_bits + 2);
  // module k's values end where module k + 1's begin
  std::tie(shift_, modules_) = bucket_firsts(std::span(starts_).subspan(1), bucket_bits);
  modules_.push_back(static_cast<uint32_t>(first_node_.size() - 1));
}

size_t ModuleKeyTable::node_of(uint64_t value) const {
  const size_t bucket = value >> shift_;
  const auto begin = starts_.begin() + modules_[bucket] + 1;
  const auto end = starts_.begin() + modules_[bucket + 1] + 1;
  const auto module =
      static_cast<size_t>(std::upper_bound(begin, end, value) - starts_.begin()) - 1;
  return static_cast<size_t>(first_node_[module] + (value - starts_[module]));
}

}  // namespace orvelle
