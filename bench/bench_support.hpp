// Shared pieces of the benchmarks: a scratch working directory, a stopwatch, and a sparse
// modular-free random network with one sample on it, stored as adjacency lists.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// A fresh directory under the system's temporary directory, holding output_sampled/, that is
// the working directory for the life of the object and is removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvelle-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    path_ = pattern;
    std::filesystem::create_directory(path_ / "output_sampled");
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Seconds taken by the best of `runs` calls of `work`.
template <class Work>
double best_seconds(int runs, Work work) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    best = std::min(best, taken.count());
  }
  return best;
}

// splitmix64: a small deterministic generator for building test networks.
class Mixer {
 public:
  explicit Mixer(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform in 0..bound-1.
  size_t below(size_t bound) { return static_cast<size_t>(next() % bound); }

 private:
  uint64_t state_;
};

// A random network on nodes 1..n as sorted adjacency lists, with a sample on it: a share of the
// links is marked drawn, the members are the ends of drawn links (numbered in the order in
// which a scan of the links meets them) and the sub-network holds exactly the drawn links.
// The object is a source for orvelle::write_sub_net.
class SparseSample {
 public:
  SparseSample(size_t n, size_t links_per_node, size_t drawn_one_in, uint64_t seed)
      : n_(n), idx_(n + 1, 0) {
    build_network(links_per_node, seed);
    mark_sample(drawn_one_in);
  }

  size_t nodes() const { return n_; }
  size_t links() const { return links_; }
  size_t members() const { return members_; }
  size_t sampled_links() const { return sampled_.size(); }
  int32_t idx(size_t node) const { return idx_[node]; }
  const std::vector<std::pair<int32_t, int32_t>>& sampled() const { return sampled_; }

  // Every link i < j with its drawn flag, i then j ascending.
  template <class F>
  void for_each_upper_link(F f) const {
    for (size_t i = 1; i <= n_; ++i) {
      for (size_t e = offset_[i]; e < offset_[i + 1]; ++e) {
        if (static_cast<size_t>(neighbour_[e]) > i)
          f(static_cast<int32_t>(i), neighbour_[e], drawn_[e] != 0);
      }
    }
  }

  template <class F>
  void for_each_sampled_link(F f) const {
    for (const auto& [p, q] : sampled_) f(p, q);
  }
  template <class F>
  void for_each_node(F f) const {
    for (size_t i = 1; i <= n_; ++i) f(static_cast<int32_t>(i), idx_[i] != 0);
  }
  template <class F>
  void for_each_link(F f) const {
    for_each_upper_link(f);
  }

 private:
  void build_network(size_t links_per_node, uint64_t seed) {
    Mixer mixer(seed);
    std::vector<std::pair<int32_t, int32_t>> ends;
    ends.reserve(2 * n_ * links_per_node);
    for (size_t i = 1; i <= n_; ++i) {
      for (size_t l = 0; l < links_per_node; ++l) {
        const auto j = static_cast<int32_t>(1 + mixer.below(n_));
        if (static_cast<size_t>(j) == i) continue;
        ends.emplace_back(static_cast<int32_t>(i), j);
        ends.emplace_back(j, static_cast<int32_t>(i));
      }
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    offset_.assign(n_ + 2, 0);
    for (const auto& end : ends) ++offset_[static_cast<size_t>(end.first) + 1];
    for (size_t i = 1; i <= n_ + 1; ++i) offset_[i] += offset_[i - 1];
    neighbour_.resize(ends.size());
    for (size_t e = 0; e < ends.size(); ++e) neighbour_[e] = ends[e].second;
    links_ = ends.size() / 2;
  }

  // A link is drawn when a hash of its two ends says so, so both directions agree.
  void mark_sample(size_t drawn_one_in) {
    drawn_.assign(neighbour_.size(), 0);
    int32_t next_member = 0;
    auto member = [&](size_t node) {
      if (idx_[node] == 0) idx_[node] = ++next_member;
      return idx_[node];
    };
    for (size_t i = 1; i <= n_; ++i) {
      for (size_t e = offset_[i]; e < offset_[i + 1]; ++e) {
        const auto j = static_cast<size_t>(neighbour_[e]);
        const uint64_t key = std::min(i, j) * 0x100000001ull + std::max(i, j);
        drawn_[e] = Mixer(key).next() % drawn_one_in == 0;
        if (drawn_[e] && j > i) {
          const int32_t p = member(i);
          const int32_t q = member(j);
          sampled_.emplace_back(std::min(p, q), std::max(p, q));
        }
      }
    }
    std::sort(sampled_.begin(), sampled_.end());
    members_ = static_cast<size_t>(next_member);
  }

  size_t n_;
  size_t links_ = 0;
  size_t members_ = 0;
  std::vector<size_t> offset_;
  std::vector<int32_t> neighbour_;
  std::vector<uint8_t> drawn_;
  std::vector<int32_t> idx_;
  std::vector<std::pair<int32_t, int32_t>> sampled_;
};

}  // namespace bench
