#include "core/louvain.hpp"

#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/work_array.hpp"

namespace orvelle {
namespace {

// No community yet; above every node number (n <= 2^32 - 1).
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// The weights from one node to each community, summed in a dense array beside the list of the
// communities touched, so that clearing costs what filling did. Link weights are positive, so a
// community is touched exactly when its weight is not 0.
class CommunityWeights {
 public:
  explicit CommunityWeights(size_t communities)
      : weight_(obtain_work_array<double>(communities, "of community weights")) {}

  void add(uint32_t community, double weight) {
    if (weight_[community] == 0.0) touched_.push_back(community);
    weight_[community] += weight;
  }
  double operator[](uint32_t community) const { return weight_[community]; }
  const std::vector<uint32_t>& touched() const { return touched_; }
  void clear() {
    for (const uint32_t community : touched_) weight_[community] = 0.0;
    touched_.clear();
  }

 private:
  std::vector<double> weight_;
  std::vector<uint32_t> touched_;
};

double entry_weight(const LouvainGraph& graph, size_t entry) {
  return graph.weights.empty() ? 1.0 : graph.weights[entry];
}

// k_i: the row sum of node i in the adjacency matrix, its diagonal entry included. Cost O(n + L).
std::vector<double> degrees(const LouvainGraph& graph) {
  std::vector<double> degree(graph.loops);
  for (size_t i = 0; i < graph.order(); ++i) {
    for (size_t entry = graph.offsets[i]; entry < graph.offsets[i + 1]; ++entry) {
      degree[i] += entry_weight(graph, entry);
    }
  }
  return degree;
}

std::vector<uint32_t> identity(size_t n) {
  std::vector<uint32_t> nodes = obtain_work_array<uint32_t>(n, "of Louvain nodes");
  std::iota(nodes.begin(), nodes.end(), uint32_t{0});
  return nodes;
}

// Nodes 0..n-1 in a uniformly random order (Fisher-Yates). Cost O(n).
std::vector<uint32_t> shuffled(size_t n, UniformGenerator& generator) {
  std::vector<uint32_t> order = identity(n);
  for (size_t i = n; i > 1; --i) std::swap(order[i - 1], order[generator.below(i)]);
  return order;
}

// A level's partition while its nodes move: the community of each node, the total degree
// Sigma_tot of each community, and whether each node is to be visited in the next pass.
struct Partition {
  std::vector<uint32_t> community;
  std::vector<double> total;
  std::vector<uint8_t> active;
};

struct Pass {
  size_t moves = 0;
  double gain = 0.0;  // the rise in modularity times the total weight W
};

// One pass over the active nodes in `order`: each leaves its community and joins the one of
// largest gain k_i,C - cost_i Sigma_tot(C), with cost_i = gamma k_i / 2W, among its own and those
// of its neighbours; a tie keeps it where it was. A visited node turns inactive; a node that
// moves makes its neighbours outside its new community active (the pruning of Ozaki, Tezuka and
// Inaba 2016: a node none of whose neighbours moved is seldom worth visiting again). Cost O(n)
// plus O(degree) per active node.
Pass move_nodes(const LouvainGraph& graph, const std::vector<double>& degree, double scale,
                const std::vector<uint32_t>& order, Partition& partition,
                CommunityWeights& weights) {
  Pass pass;
  for (const uint32_t i : order) {
    if (!partition.active[i]) continue;
    partition.active[i] = 0;
    for (size_t entry = graph.offsets[i]; entry < graph.offsets[i + 1]; ++entry) {
      weights.add(partition.community[graph.targets[entry]], entry_weight(graph, entry));
    }
    const uint32_t old = partition.community[i];
    partition.total[old] -= degree[i];
    const double cost = scale * degree[i];
    const double stay = weights[old] - cost * partition.total[old];
    uint32_t best = old;
    double best_gain = stay;
    for (const uint32_t community : weights.touched()) {
      const double gain = weights[community] - cost * partition.total[community];
      if (gain > best_gain) {
        best = community;
        best_gain = gain;
      }
    }
    weights.clear();
    partition.total[best] += degree[i];
    if (best != old) {
      partition.community[i] = best;
      ++pass.moves;
      pass.gain += best_gain - stay;
      for (size_t entry = graph.offsets[i]; entry < graph.offsets[i + 1]; ++entry) {
        const uint32_t j = graph.targets[entry];
        if (partition.community[j] != best) partition.active[j] = 1;
      }
    }
  }
  return pass;
}

// The communities of one level's local moving, from every node alone: passes in one random
// order until a pass moves nothing, gains less than kLouvainMinimumGain or the cap is reached.
// Cost O(n + L) per pass.
std::vector<uint32_t> local_moving(const LouvainGraph& graph, const std::vector<double>& degree,
                                   double resolution, double total_weight,
                                   UniformGenerator& generator, const InterruptPoll& interrupted) {
  const std::vector<uint32_t> order = shuffled(graph.order(), generator);
  Partition partition{identity(graph.order()), degree, std::vector<uint8_t>(graph.order(), 1)};
  CommunityWeights weights(graph.order());
  const double scale = resolution / (2.0 * total_weight);
  for (size_t k = 0; k < kLouvainPasses; ++k) {
    const Pass pass = move_nodes(graph, degree, scale, order, partition, weights);
    if (interrupted && interrupted()) throw TasksInterrupted();
    if (pass.moves == 0 || pass.gain / total_weight < kLouvainMinimumGain) break;
  }
  return std::move(partition.community);
}

// Numbers the labels 0..K-1 in the order of their first appearance and returns K; labels are
// below labels.size(). Cost O(n).
size_t renumber(std::vector<uint32_t>& labels) {
  std::vector<uint32_t> number(labels.size(), kNone);
  uint32_t count = 0;
  for (uint32_t& label : labels) {
    if (number[label] == kNone) number[label] = count++;
    label = number[label];
  }
  return count;
}

// The graph whose node C is community C (0..count-1) of `graph`: links between communities
// summed into one weighted link, the links inside one (counted from both ends) and its members'
// diagonal entries into its diagonal entry. Cost O(n + L).
LouvainGraph aggregated(const LouvainGraph& graph, const std::vector<uint32_t>& community,
                        size_t count) {
  std::vector<size_t> start(count + 1, 0);
  for (const uint32_t c : community) ++start[c + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<uint32_t> members(graph.order());
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (size_t i = 0; i < graph.order(); ++i)
    members[next[community[i]]++] = static_cast<uint32_t>(i);

  LouvainGraph out;
  out.offsets.reserve(count + 1);
  out.offsets.push_back(0);
  out.loops.assign(count, 0.0);
  CommunityWeights weights(count);
  for (size_t c = 0; c < count; ++c) {
    for (size_t k = start[c]; k < start[c + 1]; ++k) {
      const uint32_t i = members[k];
      out.loops[c] += graph.loops[i];
      for (size_t entry = graph.offsets[i]; entry < graph.offsets[i + 1]; ++entry) {
        const uint32_t other = community[graph.targets[entry]];
        if (other == c) {
          out.loops[c] += entry_weight(graph, entry);
        } else {
          weights.add(other, entry_weight(graph, entry));
        }
      }
    }
    for (const uint32_t other : weights.touched()) {
      out.targets.push_back(other);
      out.weights.push_back(weights[other]);
    }
    weights.clear();
    out.offsets.push_back(out.targets.size());
  }
  return out;
}

}  // namespace

LouvainGraph louvain_graph(size_t n, std::span<const int64_t> ends) {
  if (n > kNone) {
    throw std::length_error("Louvain takes at most 2^32 - 1 nodes, not " + std::to_string(n));
  }
  for (const int64_t end : ends) {
    if (end < 0 || static_cast<uint64_t>(end) >= n) {
      throw std::out_of_range("link end " + std::to_string(end) + " is not a node number below " +
                              std::to_string(n));
    }
  }
  LouvainGraph graph;
  graph.offsets.assign(n + 1, 0);
  graph.loops.assign(n, 0.0);
  const size_t links = ends.size() / 2;
  for (size_t l = 0; l < links; ++l) {
    if (ends[2 * l] == ends[2 * l + 1]) continue;
    ++graph.offsets[static_cast<size_t>(ends[2 * l]) + 1];
    ++graph.offsets[static_cast<size_t>(ends[2 * l + 1]) + 1];
  }
  std::partial_sum(graph.offsets.begin(), graph.offsets.end(), graph.offsets.begin());
  graph.targets = obtain_array<uint32_t>(graph.offsets[n], "array of Louvain neighbour entries");
  std::vector<size_t> next(graph.offsets.begin(), graph.offsets.end() - 1);
  for (size_t l = 0; l < links; ++l) {
    const auto a = static_cast<uint32_t>(ends[2 * l]);
    const auto b = static_cast<uint32_t>(ends[2 * l + 1]);
    if (a == b) {
      graph.loops[a] += 2.0;
    } else {
      graph.targets[next[a]++] = b;
      graph.targets[next[b]++] = a;
    }
  }
  return graph;
}

std::vector<int64_t> louvain_communities(LouvainGraph graph, double resolution,
                                         UniformGenerator& generator,
                                         const InterruptPoll& interrupted) {
  std::vector<uint32_t> membership = identity(graph.order());
  std::vector<double> degree = degrees(graph);
  // W, the same at every level: aggregation keeps every node's degree in its community's.
  const double total_weight = std::accumulate(degree.begin(), degree.end(), 0.0) / 2.0;
  while (total_weight > 0.0) {
    std::vector<uint32_t> community =
        local_moving(graph, degree, resolution, total_weight, generator, interrupted);
    const size_t count = renumber(community);
    if (count == graph.order()) break;
    for (uint32_t& label : membership) label = community[label];
    graph = aggregated(graph, community, count);
    degree = degrees(graph);
  }
  renumber(membership);
  return {membership.begin(), membership.end()};
}

}  // namespace orvelle
