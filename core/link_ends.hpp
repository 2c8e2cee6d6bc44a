// The ends of a network's links, grouped by ranges of node numbers as the pieces of a link file
// are read, on their way to the compact graph. A run whose links carry no weights needs no more
// of its link file, so it never holds the link lines themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/sparse_graph.hpp"

namespace orvelle {

class LinkEnds {
 public:
  // Room for `pieces` pieces of links.
  explicit LinkEnds(size_t pieces);

  // The links (first[l], second[l]) of piece `piece`, nodes at least 1: each link end goes to
  // the range of its node. Different pieces may be added at once from several threads.
  // Cost O(links of the piece + ranges).
  void add_piece(size_t piece, std::span<const int32_t> first, std::span<const int32_t> second);
  // Drops the pieces from `count` on (their lines come after the line that stopped the reading).
  void keep_pieces(size_t count);
  // The links of the pieces kept.
  size_t links() const;

  // The compact graph of the links on nodes 1..n (n at least the largest node of a link), the
  // same as SparseGraph::from_links gives, built on every core; the ends are let go as their
  // rows are filled. Cost O(n + links log(links per node)).
  SparseGraph graph(size_t n) &&;

 private:
  // The ends of one piece ordered by range: range r holds the ends [range_starts[r],
  // range_starts[r + 1]), node (r << kRangeBits) + local[e] linked to target[e].
  struct Piece {
    size_t links = 0;
    std::vector<size_t> range_starts;
    std::vector<uint16_t, UninitializedAllocator<uint16_t>> local;
    std::vector<int32_t, UninitializedAllocator<int32_t>> target;
  };
  static constexpr unsigned kRangeBits = 14;

  void count_range(size_t range, std::vector<size_t>& offsets) const;
  void fill_range(size_t range, std::span<const size_t> offsets, std::span<int32_t> targets,
                  std::vector<uint32_t>& kept);
  template <class Visit>
  void for_each_end_in(size_t range, Visit visit) const;

  std::vector<Piece> pieces_;
};

}  // namespace orvelle
