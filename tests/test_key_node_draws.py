"""Key-node draws at every scale: the exact table and its 64-bit draws, the engine on a network
whose total weight passes 2^24, and a run of the module whose 32-bit running sums would round
weights away, which warns and draws from exact sums instead.

A frequency test compares the counts of R draws over cells (single nodes, or blocks of nodes)
with R times their probabilities, the weights over their total computed here in numpy. The sum
of (count - expected)^2 / expected over c cells (those expecting fewer than 5 draws pooled)
is close to chi-square with c - 1 degrees of
freedom, about normal with mean c - 1 and standard deviation sqrt(2 (c - 1)) at the c of these
tests (over a thousand): it must stay below its mean plus 5 standard deviations (a correct draw
fails with a probability of about 1e-6). The count of a group of nodes that 32-bit sums leave
undrawable must lie within 5 binomial standard deviations of R times the group's share."""

import re

import numpy as np
import pytest

import Orvelle
import orvkit

UNIFORM_STEPS = 2**24  # a run's uniform draw is k / 2^24, 1 <= k < 2^24


def unreachable_in_32_bits(weights):
    """The nodes of positive weight that no u = k / 2^24 reaches in the 32-bit cumulative
    distribution: running sums in float32, in order, divided by the last; u reaches the first
    entry greater than u."""
    key_prob = np.cumsum(np.asarray(weights, np.float32), dtype=np.float32)
    key_prob = key_prob / key_prob[-1]
    high = key_prob.astype(np.float64) * UNIFORM_STEPS
    low = np.concatenate(([0.0], high[:-1]))
    first_step = np.maximum(1.0, np.ceil(low))
    reached = (first_step < UNIFORM_STEPS) & (first_step < high)
    return np.flatnonzero((np.asarray(weights) > 0) & ~reached)


def chi_square_bound(cells):
    dof = cells - 1
    return dof + 5 * np.sqrt(2 * dof)


def check_frequencies(counts, probabilities, cells):
    """counts and probabilities per node; cells: the node indices of each cell, those expecting
    fewer than 5 draws pooled into one."""
    draws = counts.sum()
    observed = np.array([counts[c].sum() for c in cells])
    expected = draws * np.array([probabilities[c].sum() for c in cells])
    rare = expected < 5
    if rare.any():
        observed = np.append(observed[~rare], observed[rare].sum())
        expected = np.append(expected[~rare], expected[rare].sum())
    chi_square = ((observed - expected) ** 2 / expected).sum()
    assert chi_square < chi_square_bound(len(expected)), (chi_square, len(expected))


def check_group_share(counts, probabilities, group):
    draws = counts.sum()
    share = probabilities[group].sum()
    spread = np.sqrt(draws * share * (1 - share))
    assert abs(counts[group].sum() - draws * share) < 5 * spread, (
        counts[group].sum(),
        draws * share,
    )


# ---------------------------------------------------------------------------------------------
# The exact table and its draws


def spread_weights(seed):
    """10^4 weights from 1 to 2^40, evenly spread in their logarithm, a fifth of them 0."""
    rng = np.random.default_rng(seed)
    weights = np.exp2(rng.uniform(0, 40, 10_000)).astype(np.uint64)
    weights[rng.random(10_000) < 0.2] = 0
    return weights


TABLES = {
    "one node": [5],
    "single units beside 2^40": [1, 2**40, 0, 1, 2**40 - 1, 3],
    "zeros at both ends": [0, 0, 7, 0, 1, 0],
    "a thousand alike": [1] * 1000,
    "spread over 40 powers of two": spread_weights(1),
}


@pytest.mark.parametrize("weights", TABLES.values(), ids=TABLES.keys())
def test_every_value_reaches_the_node_whose_interval_holds_it(seam, weights):
    weights = np.asarray(weights, np.uint64)
    sums = np.cumsum(weights, dtype=np.uint64)
    positive = np.flatnonzero(weights)
    first_values = np.concatenate(([0], sums[:-1]))[positive]
    last_values = sums[positive] - np.uint64(1)
    np.testing.assert_array_equal(seam.exact_nodes(weights, first_values), positive)
    np.testing.assert_array_equal(seam.exact_nodes(weights, last_values), positive)
    values = np.random.default_rng(2).integers(0, sums[-1], 10_000, dtype=np.uint64)
    np.testing.assert_array_equal(
        seam.exact_nodes(weights, values), np.searchsorted(sums, values, side="right")
    )


MODULE_TABLES = {
    "nothing hidden": ([3, 5, 2], [0, 0, 0]),
    "hidden and empty modules between": ([0, 4, 2, 0, 3, 1], [0, 1, 0, 0, 1, 0]),
    "only the last": ([7, 1, 6], [1, 1, 0]),
    # buckets of 256 values, most holding the starts of many small modules or none
    "many modules of unequal sizes": (
        np.random.default_rng(3).integers(0, 2000, 300).tolist(),
        (np.random.default_rng(4).random(300) < 0.2).astype(int).tolist(),
    ),
}


@pytest.mark.parametrize("sizes, status", MODULE_TABLES.values(), ids=MODULE_TABLES.keys())
def test_a_module_table_reaches_the_nodes_of_an_exact_table_of_ones(seam, sizes, status):
    weights = np.repeat([1 - s for s in status], sizes).astype(np.uint64)
    values = np.arange(int(weights.sum()), dtype=np.uint64)
    total, nodes = seam.module_nodes(sizes, status, values)
    assert total == weights.sum()
    np.testing.assert_array_equal(nodes, seam.exact_nodes(weights, values))
    np.testing.assert_array_equal(nodes, np.flatnonzero(weights))


def test_a_module_table_of_hidden_modules_has_nothing_to_draw(seam):
    assert seam.module_nodes([4, 0, 2], [1, 0, 1], [])[0] == 0


def test_a_draw_below_a_bound_takes_every_value_alike(seam):
    seam.pin_clock(41)
    try:
        Orvelle.init_random_seed()
        small = seam.below(7, 70_000)
        # 3 * 2^61 rejects a quarter of the 64-bit words; its thirds and parities are alike
        large = seam.below(3 * 2**61, 60_000)
        single = seam.below(1, 100)
    finally:
        seam.pin_clock(None)
    assert small.max() < 7 and large.max() < 3 * 2**61 and not single.any()
    cells = [np.bincount(small.astype(np.int64), minlength=7)]
    cells.append(np.bincount(2 * (large >> np.uint64(61)) + (large & np.uint64(1)), minlength=6))
    for counts in cells:
        expected = counts.sum() / len(counts)
        # chi-square with 6 or 5 degrees of freedom exceeds 35 with a probability below 5e-6
        assert ((counts - expected) ** 2 / expected).sum() < 35, counts


WEIGHTS = {
    "exponential draws": -np.log(np.random.default_rng(3).random(10_000)),
    "1e-30 beside 1e30": [1e-30, 1e30, 0.0, 2.5],
    "powers of two": [2.0**k for k in range(-20, 21)],
}


@pytest.mark.parametrize("weights", WEIGHTS.values(), ids=WEIGHTS.keys())
def test_abundance_weights_keep_their_shares_to_within_2_to_the_minus_50(seam, weights):
    weights = np.asarray(weights, np.float32).astype(np.float64)
    exact = seam.exact_weights(weights)
    assert (exact[weights == 0] == 0).all() and (exact[weights > 0] >= 1).all()
    shares = weights / weights.sum()
    drawn = exact / float(exact.sum())
    bound = (1 + len(weights) * shares) * 2.0**-50
    assert (np.abs(drawn - shares) <= bound).all()
    assert 2**51 - len(weights) < exact.sum() < 2**53


# ---------------------------------------------------------------------------------------------
# The engine: degree weights whose total passes 2^24

CLIQUE = 4097  # nodes 1..4097 all linked: degrees 4096, 2^24 + 4096 in all
PENDANTS = 2**15  # then pairs of nodes of degree 1, whose increments 32-bit sums round away
ENGINE_DRAWS = 500_000


def clique_and_pendant_pairs():
    clique_links = CLIQUE * (CLIQUE - 1) // 2
    first = np.empty(clique_links + PENDANTS // 2, np.int32)
    second = np.empty_like(first)
    first[:clique_links] = np.repeat(
        np.arange(1, CLIQUE, dtype=np.int32), np.arange(CLIQUE - 1, 0, -1)
    )
    start = 0
    for i in range(1, CLIQUE):
        second[start : start + CLIQUE - i] = np.arange(i + 1, CLIQUE + 1, dtype=np.int32)
        start += CLIQUE - i
    first[clique_links:] = np.arange(CLIQUE + 1, CLIQUE + PENDANTS, 2, dtype=np.int32)
    second[clique_links:] = first[clique_links:] + 1
    return first, second


def test_the_engine_draws_every_node_by_its_degree_past_2_to_the_24(tmp_path):
    first, second = clique_and_pendant_pairs()
    n = CLIQUE + PENDANTS
    degrees = np.bincount(first, minlength=n + 1)[1:] + np.bincount(second, minlength=n + 1)[1:]
    graph = orvkit.Graph.from_edges(first, second, [n])
    del first, second
    pendants = np.arange(CLIQUE, n)
    assert degrees.sum() > 2**24
    np.testing.assert_array_equal(unreachable_in_32_bits(degrees), pendants)
    experiment = graph.sample(
        criterion="degree", m=[1], repetitions=ENGINE_DRAWS, anfn=0.0, seed=19, degree_pairs=True
    )
    pairs = experiment.degree_pairs
    counts = np.bincount(pairs["node"][pairs["key"] == 1] - 1, minlength=n)
    probabilities = degrees / degrees.sum()
    assert counts[:CLIQUE].all()  # each expects about 120 draws
    check_group_share(counts, probabilities, pendants)
    blocks = np.array_split(pendants, 8)
    check_frequencies(counts, probabilities, [[k] for k in range(CLIQUE)] + blocks)


# ---------------------------------------------------------------------------------------------
# A run of the module: module weights that 32-bit running sums round away

SINGLETONS = 1000  # modules of one node each, weight ln(1/r): a running sum near 1000
HUGE = 2**18  # then one module whose nodes share ln(1/r), each far below half a float step
RUN_DRAWS = 400_000


def test_a_run_warns_and_draws_exactly_where_32_bit_sums_would_round_weights_away(tmp_path):
    n = SINGLETONS + HUGE
    (tmp_path / "heavy_net.txt").write_text(f"{n - 1} {n}\n")
    (tmp_path / "heavy_prop.txt").write_text("1\n" * SINGLETONS + f"{HUGE}\n")
    network = orvkit.NetworkFiles(tmp_path / "heavy_net.txt", tmp_path / "heavy_prop.txt")
    with pytest.warns(orvkit.RunWarning, match=r"^criterion 5 \(module\): ") as warned:
        result = orvkit.run(
            network=network,
            criterion="module",
            m=range(1, 2),
            repetitions=RUN_DRAWS,
            anfn=0.5,
            seed=8,
            directory=tmp_path / "run",
        )
    weights = orvkit.read_criterion(result.paths["weights"])["weight"].astype(np.float32)
    unreachable = unreachable_in_32_bits(weights)
    huge = np.arange(SINGLETONS, n)
    np.testing.assert_array_equal(unreachable, huge)
    (message,) = [str(w.message) for w in warned]
    assert re.search(rf" leave {len(unreachable)} nodes of positive weight ", message)
    key_nodes = orvkit.read_degree_correlation(result.paths["degree_key"])["node"]
    counts = np.bincount(key_nodes - 1, minlength=n)
    probabilities = weights.astype(np.float64) / weights.astype(np.float64).sum()
    check_group_share(counts, probabilities, huge)
    blocks = np.array_split(huge, 8)
    check_frequencies(counts, probabilities, [[k] for k in range(SINGLETONS)] + blocks)
