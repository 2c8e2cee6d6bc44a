// Modules detected in a graph by the core's Louvain method (core/louvain.hpp), bound for
// orvkit.networks.communities: the links are read from NumPy without a copy and the work runs
// with the interpreter lock released; Ctrl-C stops it after the pass it is in.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/louvain.hpp"
#include "core/random.hpp"
#include "engine/support.hpp"

namespace orvelle::engine {
namespace {

namespace nb = nanobind;

using LinkEnds =
    nb::ndarray<const int64_t, nb::shape<-1, 2>, nb::c_contig, nb::device::cpu, nb::ro>;

// The community 0..K-1 of every node 0..n-1 of the undirected graph of the distinct `links`
// (self-links kept), by Louvain at `resolution`; its random node orders come from the stream of
// `seed` alone. An end outside 0..n-1 raises IndexError. Cost O(n + L) per pass.
Array<int64_t> louvain(LinkEnds links, size_t n, uint32_t seed, double resolution) {
  const std::span<const int64_t> ends(links.data(), links.size());
  std::vector<int64_t> membership = without_lock([&] {
    UniformGenerator generator = UniformGenerator::for_stream(seed, {});
    return louvain_communities(louvain_graph(n, ends), resolution, generator, signal_pending);
  });
  return owning_array(std::move(membership));
}

}  // namespace

void init_communities(nb::module_& module) {
  module.def("louvain", &louvain, nb::arg("links"), nb::arg("n"), nb::arg("seed"),
             nb::arg("resolution"));
}

}  // namespace orvelle::engine
