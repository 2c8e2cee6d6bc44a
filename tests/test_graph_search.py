"""Neighbour lists, depth-first trees and clusters against simple references."""

import sys

import numpy as np
import pytest

import Orvelle

INT_MAX = 2**31 - 1


def dense(nf, links, value=1):
    jj = np.zeros((nf, nf), dtype=np.int32, order="F")
    for i, j in links:
        jj[i - 1, j - 1] = value
        jj[j - 1, i - 1] = value
    return jj


def reference_findtree(jj, vm, n, nf):
    """The search as the routine is defined: recursive, linear membership scans, and the listed
    count recomputed from the list on entry to every activation. A node appended during the
    call stays visited, which ends the search on lists whose smallest entry keeps moving."""
    vm = [int(x) for x in vm]
    count = [0]
    appended = set()

    def first_min_position():
        smallest, position = INT_MAX, 1
        for p in range(1, nf + 2):
            if vm[p - 1] < smallest:
                smallest, position = vm[p - 1], p
        return position

    def search(node):
        neighbours = [j for j in range(1, nf + 1) if jj[node - 1, j - 1] == 1]
        count[0] = first_min_position() - 1
        for j in neighbours:
            if j in vm[: count[0]] or j in appended:
                continue
            if count[0] == nf:
                return False
            count[0] += 1
            vm[count[0] - 1] = j
            appended.add(j)
            if not search(j):
                return False
        return True

    search(n)
    return vm, count[0]


def run_findtree(jj, vm, n, **kw):
    vm = np.array(vm, dtype=np.int32)
    nvm = np.array([-7], dtype=np.int32)
    assert Orvelle.findtree(jj, vm, n, nvm, **kw) is None
    return vm.tolist(), int(nvm[0])


def run_findneighbors(jj, n):
    v = np.full(jj.shape[0], -1, dtype=np.int32)
    Orvelle.findneighbors(jj, n, v, 0)
    return v.tolist()


@pytest.mark.parametrize(
    "nf, links, vm, start, expected_vm, expected_nvm",
    [
        (4, [(1, 2), (1, 4), (2, 3)], [1, 0, 0, 0, 0], 1, [1, 2, 3, 4, 0], 4),
        (2, [(1, 2)], [0, 0, 0], 1, [2, 1, 0], 2),
        (3, [], [2, 0, 0, 0], 2, [2, 0, 0, 0], 1),
        (3, [(1, 1), (1, 2)], [1, 0, 0, 0], 1, [1, 2, 0, 0], 2),
        (0, [], [0], 1, [0], 0),
        (0, [], [5], 1, [5], 0),
        # nodes listed before the call are neither appended again nor passed through
        (4, [(1, 2), (2, 3), (3, 4)], [1, 3, 0, 0, 0], 1, [1, 3, 2, 0, 0], 3),
        # appending 1 makes it the smallest entry again, so the listed part stays empty: the
        # search still ends, since a node appended during the call stays visited
        (3, [(1, 2), (2, 3)], [5, 5, 5, 5], 2, [3, 5, 5, 5], 0),
        # a full list of repeated values: nothing more is appended
        (3, [(1, 2), (2, 3)], [1, 1, 1, 0], 1, [1, 1, 1, 0], 3),
        # values outside 1..nf never match a node
        (3, [(1, 2), (2, 3)], [1, 9, -4, 0], 2, [1, 9, 3, 0], 3),
        # the smallest value sits inside the list: only the part before it counts, until an
        # append overwrites it and the listed part reaches the next smallest value
        (4, [(1, 2), (2, 3)], [3, -1, 2, 0, 0], 1, [3, 2, 2, 1, 0], 4),
    ],
)
def test_findtree_cases(nf, links, vm, start, expected_vm, expected_nvm):
    jj = dense(nf, links)
    assert run_findtree(jj, vm, start) == (expected_vm, expected_nvm)
    assert reference_findtree(jj, vm, start, nf) == (expected_vm, expected_nvm)


def test_findtree_ignores_entries_other_than_one():
    jj = dense(3, [(1, 2)], value=2)
    jj[0, 2] = jj[2, 0] = -1
    assert run_findtree(jj, [1, 0, 0, 0], 1) == ([1, 0, 0, 0], 1)


def test_findtree_follows_rows_of_a_non_symmetric_matrix():
    jj = np.zeros((3, 3), dtype=np.int32, order="F")
    jj[0, 1] = 1  # row 1 reaches 2
    jj[2, 0] = 1  # row 3 reaches 1, but row 1 does not reach 3
    assert run_findtree(jj, [1, 0, 0, 0], 1) == ([1, 2, 0, 0], 2)
    assert run_findtree(jj, [3, 0, 0, 0], 3) == ([3, 1, 2, 0], 3)


def random_matrix(rng, nf, density, symmetric):
    values = rng.choice(
        [0, 1, 2, -1], size=(nf, nf), p=[1 - density, density * 0.8, density * 0.1, density * 0.1]
    )
    if symmetric:
        values = np.triu(values) + np.triu(values, 1).T
    return np.asfortranarray(values.astype(np.int32))


def random_visited(rng, nf):
    kind = rng.integers(4)
    vm = np.zeros(nf + 1, dtype=np.int32)
    if kind == 0:  # well formed: some distinct nodes, then zeros
        k = rng.integers(0, nf + 1)
        vm[:k] = rng.permutation(np.arange(1, nf + 1))[:k]
    else:  # anything at all: repeats, negatives, values beyond nf, no zero
        vm[:] = rng.integers(-3, nf + 4, size=nf + 1)
    return vm


@pytest.mark.parametrize("seed", range(40))
def test_findtree_matches_the_reference_on_random_graphs(seed):
    rng = np.random.default_rng(seed)
    nf = int(rng.integers(1, 14))
    jj = random_matrix(rng, nf, float(rng.uniform(0.05, 0.6)), symmetric=bool(seed % 2))
    vm = random_visited(rng, nf)
    start = int(rng.integers(1, nf + 1))
    assert run_findtree(jj, vm, start) == reference_findtree(jj, vm, start, nf)


def test_findtree_visits_a_component_in_depth_first_preorder():
    rng = np.random.default_rng(5)
    nf = 60
    jj = random_matrix(rng, nf, 0.05, symmetric=True)
    jj[jj != 1] = 0
    vm, nvm = run_findtree(jj, [1] + [0] * nf, 1)
    nx = pytest.importorskip("networkx")
    graph = nx.from_numpy_array(jj)
    component = nx.node_connected_component(graph, 0)
    assert nvm == len(component)
    assert sorted(vm[:nvm]) == sorted(node + 1 for node in component)
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 10 * nf))
    assert (vm, nvm) == reference_findtree(jj, [1] + [0] * nf, 1, nf)


@pytest.mark.parametrize(
    "links, node, expected",
    [
        ([(1, 2), (1, 4), (2, 3)], 1, [2, 4, -1, -1]),
        ([(1, 2), (1, 4), (2, 3)], 3, [2, -1, -1, -1]),
        ([(2, 2), (1, 2), (2, 4)], 2, [1, 2, 4, -1]),
        ([], 4, [-1, -1, -1, -1]),
    ],
)
def test_findneighbors_cases(links, node, expected):
    assert run_findneighbors(dense(4, links), node) == expected


def test_findneighbors_reads_the_row_of_a_non_symmetric_matrix():
    jj = np.zeros((3, 3), dtype=np.int32, order="F")
    jj[1, 0] = 1
    jj[1, 2] = 2
    assert run_findneighbors(jj, 2) == [1, -1, -1]
    assert run_findneighbors(jj, 1) == [-1, -1, -1]


@pytest.mark.parametrize("seed", range(10))
def test_findneighbors_matches_a_row_scan(seed):
    rng = np.random.default_rng(100 + seed)
    nf = int(rng.integers(1, 30))
    jj = random_matrix(rng, nf, 0.3, symmetric=False)
    node = int(rng.integers(1, nf + 1))
    row = [j + 1 for j in range(nf) if jj[node - 1, j] == 1]
    assert run_findneighbors(jj, node) == row + [-1] * (nf - len(row))


@pytest.mark.parametrize(
    "nf, links, expected",
    [
        (0, [], (0, 0)),
        (1, [], (1, 1)),
        (5, [], (1, 5)),
        (5, [(1, 3), (2, 4)], (2, 3)),
        (4, [(1, 2), (2, 3), (3, 4)], (4, 1)),
        (3, [(1, 1)], (1, 3)),
    ],
)
def test_cluster_counts(seam, nf, links, expected):
    jj = dense(nf, links)
    assert seam.clusters(jj) == expected
    assert Orvelle.clusters(jj, 0, 0) is None


def test_cluster_counts_ignore_entries_other_than_one(seam):
    assert seam.clusters(dense(3, [(1, 2), (2, 3)], value=2)) == (1, 3)


def test_clusters_of_a_non_symmetric_matrix_follow_rows_from_the_smallest_node(seam):
    jj = np.zeros((3, 3), dtype=np.int32, order="F")
    jj[0, 1] = 1  # row 1 reaches 2
    jj[2, 0] = 1  # row 3 reaches 1, which the cluster of 1 already holds: 3 stays alone
    assert seam.clusters(jj) == (2, 2)
    jj[0, 1] = 0
    assert seam.clusters(jj) == (1, 3)


@pytest.mark.parametrize("seed", range(15))
def test_cluster_counts_match_networkx(seam, seed):
    rng = np.random.default_rng(200 + seed)
    nf = int(rng.integers(1, 80))
    jj = random_matrix(rng, nf, float(rng.uniform(0.0, 0.08)), symmetric=True)
    nx = pytest.importorskip("networkx")
    graph = nx.Graph()
    graph.add_nodes_from(range(nf))
    graph.add_edges_from(zip(*np.nonzero(jj == 1)))
    sizes = [len(c) for c in nx.connected_components(graph)]
    assert seam.clusters(jj) == (max(sizes), len(sizes))


def test_a_chain_of_100000_nodes_is_searched_without_exhausting_the_stack(seam):
    nodes = np.arange(1, 100_000)
    assert seam.link_clusters(100_000, nodes, nodes + 1) == (100_000, 1)
    assert seam.link_clusters(100_002, nodes, nodes + 1) == (100_000, 3)


def test_compact_graph_counts_match_the_dense_matrix(seam):
    rng = np.random.default_rng(9)
    nf = 70
    jj = random_matrix(rng, nf, 0.03, symmetric=True)
    rows, columns = np.nonzero(np.triu(jj == 1))
    assert seam.link_clusters(nf, rows + 1, columns + 1) == seam.clusters(jj)


def component_counts(n, first, second):
    """(largest, count) of the components of nodes 1..n joined by the links: every node takes
    the smallest label of its links' ends, then the label of its label, until none changes."""
    label = np.arange(n + 1)
    while True:
        low = np.minimum(label[first], label[second])
        joined = label.copy()
        np.minimum.at(joined, first, low)
        np.minimum.at(joined, second, low)
        joined = joined[joined]
        if np.array_equal(joined, label):
            break
        label = joined
    sizes = np.bincount(label[1:], minlength=n + 1)
    return int(sizes.max()), int(np.count_nonzero(sizes))


@pytest.mark.parametrize(
    "n, links, seed",
    [(100_000, 40_000, 1), (100_000, 60_000, 2), (120_000, 200_000, 3), (70_000, 400_000, 4)],
    ids=["small pieces", "near the threshold", "a giant component", "dense"],
)
def test_compact_graph_counts_of_a_large_graph_match_label_propagation(seam, n, links, seed):
    rng = np.random.default_rng(seed)
    first = rng.integers(1, n + 1, size=links)
    second = rng.integers(1, n + 1, size=links)
    second[:50] = first[:50]  # self-links
    first, second = np.concatenate([first, second[:99]]), np.concatenate([second, first[:99]])
    assert seam.link_clusters(n, first, second) == component_counts(n, first, second)
