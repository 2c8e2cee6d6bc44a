#include "core/sample.hpp"

#include <algorithm>
#include <bit>
#include <numeric>

#include "core/truncate.hpp"

namespace orvelle {
namespace {

// Index of the first entry greater than u, or the last entry when none is.
size_t first_greater(std::span<const float> cumulative, float u) {
  const auto found = std::upper_bound(cumulative.begin(), cumulative.end(), u);
  const auto index = static_cast<size_t>(found - cumulative.begin());
  return std::min(index, cumulative.size() - 1);
}

}  // namespace

KeyNodeTable::KeyNodeTable(std::span<const float> key_prob)
    : key_prob_(key_prob),
      buckets_(std::min(kMostBuckets, std::bit_ceil(std::max<size_t>(key_prob.size(), 1)))),
      starts_(buckets_ + 1) {
  for (size_t b = 0; b <= buckets_; ++b) {
    const float low = static_cast<float>(b) / static_cast<float>(buckets_);
    starts_[b] = static_cast<uint32_t>(std::upper_bound(key_prob.begin(), key_prob.end(), low) -
                                       key_prob.begin());
  }
}

size_t KeyNodeTable::first_greater(float u) const {
  const auto bucket = static_cast<size_t>(u * static_cast<float>(buckets_));
  const auto begin = key_prob_.begin() + starts_[bucket];
  const auto end = key_prob_.begin() + starts_[bucket + 1];
  const auto index = static_cast<size_t>(std::upper_bound(begin, end, u) - key_prob_.begin());
  return std::min(index, key_prob_.size() - 1);
}

void Components::reset(size_t count) {
  parent_.resize(count + 1);
  size_.assign(count + 1, 1);
  std::iota(parent_.begin(), parent_.end(), uint32_t{0});
}

void Components::unite(size_t p, size_t q) {
  p = root(p);
  q = root(q);
  if (p == q) return;
  if (size_[p] < size_[q]) std::swap(p, q);
  parent_[q] = static_cast<uint32_t>(p);
  size_[p] += size_[q];
}

size_t Components::root(size_t p) {
  while (parent_[p] != p) {
    parent_[p] = parent_[parent_[p]];
    p = parent_[p];
  }
  return p;
}

Sampler::Sampler(const SparseGraph& graph, std::span<const float> entry_weights,
                 std::span<const float> key_prob, std::span<int32_t> idx,
                 std::span<const char> node_hidden, float anfn)
    : graph_(graph),
      entry_weights_(entry_weights),
      key_nodes_(key_prob),
      idx_(idx),
      node_hidden_(node_hidden),
      anfn_(anfn),
      anfn_count_(truncate_to_int(anfn)) {}

void Sampler::clear() {
  for (int32_t node : members_) idx_[static_cast<size_t>(node - 1)] = 0;
  members_.clear();
  drawn_.clear();
  for (size_t entry : marked_entries_) marked_[entry] = 0;
  marked_entries_.clear();
  nkey_ = 0;
}

void Sampler::join(int32_t node) {
  members_.push_back(node);
  idx_[static_cast<size_t>(node - 1)] = static_cast<int32_t>(members_.size());
}

int32_t Sampler::draw_key_node(UniformGenerator& generator) const {
  return static_cast<int32_t>(key_nodes_.first_greater(generator.uniform())) + 1;
}

void Sampler::draw(int32_t m, bool mark_links, UniformGenerator& generator) {
  clear();
  if (mark_links && marked_.empty()) marked_.assign(graph_.entries(), 0);
  for (int32_t k = 1; k <= m; ++k) {
    const int32_t node = draw_key_node(generator);
    if (idx_[static_cast<size_t>(node - 1)] == 0) join(node);
  }
  nkey_ = static_cast<int32_t>(members_.size());
  for (int32_t kk = 1; kk <= nkey_; ++kk)
    draw_links(members_[static_cast<size_t>(kk - 1)], mark_links, generator);
}

int32_t Sampler::draw_count(size_t neighbour_count) const {
  const auto nnb = static_cast<int32_t>(neighbour_count);
  if (anfn_ > 1.0f) return std::min(anfn_count_, nnb);
  return truncate_to_int(anfn_ * static_cast<float>(nnb));
}

size_t Sampler::draw_neighbour(size_t neighbour_count, UniformGenerator& generator) const {
  const float u = generator.uniform();
  if (!entry_weights_.empty()) return first_greater(cumulative_, u);
  const auto pick = static_cast<size_t>(static_cast<float>(neighbour_count) * u);
  return std::min(pick, neighbour_count - 1);
}

void Sampler::draw_links(int32_t key, bool mark_links, UniformGenerator& generator) {
  const auto neighbours = graph_.neighbours(static_cast<size_t>(key));
  const int32_t ndraw = draw_count(neighbours.size());
  if (neighbours.empty() || ndraw <= 0) return;
  if (!entry_weights_.empty()) {
    const auto weights =
        entry_weights_.subspan(graph_.begin(static_cast<size_t>(key)), neighbours.size());
    cumulative_.resize(weights.size());
    std::partial_sum(weights.begin(), weights.end(), cumulative_.begin());
    const float total = cumulative_.back();
    for (float& entry : cumulative_) entry = entry / total;
  }
  for (int32_t draw = 0; draw < ndraw; ++draw) {
    add_link(key, neighbours[draw_neighbour(neighbours.size(), generator)], mark_links);
  }
}

void Sampler::add_link(int32_t key, int32_t chosen, bool mark_links) {
  drawn_.emplace_back(key, chosen);
  if (mark_links && key != chosen) {
    const auto [low, high] = std::minmax(key, chosen);
    const size_t entry = graph_.find(static_cast<size_t>(low), high);
    if (!marked_[entry]) {
      marked_[entry] = 1;
      marked_entries_.push_back(entry);
    }
  }
  if (idx_[static_cast<size_t>(chosen - 1)] == 0) join(chosen);
}

SampleMeasures Sampler::measure(bool distinct_links) {
  links_.clear();
  sampled_degree_.clear();
  components_.reset(members_.size());
  if (distinct_links) {
    gather_distinct_links();
    for (const auto& [p, q] : links_)
      components_.unite(static_cast<size_t>(p), static_cast<size_t>(q));
  } else {
    for (const auto& [from, to] : drawn_) {
      components_.unite(static_cast<size_t>(idx_[static_cast<size_t>(from - 1)]),
                        static_cast<size_t>(idx_[static_cast<size_t>(to - 1)]));
    }
  }
  SampleMeasures measures;
  measures.size = member_count();
  for (size_t p = 1; p <= members_.size(); ++p) {
    if (!components_.is_root(p)) continue;
    ++measures.components;
    measures.largest = std::max(measures.largest, static_cast<int32_t>(components_.size(p)));
  }
  for (int32_t node : members_) measures.hidden += node_hidden_[static_cast<size_t>(node - 1)];
  return measures;
}

void Sampler::gather_distinct_links() {
  for (const auto& [from, to] : drawn_) {
    links_.emplace_back(
        std::minmax(idx_[static_cast<size_t>(from - 1)], idx_[static_cast<size_t>(to - 1)]));
  }
  std::sort(links_.begin(), links_.end());
  links_.erase(std::unique(links_.begin(), links_.end()), links_.end());
  sampled_degree_.assign(members_.size(), 0);
  for (const auto& [p, q] : links_) {
    ++sampled_degree_[static_cast<size_t>(p - 1)];
    if (p != q) ++sampled_degree_[static_cast<size_t>(q - 1)];
  }
}

namespace {

// The sample of one repetition as the three sub-network files list it.
class SparseSample {
 public:
  SparseSample(const SparseGraph& graph, std::span<const int32_t> idx,
               std::span<const std::pair<int32_t, int32_t>> links, std::span<const char> marked)
      : graph_(graph), idx_(idx), links_(links), marked_(marked) {}

  template <class F>
  void for_each_sampled_link(F f) const {
    for (const auto& [p, q] : links_) {
      if (p < q) f(p, q);
    }
  }
  template <class F>
  void for_each_node(F f) const {
    for (size_t i = 1; i <= idx_.size(); ++i) f(static_cast<int32_t>(i), idx_[i - 1] != 0);
  }
  template <class F>
  void for_each_link(F f) const {
    for (size_t i = 1; i <= graph_.order(); ++i) {
      for (size_t entry = graph_.begin(i); entry < graph_.end(i); ++entry) {
        const int32_t j = graph_.target(entry);
        if (static_cast<size_t>(j) > i) f(static_cast<int32_t>(i), j, marked_[entry] != 0);
      }
    }
  }

 private:
  const SparseGraph& graph_;
  std::span<const int32_t> idx_;
  std::span<const std::pair<int32_t, int32_t>> links_;
  std::span<const char> marked_;
};

}  // namespace

void Sampler::write_files(const SubNetNames& names) const {
  write_sub_net(names, SparseSample(graph_, idx_, links_, marked_));
}

}  // namespace orvelle
