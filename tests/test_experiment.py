"""orvkit.Experiment on a Graph: repeated exactly by its seed on any number of threads, drawn as
the module's run draws, holding records, samples and degree pairs that agree with each other,
summarised as plain numpy summarises them, refusing what it cannot run, stopped by Ctrl-C."""

import dataclasses
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import orvkit
from orvkit.networks.numbering import normalised_links
from orvkit.results.records import MEASURES, RECORD_DTYPE
from support import ctrl_c_after


def modular_network(sizes, p_in, p_out, seed, self_links=(), isolated=()):
    """A planted-partition network with self-links at `self_links` and the links of the nodes
    `isolated` taken away."""
    links = orvkit.planted_partition(sizes, p_in, p_out, seed=seed).links
    links = links[~np.isin(links, isolated).any(axis=1)]
    loops = np.repeat(np.array(self_links, dtype=np.int64), 2).reshape(-1, 2)
    links = np.vstack([links, loops])
    return orvkit.Network(normalised_links(links[:, 0], links[:, 1]), sizes)


@dataclasses.dataclass
class Subject:
    """A graph with what the tests know of it: its module of every node and its links."""

    network: orvkit.Network
    graph: orvkit.Graph

    @classmethod
    def of(cls, network):
        return cls(network, orvkit.Graph.from_network(network))

    @property
    def module_of(self):
        return self.network.module_of

    @property
    def links(self):
        return {tuple(link) for link in self.network.links.tolist()}


@pytest.fixture(scope="module")
def plain():
    """120 nodes in 3 modules, no self-link."""
    return Subject.of(modular_network([40, 30, 50], 0.12, 0.01, seed=3))


@pytest.fixture(scope="module")
def looped():
    """The same with self-links and isolated nodes."""
    network = modular_network(
        [40, 30, 50], 0.12, 0.01, seed=3, self_links=(2, 41, 77, 90), isolated=(5, 44, 100)
    )
    return Subject.of(network)


def assert_same_experiment(experiment, other):
    assert experiment.seed == other.seed
    np.testing.assert_array_equal(experiment.repetitions, other.repetitions)
    if experiment.degree_pairs is None:
        assert other.degree_pairs is None
    else:
        np.testing.assert_array_equal(experiment.degree_pairs, other.degree_pairs)
    assert len(experiment.samples) == len(other.samples)
    for sample, again in zip(experiment.samples, other.samples):
        assert sample.m == again.m
        np.testing.assert_array_equal(sample.nodes, again.nodes)
        np.testing.assert_array_equal(sample.key, again.key)
        np.testing.assert_array_equal(sample.links, again.links)


# ---------------------------------------------------------------------------------------------
# Repetition by seed

SEEDED = {
    "uniform, hidden": dict(criterion=0, m=[1, 12, 40], repetitions=7, anfn=0.5, hidden=[2]),
    "exponential, weighted": dict(criterion=3, m=[30, 5], repetitions=9, anfn=3.0, weighted=True),
    "module, every link": dict(
        criterion=5, m=range(5, 60, 11), repetitions=4, anfn=1.0, hidden=[3]
    ),
}


@pytest.mark.parametrize("settings", SEEDED.values(), ids=SEEDED.keys())
def test_the_same_seed_gives_the_same_experiment_on_any_number_of_threads(looped, settings):
    experiments = [
        looped.graph.sample(
            **settings, seed=2024, threads=threads, keep_samples=True, degree_pairs=True
        )
        for threads in (1, 2, None)
    ]
    for other in experiments[1:]:
        assert_same_experiment(experiments[0], other)


def test_experiments_from_several_threads_at_once_give_what_each_gives_alone(looped):
    """The threads of the process serve every caller: calls that overlap share them."""
    settings = [dict(SEEDED["uniform, hidden"], seed=seed, repetitions=40) for seed in range(12)]
    alone = [looped.graph.sample(**s) for s in settings]
    with ThreadPoolExecutor(6) as pool:
        together = list(pool.map(lambda s: looped.graph.sample(**s), settings))
    for one, other in zip(alone, together):
        assert_same_experiment(one, other)


FORKED_CHILD = r"""
import os, sys
import numpy as np
import orvkit
graph = orvkit.Graph.from_network(orvkit.planted_partition([60, 60], 0.2, 0.02, seed=1))
first = graph.sample(m=[5, 20], repetitions=30, seed=9).repetitions
child = os.fork()
if child == 0:
    again = graph.sample(m=[5, 20], repetitions=30, seed=9, threads=None).repetitions
    os._exit(0 if np.array_equal(first, again) else 3)
_, status = os.waitpid(child, 0)
sys.exit(os.waitstatus_to_exitcode(status))
"""


def test_a_process_forked_after_experiments_runs_them_again_alike():
    """A forked child has none of its parent's threads: it starts its own and neither waits for
    the parent's nor loses its tasks."""
    done = subprocess.run(
        [sys.executable, "-c", FORKED_CHILD], capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize(
    "seed, other", [(0, 1), (1, 1 + 2**32), (7, 7 + 2**63), (2**64 - 1, 2**63 - 1)]
)
@pytest.mark.parametrize("criterion", [0, 3])
def test_other_seeds_draw_other_samples(plain, seed, other, criterion):
    settings = dict(criterion=criterion, m=[10], repetitions=5, weighted=True)
    first = plain.graph.sample(**settings, seed=seed)
    second = plain.graph.sample(**settings, seed=other)
    assert (first.seed, second.seed) == (seed, other)
    assert not np.array_equal(first.repetitions, second.repetitions)


def test_an_experiment_without_a_seed_records_the_entropy_it_took(looped):
    settings = dict(criterion=1, m=[4, 20], repetitions=6, weighted=True, anfn=2.0)
    first = looped.graph.sample(**settings, keep_samples=True, degree_pairs=True)
    second = looped.graph.sample(**settings)
    assert isinstance(first.seed, int) and 0 <= first.seed < 2**64
    assert first.seed != second.seed
    again = looped.graph.sample(**settings, seed=first.seed, keep_samples=True, degree_pairs=True)
    assert_same_experiment(first, again)


def test_a_record_depends_only_on_the_seed_its_m_and_its_repetition(plain):
    settings = dict(criterion=3, anfn=0.5, weighted=True, seed=99)
    whole = plain.graph.sample(**settings, m=[17, 3, 40], repetitions=6).repetitions
    alone = plain.graph.sample(**settings, m=[3], repetitions=4).repetitions
    np.testing.assert_array_equal(whole[6:10], alone)


SWEEP = [
    dict(criterion=0, m=[3, 20], repetitions=5, seed=1),
    dict(
        criterion="degree",
        m=[25],
        repetitions=8,
        anfn=2.0,
        weighted=True,
        seed=2,
        keep_samples=True,
        degree_pairs=True,
    ),
    dict(criterion=5, m=range(2, 30, 9), repetitions=3, hidden=[1, 2, 3], seed=3),
    orvkit.SampleSettings(
        criterion=3, m=[8, 1], repetitions=6, anfn=0.3, hidden=(2,), seed=4, keep_samples=True
    ),
    dict(criterion=1, m=[12], repetitions=4, hidden=[1]),
    dict(criterion=2, m=[30, 6], repetitions=7, anfn=1.5, seed=2**64 - 1, degree_pairs=True),
]


@pytest.mark.filterwarnings("ignore::orvkit.SettingWarning")
@pytest.mark.parametrize("threads", [1, None])
def test_a_sweep_gives_each_configuration_what_sample_gives_it_alone(looped, threads):
    sweep = looped.graph.sweep(SWEEP, threads=threads)
    assert list(sweep.failures) == [2]
    with pytest.raises(orvkit.ExperimentError) as refused:
        looped.graph.sample(**SWEEP[2])
    assert str(sweep.failures[2]) == str(refused.value)
    for index, experiment in enumerate(sweep.experiments):
        if index in sweep.failures:
            continue
        alone = looped.graph.sample(**dataclasses.asdict(experiment.settings))
        assert_same_experiment(experiment, alone)
    assert sweep.experiments[0].seed == 1 and sweep.experiments[5].seed == 2**64 - 1
    assert 0 <= sweep.experiments[4].seed < 2**64


# One graph keeps the key-node distribution of each (criterion, hidden modules, seed of its
# random weights) and the threads' index arrays: every experiment in this order finds some of
# them kept by the ones before it (the same hidden modules given in another order or with a
# number that hides nothing, a counted criterion under another seed, a random one under the
# same seed), and must give what it gives on a graph of its own.
IN_TURN = [
    dict(criterion=0, hidden=[2], seed=1),
    dict(criterion=0, hidden=[2, 2, 9], seed=2),
    dict(criterion=4, hidden=[3, 1], seed=3, weighted=True),
    dict(criterion=4, hidden=[1, 3], seed=1),
    dict(criterion=3, hidden=[], seed=5),
    dict(criterion=3, hidden=[], seed=6),
    dict(criterion=3, hidden=[], seed=5, keep_samples=True, degree_pairs=True),
    dict(criterion=5, hidden=[2], seed=5),
    dict(criterion=1, hidden=[2], seed=5),
    dict(criterion=0, hidden=[2], seed=1, keep_samples=True, degree_pairs=True),
]


@pytest.mark.filterwarnings("ignore::orvkit.SettingWarning")
def test_experiments_in_turn_on_one_graph_give_what_each_gives_on_a_graph_of_its_own(looped):
    graph = orvkit.Graph.from_network(looped.network)
    for settings in IN_TURN:
        on_its_own = orvkit.Graph.from_network(looped.network)
        for threads in (1, None):
            experiment = graph.sample(**settings, m=[1, 9, 30], repetitions=6, threads=threads)
            alone = on_its_own.sample(**settings, m=[1, 9, 30], repetitions=6, threads=threads)
            assert_same_experiment(experiment, alone)


def test_a_sweep_of_many_small_experiments_gives_what_separate_graphs_give(looped):
    """200 experiments of one or two draws, many sharing their distribution, on a graph that
    sampled before, against each on a graph of its own."""
    graph = orvkit.Graph.from_network(looped.network)
    graph.sample(criterion=3, m=[40], repetitions=3, seed=0)
    configurations = [
        dict(criterion=c % 6, m=[1 + c % 2], repetitions=1 + c % 3, hidden=[1 + c % 3] * (c % 2),
             seed=c % 4, weighted=c % 5 == 0)
        for c in range(200)
    ]  # fmt: skip
    sweep = graph.sweep(configurations)
    assert not sweep.failures
    for settings, experiment in zip(configurations, sweep.experiments):
        alone = orvkit.Graph.from_network(looped.network).sample(**settings, threads=1)
        assert_same_experiment(experiment, alone)


def test_sample_takes_its_settings_whole_and_changes_them_by_keyword(plain):
    settings = orvkit.SampleSettings(criterion="degree", m=[4, 9], repetitions=3, seed=5)
    whole = plain.graph.sample(settings)
    assert whole.settings is settings
    assert_same_experiment(whole, plain.graph.sample(criterion=4, m=[4, 9], repetitions=3, seed=5))
    changed = plain.graph.sample(settings, seed=6, anfn=0.25)
    assert (changed.settings.seed, changed.settings.anfn, changed.settings.m) == (6, 0.25, (4, 9))
    assert_same_experiment(whole, plain.graph.sample(4, [4, 9], 3, seed=5))
    with pytest.raises(TypeError, match="sample takes its settings whole or field by field"):
        plain.graph.sample(settings, [4, 9])
    with pytest.raises(TypeError, match="sample got m by position and by keyword"):
        plain.graph.sample(4, [4, 9], m=[4])


# ---------------------------------------------------------------------------------------------
# Agreement with the module's run
#
# The engine and Orvelle.subsampling draw from different streams, so they can only agree in
# distribution. Criteria 1, 2, 3 and 5 draw the key-node distribution once per experiment (and
# link weights once when weighted), which every repetition of it shares: the spread between
# experiments is several times the standard error of one experiment's repetitions (criterion 5
# on 3 modules: up to 30 times). So each side is SEEDS experiments of REPETITIONS each, with its
# own seeds; its mean per m is the mean of the experiments' means and its standard error their
# standard deviation / sqrt(SEEDS), which holds whatever the spread between them.
#
# K = 4.5 is safe: the difference over its standard error is close to Student's t with about
# 2 * (SEEDS - 1) = 58 degrees of freedom (29 at worst), where |t| > 4.5 has a probability of
# 3e-5 (1e-4 at worst); over the 12 * 3 * 4 = 144 comparisons of the table a correct engine
# would fail with other fixed seeds with a probability of 0.5% (1.5% at worst). The largest
# ratio these seeds give is about 3, while a link count off by one (anfn 2.5 drawn as 3) gives
# 50 and weighted links drawn for unweighted ones 15. SLACK only absorbs rounding where both
# sides have no spread (hidden nodes with no hidden module, say): their means must be equal.

K = 4.5
SLACK = 1e-9
SEEDS = 30
REPETITIONS = 20
AGREEMENT_M = range(4, 85, 40)


@pytest.fixture(scope="module")
def agreement_networks():
    return {
        # 300 nodes, 3 modules of 100: about 6 links inside its module and 1 outside per node
        "even": modular_network([100, 100, 100], 0.06, 0.004, seed=1),
        # 300 nodes in uneven, sparser modules: isolated nodes, a dozen components, self-links
        "uneven": modular_network([150, 60, 90], 0.03, 0.003, seed=2, self_links=(5, 200)),
    }


# criterion, weighted, anfn, hidden modules, network
AGREEMENT = [
    (0, False, 0.5, (2,), "even"),
    (0, True, 3.0, (), "uneven"),
    (1, True, 0.3, (1,), "even"),
    (1, False, 2.0, (2, 3), "uneven"),
    (2, False, 1.0, (3,), "uneven"),
    (2, True, 4.0, (2, 9), "even"),
    (3, True, 0.5, (1,), "uneven"),
    (3, False, 2.5, (3,), "even"),
    (4, False, 0.7, (2,), "uneven"),
    (4, True, 5.0, (1,), "even"),
    (5, True, 0.5, (3,), "uneven"),
    (5, False, 3.0, (2,), "even"),
]


def experiment_means(records_of_each):
    """The mean of the experiments' means per m and measure, and its standard error."""
    means = np.array(
        [
            [
                [records[records["m"] == m][measure].mean() for measure in MEASURES]
                for m in AGREEMENT_M
            ]
            for records in records_of_each
        ]
    )
    return means.mean(axis=0), means.std(axis=0, ddof=1) / np.sqrt(len(means))


def agreement_id(case):
    criterion, weighted, anfn, hidden, name = case
    links = "weighted" if weighted else "uniform links"
    return f"{orvkit.CRITERIA[criterion]}, {links}, anfn {anfn}, hidden {list(hidden)}, {name}"


@pytest.mark.filterwarnings("ignore::orvkit.SettingWarning")
@pytest.mark.parametrize(
    "criterion, weighted, anfn, hidden, name", AGREEMENT, ids=map(agreement_id, AGREEMENT)
)
def test_the_engine_draws_as_the_run_draws(
    agreement_networks, tmp_path, state, criterion, weighted, anfn, hidden, name
):
    network = agreement_networks[name]
    settings = dict(
        criterion=criterion,
        weighted=weighted,
        m=AGREEMENT_M,
        repetitions=REPETITIONS,
        anfn=anfn,
        hidden=hidden,
    )
    runs = [
        orvkit.run(network=network, **settings, seed=seed, directory=tmp_path, isolate=False)
        for seed in range(1, SEEDS + 1)
    ]
    assert all(len(run.repetitions) == len(AGREEMENT_M) * REPETITIONS for run in runs)
    sweep = orvkit.Graph.from_network(network).sweep(
        [dict(settings, seed=1000 + seed) for seed in range(SEEDS)]
    )
    run_mean, run_se = experiment_means([run.repetitions for run in runs])
    engine_mean, engine_se = experiment_means([e.repetitions for e in sweep.experiments])
    bound = K * np.sqrt(engine_se**2 + run_se**2) + SLACK
    apart = np.abs(engine_mean - run_mean) > bound
    assert not apart.any(), [
        f"m = {AGREEMENT_M[i]}, {MEASURES[j]}: engine {engine_mean[i, j]:.3f} +- "
        f"{engine_se[i, j]:.3f}, run {run_mean[i, j]:.3f} +- {run_se[i, j]:.3f}"
        for i, j in zip(*np.nonzero(apart))
    ]


# ---------------------------------------------------------------------------------------------
# What an experiment holds


def test_records_come_m_by_m_in_the_given_order(plain):
    experiment = plain.graph.sample(m=[17, 3, 40, 1], repetitions=4, seed=5)
    records = experiment.repetitions
    assert records.dtype == RECORD_DTYPE
    assert records["m"].tolist() == [17] * 4 + [3] * 4 + [40] * 4 + [1] * 4
    assert records["repetition"].tolist() == [1, 2, 3, 4] * 4
    assert experiment.samples == [] and experiment.degree_pairs is None


# settings of experiments whose samples and degree pairs are checked
HELD = {
    "uniform, fractions": dict(criterion=0, m=[1, 6, 35], anfn=0.5, hidden=[2]),
    "lognormal, weighted counts": dict(criterion=1, m=[20], anfn=3.0, weighted=True, hidden=[1]),
    "fisher, every link": dict(criterion=2, m=[15, 50], anfn=1.0, hidden=[3]),
    "exponential, weighted fractions": dict(criterion=3, m=[9, 70], anfn=0.3, weighted=True),
    "degree, counts": dict(criterion=4, m=[30], anfn=2.5, hidden=[2, 3]),
    "module": dict(criterion=5, m=[12, 60], anfn=0.7, weighted=True, hidden=[1]),
    "no link drawn": dict(criterion=0, m=[25], anfn=0.0),
}


def held_experiment(subject, settings):
    return subject.graph.sample(
        **settings, repetitions=5, seed=31, keep_samples=True, degree_pairs=True
    )


def union_find_components(nodes, links):
    """(largest component, number of components) of the nodes joined by the links."""
    parent = {node: node for node in nodes}

    def root(node):
        while parent[node] != node:
            node = parent[node]
        return node

    for i, j in links:
        parent[root(i)] = root(j)
    sizes = {}
    for node in nodes:
        sizes[root(node)] = sizes.get(root(node), 0) + 1
    return max(sizes.values()), len(sizes)


def link_draws(anfn, degree):
    """The links a key node of this degree draws, as the run computes it in 32-bit floats."""
    if anfn > 1:
        return min(int(anfn), degree)
    return int(np.float32(anfn) * np.float32(degree))


@pytest.mark.parametrize("name", ["plain", "looped"])
@pytest.mark.parametrize("settings", HELD.values(), ids=HELD.keys())
def test_a_kept_sample_is_the_first_record_of_its_m(request, name, settings):
    subject = request.getfixturevalue(name)
    experiment = held_experiment(subject, settings)
    records = experiment.repetitions
    assert [sample.m for sample in experiment.samples] == list(settings["m"])
    hidden = set(settings.get("hidden", ()))
    for sample in experiment.samples:
        (record,) = records[(records["m"] == sample.m) & (records["repetition"] == 1)]
        nodes = sample.nodes.tolist()
        assert len(set(nodes)) == len(nodes) == record["size"]
        key_count = int(sample.key.sum())
        assert 1 <= key_count <= sample.m
        assert sample.key.tolist() == [True] * key_count + [False] * (len(nodes) - key_count)
        modules = subject.module_of[sample.nodes - 1]
        assert not hidden & set(modules[sample.key].tolist())
        assert np.isin(modules, list(hidden)).sum() == record["hidden"]

        links = sample.links.tolist()
        assert sample.links.shape == (len(links), 2)
        pairs = {(min(i, j), max(i, j)) for i, j in links}
        assert len(pairs) == len(links) and all(i != j for i, j in pairs)
        assert pairs <= subject.links
        keys = set(nodes[:key_count])
        assert all(i in keys or j in keys for i, j in links)
        reached = {j if i in keys else i for i, j in links if not (i in keys and j in keys)}
        assert reached == set(nodes[key_count:])
        degrees = subject.graph.degrees
        for key in keys:
            to_added = sum(1 for i, j in links if key in (i, j) and not (i in keys and j in keys))
            assert to_added <= link_draws(settings["anfn"], degrees[key - 1])
        assert union_find_components(nodes, links) == (record["largest"], record["components"])


def test_the_links_of_a_kept_sample_come_lower_node_first(plain):
    # as the links of a Network: (i, j) with i < j, so that they compare with the graph's
    experiment = plain.graph.sample(m=[10, 60], repetitions=1, anfn=0.5, seed=6, keep_samples=True)
    for sample in experiment.samples:
        assert len(sample.links) > 0
        assert (sample.links[:, 0] < sample.links[:, 1]).all()


@pytest.mark.parametrize("name", ["plain", "looped"])
@pytest.mark.parametrize("settings", HELD.values(), ids=HELD.keys())
def test_degree_pairs_give_each_member_its_degrees(request, name, settings):
    subject = request.getfixturevalue(name)
    experiment = held_experiment(subject, settings)
    records, pairs = experiment.repetitions, experiment.degree_pairs
    assert len(pairs) == records["size"].sum()
    np.testing.assert_array_equal(pairs["m"], np.repeat(records["m"], records["size"]))
    np.testing.assert_array_equal(
        pairs["repetition"], np.repeat(records["repetition"], records["size"])
    )
    np.testing.assert_array_equal(
        pairs["index"], np.concatenate([np.arange(1, size + 1) for size in records["size"]])
    )
    np.testing.assert_array_equal(pairs["degree"], subject.graph.degrees[pairs["node"] - 1])
    assert (pairs["sampled_degree"] >= 0).all()
    assert (pairs["sampled_degree"] <= pairs["degree"]).all()
    hidden = np.isin(subject.module_of[pairs["node"] - 1], list(settings.get("hidden", ())))
    assert not (hidden & pairs["key"]).any()
    starts = np.concatenate([[0], np.cumsum(records["size"])])
    for record, start, end in zip(records, starts[:-1], starts[1:]):
        rows = pairs[start:end]
        key_count = int(rows["key"].sum())
        assert rows["key"].tolist() == [True] * key_count + [False] * (len(rows) - key_count)
        assert len(set(rows["node"].tolist())) == len(rows)
        assert hidden[start:end].sum() == record["hidden"]

    self_linked = {i for i, j in subject.links if i == j}
    for sample in experiment.samples:
        rows = pairs[(pairs["m"] == sample.m) & (pairs["repetition"] == 1)]
        np.testing.assert_array_equal(rows["node"], sample.nodes)
        np.testing.assert_array_equal(rows["key"], sample.key)
        touching = np.array([(sample.links == node).any(axis=1).sum() for node in sample.nodes])
        # a drawn self-link adds 1 to its node's sampled degree and is no link of the sample
        drawn_self_links = rows["sampled_degree"] - touching
        assert set(drawn_self_links.tolist()) <= {0, 1}
        assert set(sample.nodes[drawn_self_links == 1].tolist()) <= self_linked
        assert rows["sampled_degree"].sum() == 2 * len(sample.links) + drawn_self_links.sum()


def test_without_links_drawn_every_key_node_is_its_own_component(plain):
    experiment = plain.graph.sample(m=[1, 30], repetitions=4, anfn=0.0, seed=8)
    records = experiment.repetitions
    np.testing.assert_array_equal(records["components"], records["size"])
    assert (records["largest"] == 1).all()
    assert (records["size"][records["m"] == 1] == 1).all()


# ---------------------------------------------------------------------------------------------
# Summary


def mean_and_rms(values):
    mean = values.mean()
    return mean, np.sqrt(np.mean((values - mean) ** 2))


@pytest.mark.parametrize("repetitions", [1, 2, 7, 40])
def test_the_summary_is_a_plain_computation_of_the_records(plain, repetitions):
    m_values = [5, 30, 12]
    experiment = plain.graph.sample(
        criterion=3, m=m_values, repetitions=repetitions, anfn=0.5, hidden=[1], seed=8
    )
    summary, records = experiment.summary(), experiment.repetitions
    assert summary["m"].tolist() == m_values
    assert summary["repetitions"].tolist() == [repetitions] * len(m_values)
    quantiles = []
    for row, m in zip(summary, m_values):
        of_m = records[records["m"] == m]
        moments = {measure: mean_and_rms(of_m[measure].astype(np.float64)) for measure in MEASURES}
        (size, size_rms), (largest, largest_rms) = moments["size"], moments["largest"]
        moments["relative_largest"] = (
            largest / size,
            (size_rms * largest + largest_rms * size) / size**2,
        )
        for measure, (mean, rms) in moments.items():
            assert row[measure] == pytest.approx(mean, rel=1e-12, abs=1e-12)
            assert row[measure + "_rms"] == pytest.approx(rms, rel=1e-9, abs=1e-12)
            estimates = [row[measure + suffix] for suffix in ("_se", "_low", "_high")]
            if repetitions == 1:
                assert np.isnan(estimates).all()
                continue
            se, low, high = estimates
            assert se == pytest.approx(rms / np.sqrt(repetitions - 1), rel=1e-9, abs=1e-12)
            assert low + high == pytest.approx(2 * mean, rel=1e-12, abs=1e-12)
            if se > 0:
                quantiles.append((high - mean) / se)
    # one quantile, that of R - 1 degrees of freedom, for every interval of the summary
    assert len(quantiles) > 0 or repetitions == 1
    assert np.ptp(quantiles or [0]) < 1e-9


@pytest.mark.parametrize("repetitions", [2, 4, 11, 30, 31, 32, 61, 1001])
def test_the_interval_takes_the_97_5_percent_quantile_of_student_t(plain, repetitions):
    stats = pytest.importorskip("scipy.stats")
    summary = plain.graph.sample(m=[20], repetitions=repetitions, seed=12).summary()
    assert summary["size_se"][0] > 0
    quantile = (summary["size_high"][0] - summary["size"][0]) / summary["size_se"][0]
    assert quantile == pytest.approx(stats.t.ppf(0.975, repetitions - 1), rel=1e-6)


def test_statistics_holds_the_fields_of_the_runs_table(plain):
    experiment = plain.graph.sample(criterion=4, m=[3, 9], repetitions=6, seed=2)
    statistics, summary = experiment.statistics, experiment.summary()
    assert statistics.dtype.names == orvkit.STATISTICS_FIELDS
    for name in orvkit.STATISTICS_FIELDS:
        np.testing.assert_array_equal(statistics[name], summary[name])


def test_an_experiment_shows_itself_in_a_line_and_in_a_notebook(plain):
    experiment = plain.graph.sample(m=[5, 10], repetitions=3, seed=8)
    assert repr(experiment) == (
        "<Experiment: criterion uniform, 2 values of m, 3 repetitions each, seed 8>"
    )
    shown = experiment._repr_html_()
    assert shown.startswith("<p>&lt;Experiment: criterion uniform")
    assert shown.count("<tr>") == 3 and "<th>hidden_rms</th>" in shown


def test_the_records_as_a_dataframe(plain):
    pytest.importorskip("pandas")
    experiment = plain.graph.sample(criterion=4, m=[3, 9], repetitions=6, seed=2)
    frame = experiment.per_repetition
    assert list(frame.columns) == list(RECORD_DTYPE.names)
    for name in RECORD_DTYPE.names:
        np.testing.assert_array_equal(frame[name].to_numpy(), experiment.repetitions[name])


# ---------------------------------------------------------------------------------------------
# Refusals

REFUSED = {
    "criterion 6": (dict(criterion=6), "criterion"),
    "an unknown criterion": (dict(criterion="nope"), "criterion"),
    "no m": (dict(m=[]), "m must hold at least one value"),
    "an m of 0": (dict(m=[5, 0]), "each m"),
    "a range of m from 0": (dict(m=range(0, 10, 5)), "each m"),
    "no repetitions": (dict(repetitions=0), "repetitions"),
    "more samples than the memory holds": (
        dict(m=range(1, 2**31), repetitions=2**10),
        "^2147483647 values of m, 1024 repetitions each, make 2199023254528 samples, which need",
    ),
    "a negative anfn": (dict(anfn=-0.5), "anfn"),
    "anfn NaN": (dict(anfn=float("nan")), "anfn"),
    "an infinite anfn": (dict(anfn=float("inf")), "anfn"),
    "seed -1": (dict(seed=-1), "seed"),
    "seed 2^64": (dict(seed=2**64), "seed"),
    "a fractional seed": (dict(seed=1.5), "seed"),
    "no thread": (dict(threads=0), "threads"),
    "a weighted 1": (dict(weighted=1), "weighted"),
    "a weighted string": (dict(weighted="yes"), "weighted"),
    "hidden module 0": (dict(hidden=[0]), "hidden module"),
    "keep_samples 1": (dict(keep_samples=1), "keep_samples"),
    "degree_pairs None": (dict(degree_pairs=None), "degree_pairs"),
}


@pytest.mark.parametrize("changes, field", REFUSED.values(), ids=REFUSED.keys())
def test_settings_that_are_refused_name_their_field(plain, changes, field):
    with pytest.raises(ValueError, match=field) as refused:
        plain.graph.sample(**changes)
    assert type(refused.value) is ValueError
    configuration = {key: value for key, value in changes.items() if key != "threads"}
    with pytest.raises(ValueError, match=field):
        plain.graph.sweep([dict(seed=1), configuration], threads=changes.get("threads"))


def _graph(first, second, sizes):
    return orvkit.Graph.from_edges(first, second, sizes)


NOT_A_DISTRIBUTION = "the key-node distribution of criterion {} is not a distribution: "
NO_DISTRIBUTION = {
    "every module hidden": (
        lambda graph: graph,
        dict(criterion=0, hidden=[1, 2, 3]),
        NOT_A_DISTRIBUTION.format(0) + "every module is hidden",
    ),
    "every module hidden, module criterion": (
        lambda graph: graph,
        dict(criterion=5, hidden=[3, 1, 2]),
        NOT_A_DISTRIBUTION.format(5) + "every module is hidden",
    ),
    "every module with nodes hidden": (
        lambda graph: _graph([1, 3, 4], [2, 4, 5], [3, 0, 2]),
        dict(criterion=3, hidden=[1, 3]),
        NOT_A_DISTRIBUTION.format(3) + "every module is hidden",
    ),
    "degree, links only inside hidden modules": (
        lambda graph: _graph([4, 5], [5, 6], [3, 3]),
        dict(criterion=4, hidden=[2]),
        NOT_A_DISTRIBUTION.format(4) + "no node outside the hidden modules has a link",
    ),
    "degree, no link at all": (
        lambda graph: _graph([], [], [4]),
        dict(criterion=4),
        NOT_A_DISTRIBUTION.format(4) + "no node outside the hidden modules has a link",
    ),
    "module sizes short of the nodes, uniform": (
        lambda graph: _graph([1, 4], [2, 5], [3]),
        dict(criterion=0),
        "module sizes cover 3 of the 5 nodes of the network: the key-node distribution of "
        "criterion 0 would not be a distribution",
    ),
    "module sizes short of the nodes, module": (
        lambda graph: _graph([1, 4], [2, 5], [2, 1]),
        dict(criterion=5),
        "module sizes cover 3 of the 5 nodes of the network: the key-node distribution of "
        "criterion 5 would not be a distribution",
    ),
}


@pytest.mark.filterwarnings("ignore::orvkit.SettingWarning")
@pytest.mark.parametrize(
    "make, settings, message", NO_DISTRIBUTION.values(), ids=NO_DISTRIBUTION.keys()
)
def test_settings_without_a_key_node_distribution_raise_the_cores_message(
    plain, make, settings, message
):
    with pytest.raises(orvkit.ExperimentError) as refused:
        make(plain.graph).sample(**settings, m=[3], repetitions=2, seed=1)
    assert isinstance(refused.value, ValueError)
    assert str(refused.value) == message


@pytest.mark.filterwarnings("ignore::orvkit.SettingWarning")
def test_the_degree_criterion_draws_nodes_beyond_the_modules():
    graph = _graph([1, 4], [2, 5], [3])
    experiment = graph.sample(criterion=4, m=[6], repetitions=20, seed=3, degree_pairs=True)
    keys = experiment.degree_pairs["node"][experiment.degree_pairs["key"]]
    assert set(keys.tolist()) == {1, 2, 4, 5}


# ---------------------------------------------------------------------------------------------
# Ctrl-C


@pytest.fixture(scope="module")
def large_graph():
    """50000 nodes and 250000 links: an experiment of 100000 repetitions of m = 3000 takes
    about 15 s on every core of a machine of 16."""
    ends = np.random.default_rng(1).integers(1, 50_001, size=(2, 250_000), dtype=np.int32)
    return orvkit.Graph.from_edges(ends[0], ends[1], [50_000])


LONG_CALLS = {
    "sample": lambda graph: graph.sample(m=[3000], repetitions=100_000, seed=1),
    "sweep": lambda graph: graph.sweep(
        [dict(m=[3000], repetitions=20_000, seed=seed) for seed in range(64)]
    ),
}


@pytest.mark.parametrize("call", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_ctrl_c_stops_a_long_experiment(large_graph, record_property, call):
    before = large_graph.sample(m=[50, 500], repetitions=3, seed=4)
    started = time.monotonic()
    with ctrl_c_after(0.2), pytest.raises(KeyboardInterrupt):
        call(large_graph)
    delay = time.monotonic() - started - 0.2
    record_property("seconds_from_ctrl_c_to_return", round(delay, 4))
    assert delay < 2.0
    after = large_graph.sample(m=[50, 500], repetitions=3, seed=4)
    assert_same_experiment(before, after)
