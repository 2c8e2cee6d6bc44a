"""Times the detection of modules (orvkit.networks.communities) beside igraph's multilevel and
networkx's Louvain.

  python bench/bench_communities.py [NODES ...]

For each size (default 10^5 and 10^6 nodes) a graph of NODES nodes in modules of 1000 and 5
links per node (nine in ten inside the node's module, repeats dropped) is made with numpy, and
each method finds its modules once with seed 1: orvkit's "leiden" (igraph's Leiden, C core),
"louvain" (orvkit's own, C++ core) and leidenalg's Leiden (modularity), igraph's multilevel
(Louvain, what orvkit's "louvain" ran before), and networkx's louvain_communities up to 10^5
nodes (beyond, it takes minutes). Each line gives the time of the whole call (building the
method's graph included), the modules found and their modularity (by igraph).
"""

import random
import sys
import time

import numpy as np

from orvkit.networks.communities import detect_modules
from orvkit.networks.numbering import normalised_links

MODULE_SIZE = 1000
LINKS_PER_NODE = 5
INSIDE = 0.9
NETWORKX_UP_TO = 10**5


def planted(nodes, seed=1):
    """(L, 2) links of node indices 0..nodes-1, most inside modules of MODULE_SIZE."""
    rng = np.random.default_rng(seed)
    count = LINKS_PER_NODE * nodes
    first = rng.integers(0, nodes, count)
    inside = rng.random(count) < INSIDE
    start = first // MODULE_SIZE * MODULE_SIZE
    partner = np.minimum(start + rng.integers(0, MODULE_SIZE, count), nodes - 1)
    second = np.where(inside, partner, rng.integers(0, nodes, count))
    return np.column_stack([first, second])


def modularity(links, nodes, membership):
    import igraph

    graph = igraph.Graph(n=nodes, edges=list(zip(links[:, 0].tolist(), links[:, 1].tolist())))
    graph.simplify()
    return graph.modularity(membership.tolist())


def igraph_multilevel(links, nodes):
    import igraph

    distinct = normalised_links(links[:, 0], links[:, 1])
    graph = igraph.Graph(n=nodes, edges=list(zip(distinct[:, 0].tolist(), distinct[:, 1].tolist())))
    igraph.set_random_number_generator(random.Random(1))
    try:
        found = graph.community_multilevel()
    finally:
        igraph.set_random_number_generator(random)
    return np.asarray(found.membership, dtype=np.int64)


def networkx_louvain(links, nodes):
    import networkx as nx

    graph = nx.Graph()
    graph.add_nodes_from(range(nodes))
    graph.add_edges_from(links.tolist())
    found = nx.community.louvain_communities(graph, seed=1)
    membership = np.empty(nodes, dtype=np.int64)
    for index, members in enumerate(found):
        membership[list(members)] = index
    return membership


def report(name, nodes, links, call):
    start = time.perf_counter()
    membership = call()
    seconds = time.perf_counter() - start
    count = len(np.unique(membership))
    quality = modularity(links, nodes, membership)
    print(f"{nodes:>9} nodes  {name:<28} {seconds:7.2f} s  {count:>6} modules  Q = {quality:.3f}")


def main(sizes):
    methods = [
        ("orvkit leiden (igraph)", dict(method="leiden")),
        ("orvkit louvain (C++ core)", dict(method="louvain")),
        ("orvkit leiden (leidenalg)", dict(method="leiden", quality="modularity")),
    ]
    for nodes in sizes:
        links = planted(nodes)
        print(f"{nodes} nodes, {len(links)} link lines")
        for name, options in methods:
            report(name, nodes, links, lambda: detect_modules(links, nodes, seed=1, **options))
        report("igraph multilevel (louvain)", nodes, links, lambda: igraph_multilevel(links, nodes))
        if nodes <= NETWORKX_UP_TO:
            report(
                "networkx louvain_communities", nodes, links, lambda: networkx_louvain(links, nodes)
            )


if __name__ == "__main__":
    main([int(size) for size in sys.argv[1:]] or [10**5, 10**6])
