// Modules of a graph by the Louvain method (Blondel, Guillaume, Lambiotte and Lefebvre 2008) for
// modularity at a resolution gamma: nodes move, one at a time in a random order, to the
// neighbouring community of largest gain; then every community becomes one node of a weighted
// graph, and the same is done on it, level after level, until a level moves nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/parallel.hpp"
#include "core/random.hpp"

namespace orvelle {

// An undirected graph with weights: node i's neighbours are targets[offsets[i], offsets[i + 1])
// (every link in the rows of both its ends, no self-link there), each of weight 1 when weights
// is empty, else weights[entry]; loops[i] is the diagonal entry A_ii of the adjacency matrix,
// twice the weight of i's self-link (networkx's and igraph's convention: a self-link adds 2 to
// its node's degree and 1 to the total weight).
struct LouvainGraph {
  std::vector<size_t> offsets;
  std::vector<uint32_t> targets;
  std::vector<double> weights;
  std::vector<double> loops;

  size_t order() const { return loops.size(); }
};

// A level's local moving stops after a pass that raises modularity by less than this (modularity
// is normalised by the total weight, so the bound is relative to it), or that moves nothing, or
// after kLouvainPasses passes.
inline constexpr double kLouvainMinimumGain = 1e-7;
inline constexpr size_t kLouvainPasses = 1000;

// The graph of the links (ends[2l], ends[2l + 1]) between nodes 0..n-1, each given once in
// either direction (a repeat would count as a second link), a self-link adding 2 to A_ii. Throws
// std::out_of_range for an end outside 0..n-1 and std::length_error for n above 2^32 - 1.
// Cost O(n + L).
LouvainGraph louvain_graph(size_t n, std::span<const int64_t> ends);

// The community 0..K-1 of every node of `graph` after the last level, communities numbered by
// their lowest node. At the last level no node gains by joining a neighbouring community, so no
// merge of two linked communities raises modularity. Nodes without links stay alone; a graph
// without links gives every node its own community. `generator` shuffles the nodes once per
// level; `interrupted` is asked after every pass and throws TasksInterrupted when it answers true.
// Cost O(L + n) per pass.
std::vector<int64_t> louvain_communities(LouvainGraph graph, double resolution,
                                         UniformGenerator& generator,
                                         const InterruptPoll& interrupted = {});

}  // namespace orvelle
