// Neighbour lists, depth-first trees and connected clusters on a dense adjacency matrix.
// A matrix of order nf holds nf x nf entries stored column by column; node j is a neighbour of
// node n exactly when entry (n, j) equals 1 (rows are read, so a non-symmetric matrix is
// followed from row to column). Node numbers run from 1 to nf.
#pragma once

#include <cstdint>
#include <span>

#include "core/sparse_graph.hpp"

namespace orvelle {

// m = number of j in 1..nf with jj(n, j) = 1; v(1..m) = those j ascending; v(m+1..) untouched.
// Requires 1 <= n <= nf (or nf = 0), jj.size() >= nf*nf, v.size() >= nf. Cost O(nf).
void findneighbors(std::span<const int32_t> jj, int32_t n, int32_t nf, std::span<int32_t> v,
                   int32_t& m);

// Appends to the visited list vm (nf + 1 entries) every node reachable from n that is not
// listed yet, in depth-first pre-order with neighbours taken in ascending order. The listed
// count is recomputed from vm as (position of the first smallest entry of vm(1..nf+1)) - 1;
// nodes listed there count as visited, entries of any value are allowed and values outside
// 1..nf never match a node. nvm returns the listed count. Requires 1 <= n <= nf (or nf = 0).
// Iterative; cost O(nf^2) reads of the matrix plus O(nf) work.
void findtree(std::span<const int32_t> jj, std::span<int32_t> vm, int32_t n, int32_t nf,
              int32_t& nvm);

// Number of connected clusters (icount) and size of the largest (maxsize), clusters found from
// their smallest node along rows; both 0 when nf = 0. Cost O(nf^2).
void clusters(std::span<const int32_t> jj, int32_t nf, int32_t& maxsize, int32_t& icount);

// The same counts on a symmetric compact graph (every graph built from links is one), by
// union-find on every core; a chain of any length is fine. Cost O(n + links).
void clusters(const SparseGraph& graph, int32_t& maxsize, int32_t& icount);

}  // namespace orvelle
