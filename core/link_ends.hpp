// The ends of a network's links, grouped by ranges of node numbers as the pieces of a link file
// are read, on their way to the compact graph. A run whose links carry no weights needs no more
// of its link file, so it never holds the link lines themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/page_arena.hpp"
#include "core/sparse_graph.hpp"

namespace orvelle {

// A compact graph as LinkEnds builds it, with what the build counted on its way.
struct BuiltGraph {
  SparseGraph graph;
  LinkArray degrees;      // the degree of node i at i - 1
  size_t self_links = 0;  // the nodes linked to themselves
  // Distinct links, a self-link counting once.
  size_t links() const { return (graph.entries() + self_links) / 2; }
};

// The rows of a window of nodes, first_node up to first_node + degrees.size() - 1, as
// LinkEnds::build builds them: node first_node + k's distinct neighbours, ascending, end at
// row_ends[k] of targets (the row before it ending where it begins).
struct WindowRows {
  size_t first_node = 1;
  LinkArray targets;
  std::vector<size_t, UninitializedAllocator<size_t>> row_ends;
  LinkArray degrees;
  size_t self_links = 0;
};

class LinkEnds {
 public:
  // Nodes 0 .. 2^kRangeBits - 1 form range 0, the next as many range 1, and so on.
  static constexpr unsigned kRangeBits = 12;

  // Room for `pieces` pieces of links.
  explicit LinkEnds(size_t pieces);

  // The ends of the links (first[l], second[l]), nodes at least 1, handed over in pieces of
  // lines on every core.
  static LinkEnds of_links(std::span<const int32_t> first, std::span<const int32_t> second);

  // The links (first[l], second[l]) of piece `piece`, nodes at least 1: each link end goes to
  // the range of its node. Different pieces may be added at once from several threads.
  // Cost O(links of the piece + ranges).
  void add_piece(size_t piece, std::span<const int32_t> first, std::span<const int32_t> second);
  // The ends (nodes[e], targets[e]) of piece `piece`, nodes at least 1, each an end of its node
  // alone (the far end's is added elsewhere, or not at all). Cost O(ends + ranges).
  void add_ends(size_t piece, std::span<const int32_t> nodes, std::span<const int32_t> targets);
  // Drops the pieces from `count` on (their lines come after the line that stopped the reading).
  void keep_pieces(size_t count);
  // The links of the pieces kept.
  size_t links() const;

  // The compact graph of the links on nodes 1..n (n at least the largest node of a link), the
  // same as SparseGraph::from_links gives, with its degrees and self-links, built on every core
  // with no serial pass over nodes or entries: each range of nodes has its rows gathered in
  // order (a radix sort) and made distinct in a buffer of its thread and kept; the ends are let
  // go, and the ranges' rows are copied where those before them end. Every array is first
  // written by the threads that fill it. Cost O(n + links log(n) / kMostDigitBits); at the peak
  // the ends, the ranges' rows and a buffer per thread of 20 bytes for each end of the range
  // that holds the most.
  BuiltGraph build(size_t n) &&;
  SparseGraph graph(size_t n) && { return std::move(*this).build(n).graph; }
  // The rows of the nodes of ranges [first_range, end_range) within 1..n, built as build()
  // builds them from the ends of those nodes (the pieces may hold no other).
  WindowRows build_rows(size_t n, size_t first_range, size_t end_range) &&;

 private:
  // The ends of one piece ordered by range, in the arena: range r holds the ends
  // [range_starts[r], range_starts[r + 1]), node (r << kRangeBits) + local[e] linked to
  // target[e].
  struct Piece {
    size_t links = 0;
    std::span<size_t> range_starts;
    std::span<uint16_t> local;
    std::span<int32_t> target;
  };
  struct GatherBuffer;
  // A range's ends gathered: node first + k's targets, ascending, at [starts[k], starts[k + 1])
  // of targets.
  struct Gathered {
    std::span<const size_t> starts;
    std::span<int32_t> targets;
  };

  template <class EachEnd>
  void fill_piece(Piece& ends, EachEnd each_end);
  size_t build_into(size_t n, size_t first_range, size_t end_range, std::span<size_t> row_ends,
                    std::span<int32_t> degrees, LinkArray& targets) &&;
  // A radix pass sorts by this many bits of the targets at the most.
  static constexpr unsigned kMostDigitBits = 12;
  Gathered gather(size_t range, size_t first, size_t last, unsigned target_bits,
                  GatherBuffer& buffer) const;
  template <class Visit>
  void for_each_end_in(size_t range, Visit visit) const;

  std::vector<Piece> pieces_;
  std::unique_ptr<PageArena> arena_;  // the pieces' ends
};

}  // namespace orvelle
