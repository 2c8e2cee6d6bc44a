"""orvkit's Louvain (detect_modules(..., "louvain"), core/louvain.cpp) held to the definition of
modularity Q = sum over modules C of L_C / W - gamma (d_C / 2W)^2 (networkx's convention: a
self-link counts 1 in W and in L_C, 2 in its node's degree): the modules it finds against a
planted partition, the stopping rule of its last level checked by a plain merge of every two
linked modules, the resolution on the ring of cliques, seeds, and the graphs at the edges."""

import itertools
import sys

import numpy as np
import pytest

from orvkit.networks import communities
from orvkit.networks.communities import detect_modules

nx = pytest.importorskip("networkx")

# Modularity gains are sums of a few hundred terms of size 1/W: far above this rounding slack.
SLACK = 1e-12


def modules_of(membership):
    """The modules of a membership array as a list of sets of nodes."""
    found = {}
    for node, module in enumerate(membership.tolist()):
        found.setdefault(module, set()).add(node)
    return list(found.values())


def modularity(links, n, membership, resolution=1.0):
    graph = nx.Graph()
    graph.add_nodes_from(range(n))
    graph.add_edges_from(map(tuple, np.asarray(links).tolist()))
    return nx.community.modularity(graph, modules_of(membership), resolution=resolution)


def cliques(*sizes, ring=False):
    """Disjoint cliques of the given sizes on consecutive nodes; with `ring`, the last node of
    each joined to the first of the next, round the ring. Returns (links, n, the cliques)."""
    starts = np.concatenate(([0], np.cumsum(sizes)))
    links = [
        pair
        for a, b in zip(starts[:-1], starts[1:])
        for pair in itertools.combinations(range(a, b), 2)
    ]
    if ring:
        links += [(starts[k + 1] - 1, starts[(k + 1) % len(sizes)]) for k in range(len(sizes))]
    members = [set(range(a, b)) for a, b in zip(starts[:-1], starts[1:])]
    return np.array(links), int(starts[-1]), members


def planted(sizes, p_in, p_out, seed):
    """A planted partition graph drawn with numpy: (links, n, the planted membership)."""
    rng = np.random.default_rng(seed)
    planted_module = np.repeat(np.arange(len(sizes)), sizes)
    n = len(planted_module)
    i, j = np.triu_indices(n, 1)
    p = np.where(planted_module[i] == planted_module[j], p_in, p_out)
    keep = rng.random(len(i)) < p
    return np.column_stack((i[keep], j[keep])), n, planted_module


@pytest.mark.parametrize("resolution", [0.7, 1.0, 1.5])
@pytest.mark.parametrize("seed", [1, 2])
def test_the_modules_found_are_at_least_as_modular_as_the_planted_ones(seed, resolution):
    links, n, truth = planted([30, 25, 20, 15], 0.4, 0.02, seed)
    found = detect_modules(links, n, "louvain", seed=seed, resolution=resolution)
    assert modularity(links, n, found, resolution) >= modularity(links, n, truth, resolution)


@pytest.mark.parametrize(
    "graph",
    [
        cliques(3, 4, 5, 6, 7),
        cliques(8, 8, 8, 8, 8, 8, ring=True),
        cliques(6, 4, 10, ring=True),
    ],
    ids=["disjoint cliques", "ring of six 8-cliques", "ring of unequal cliques"],
)
def test_obvious_modules_are_recovered_exactly(graph):
    links, n, members = graph
    found = detect_modules(links, n, "louvain", seed=5)
    assert sorted(map(sorted, modules_of(found))) == sorted(map(sorted, members))


def merge_gains(links, membership, resolution):
    """The rise in Q from merging each two linked modules A, B: e_AB / W - gamma d_A d_B / 2W^2,
    in plain Python from the distinct links (a self-link adds 2 to its node's degree)."""
    distinct = {tuple(sorted(link)) for link in np.asarray(links).tolist()}
    total = len(distinct)
    degree = {}
    between = {}
    for u, v in distinct:
        degree[membership[u]] = degree.get(membership[u], 0) + 1
        degree[membership[v]] = degree.get(membership[v], 0) + 1
        if membership[u] != membership[v]:
            pair = tuple(sorted((membership[u], membership[v])))
            between[pair] = between.get(pair, 0) + 1
    return [
        e / total - resolution * degree[a] * degree[b] / (2 * total**2)
        for (a, b), e in between.items()
    ]


def karate_links():
    graph = nx.karate_club_graph()
    return np.array(graph.edges), len(graph)


def les_miserables_links():
    graph = nx.les_miserables_graph()
    index = {name: k for k, name in enumerate(graph)}
    return np.array([(index[u], index[v]) for u, v in graph.edges]), len(graph)


def random_graph_with_self_links():
    rng = np.random.default_rng(3)
    links = rng.integers(0, 80, (240, 2))
    links[:20, 1] = links[:20, 0]
    return links, 80


@pytest.mark.parametrize("resolution", [0.5, 1.0, 2.0])
@pytest.mark.parametrize(
    "graph", [karate_links, les_miserables_links, random_graph_with_self_links]
)
def test_no_merge_of_two_linked_modules_raises_modularity(graph, resolution):
    """What the last level guarantees: it moved no module into a neighbouring one."""
    links, n = graph()
    found = detect_modules(links, n, "louvain", seed=9, resolution=resolution)
    gains = merge_gains(links, found.tolist(), resolution)
    assert gains and max(gains) <= SLACK


def test_the_same_seed_finds_the_same_modules_and_seeds_differ():
    """A sparse random graph has many partitions of nearly equal modularity, so that the node
    orders of ten seeds do not all end in the same one."""
    links, n, _ = planted([200], 0.02, 0.0, 11)
    found = [detect_modules(links, n, "louvain", seed=seed) for seed in range(10)]
    again = [detect_modules(links, n, "louvain", seed=seed) for seed in range(10)]
    for first, second in zip(found, again):
        np.testing.assert_array_equal(first, second)
    assert len({tuple(membership.tolist()) for membership in found}) > 1


def test_a_larger_resolution_splits_the_ring_of_cliques():
    """Fortunato and Barthelemy's resolution limit on 30 cliques of 5 nodes in a ring: each
    clique holds 10 links and has degree 22, W = 30 * 11 = 330. Merging two neighbouring
    cliques changes Q by 1/330 - gamma 22^2 / (2 * 330^2) = 0.00303 - 0.00222 gamma, a gain at
    gamma = 1 (so no final partition keeps two neighbouring cliques apart: they merge in pairs
    or more) and a loss above gamma = 1.364, where every clique is a module of its own."""
    links, n, members = cliques(*[5] * 30, ring=True)
    counts = []
    for resolution in (0.5, 1.0, 1.5, 2.0, 3.0):
        found = detect_modules(links, n, "louvain", seed=2, resolution=resolution)
        modules = modules_of(found)
        assert all(any(module >= clique for module in modules) for clique in members)
        counts.append(len(modules))
        if resolution == 1.0:
            assert len(modules) < 30
        if resolution >= 1.5:
            assert sorted(map(sorted, modules)) == sorted(map(sorted, members))
    assert counts == sorted(counts)


@pytest.mark.parametrize(
    "links, n, expected",
    [
        ([], 0, []),
        ([], 1, [1]),
        ([], 3, [1, 2, 3]),
        # isolated nodes are modules of their own, numbered first
        ([(0, 1), (1, 2), (2, 0)], 5, [3, 3, 3, 1, 2]),
        # a self-link is a link: its node is not isolated
        ([(0, 0)], 2, [2, 1]),
        # repeats and reversed links count once: two triangles and their bridge (counted eight
        # times, it would outweigh each triangle's three links and merge them)
        (
            [(0, 1), (1, 0), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3)] + [(2, 3), (3, 2)] * 4,
            6,
            [1, 1, 1, 2, 2, 2],
        ),
    ],
    ids=["no node", "one node", "no links", "isolated nodes", "a self-link", "repeated links"],
)
def test_graphs_at_the_edges(links, n, expected):
    assert detect_modules(links, n, "louvain", seed=1).tolist() == expected


@pytest.mark.parametrize("resolution, merged", [(1.2, True), (1.4, False)])
def test_a_self_link_adds_two_to_its_nodes_degree(resolution, merged):
    """Nodes 0 and 1 linked, 0 with a self-link: W = 2, d_0 = 3, d_1 = 1, so merging them
    changes Q by 1/2 - gamma 3 / 8, a gain below gamma = 4/3 only (a self-link counted once in
    the degree would move that bound to 3/2, or to 2 with W = 2 kept)."""
    links = [(0, 0), (0, 1)]
    found = detect_modules(links, 2, "louvain", seed=1, resolution=resolution)
    assert (found[0] == found[1]) == merged
    other = np.array([1, 2]) if merged else np.array([1, 1])
    assert modularity(links, 2, found, resolution) > modularity(links, 2, other, resolution)


def test_louvain_needs_no_igraph(monkeypatch):
    monkeypatch.setitem(sys.modules, "igraph", None)
    links, n, members = cliques(4, 4, ring=True)
    found = detect_modules(links, n, "louvain", seed=1)
    assert sorted(map(sorted, modules_of(found))) == sorted(map(sorted, members))


def test_a_long_louvain_says_what_runs_and_its_cost(monkeypatch, capfd):
    """The line of a detection expected to pass a second, made long by its cost per link."""
    monkeypatch.setitem(communities.SECONDS_PER_LINK, "louvain", 0.1)
    links, n, _ = cliques(4, 4, ring=True)
    detect_modules(links, n, "louvain", seed=1)
    assert capfd.readouterr().err == (
        "orvkit: detecting modules by orvkit's Louvain (C++ core, modularity) on 8 nodes and "
        "14 links: about 1 s\n"
    )


def test_the_engine_refuses_a_link_end_outside_the_nodes():
    """detect_modules checks its links first; the engine's own check keeps its arrays safe."""
    from orvkit import _engine

    with pytest.raises(IndexError, match="link end 2 is not a node number below 2"):
        _engine.louvain(np.array([[0, 2]], dtype=np.int64), 2, 1, 1.0)
