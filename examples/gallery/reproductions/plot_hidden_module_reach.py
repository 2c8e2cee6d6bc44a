"""
Key nodes needed to reach half of a hidden module
=================================================

An observer cannot draw members of a hidden module as key nodes; a hidden node enters a sample
only as the far end of a link that a key node reveals. How many key nodes does the observer
need before half of the hidden module is in the sample, and which sampling criterion gets
there first?

**Setup.** Two networks: Victor Hugo's *Les Misérables* co-appearance network as networkx
ships it (77 characters, 254 links; modules by Louvain, seed 1), the Thénardiers' module of
11 characters hidden; and a planted partition of 10 modules of 50 nodes (about 9.8 links inside
a node's module and 4.5 outside), module 4 hidden. Every key node draws as many links as it has
(``anfn=1``: uniform draws among its neighbours, with replacement); for every criterion, 400
observers draw m = 1, 2, ... key nodes (up to the 66 visible characters, and to 400 of the 450
visible nodes of the planted partition).

**Beside what.** This is the experiment of this package rather than a paper's. Under the
criteria whose weights are fixed (uniform, degree) the expected number of hidden nodes reached
is known exactly: a hidden node v is missed when no key node's draws reach it, and with key
nodes drawn m times with replacement by weights w (of total W),
``P(v missed) = E[(1 - w(H) / W) ** m]``, H the random set of v's visible neighbours u whose
draws would reach v (each with probability ``1 - (1 - 1 / d_u) ** k_u``, k_u its number of
draws, independently). The example draws that expectation beside the engine's means.
"""

from itertools import combinations

import networkx as nx
import numpy as np
from matplotlib.figure import Figure
from numpy.typing import NDArray

import orvkit

REPETITIONS = 400
ANFN = 1.0


def exact_hidden(
    network: orvkit.Network, hidden: int, criterion: str, m: NDArray[np.int_]
) -> NDArray[np.float64]:
    """The expected number of hidden nodes in a sample of m key-node draws, for every m."""
    links = network.links - 1
    module = network.module_of
    degree = np.bincount(links.ravel(), minlength=network.n)
    visible = module != hidden
    weight = np.where(visible, 1.0 if criterion == "uniform" else degree, 0.0)
    draws = np.floor(ANFN * degree)
    reach = np.where(degree > 0, 1 - (1 - 1 / np.maximum(degree, 1)) ** draws, 0.0)
    graph: nx.Graph[int] = nx.Graph(links.tolist())
    expected = np.zeros(len(m))
    for v in np.flatnonzero(~visible).tolist():
        keys = [u for u in graph[v] if visible[u]]
        missed = np.zeros(len(m))
        for size in range(len(keys) + 1):
            for chosen in combinations(keys, size):
                p = np.prod([reach[u] if u in chosen else 1 - reach[u] for u in keys])
                missed += p * (1 - weight[list(chosen)].sum() / weight.sum()) ** m
        expected += 1 - missed
    return expected


def draws_to_half(
    records: NDArray[np.void], half: float
) -> tuple[NDArray[np.float64], float, float, float]:
    """The share of observers holding half the hidden module at every m, and the m at which
    that share passes one half with its 95% interval (where the share's normal interval
    passes it)."""
    m = np.unique(records["m"])
    reached = np.array([(records["hidden"][records["m"] == k] >= half).mean() for k in m])
    spread = 1.96 * np.sqrt(reached * (1 - reached) / REPETITIONS)

    def first(share: NDArray[np.float64]) -> float:
        above = np.flatnonzero(share >= 0.5)
        return float(m[above[0]]) if len(above) else np.inf

    return reached, first(reached), first(reached + spread), first(reached - spread)


# %%
# The two networks, each with its hidden module.
lesmis = orvkit.from_networkx(nx.les_miserables_graph(), modules="louvain", seed=1)
thenardiers = int(lesmis.module_of[lesmis.number_of("Thenardier") - 1])
print(lesmis.names_of(np.flatnonzero(lesmis.module_of == thenardiers) + 1))
planted = orvkit.planted_partition([50] * 10, p_in=0.2, p_out=0.01, seed=2)
networks = {
    "Les Misérables": (lesmis, thenardiers, np.arange(1, 67)),
    "planted partition": (planted, 4, np.arange(2, 401, 2)),
}

# %%
# Every criterion on both networks, 400 observers for each m.
results: dict[str, dict[str, orvkit.Experiment]] = {}
for name, (network, hidden, m) in networks.items():
    graph = orvkit.Graph.from_network(network)
    results[name] = {
        criterion: graph.sample(
            criterion=criterion, m=m, repetitions=REPETITIONS, anfn=ANFN, hidden=[hidden], seed=4
        )
        for criterion in orvkit.CRITERIA.values()
    }

# %%
# Key nodes drawn until half of the observers hold half of the hidden module (the m at which
# the share of observers passes one half), with the 95% interval of that m, and where the exact
# expectation passes half the module. On *Les Misérables* the degree criterion gets there in
# about a third of the uniform draws: the well-linked characters outside the Thénardiers' module
# are the ones with links into it. On the planted partition every node has about as many links
# out of its module and the criteria differ little, except ``"module"``: its weights are alike
# within a module and vary across modules, so that its draws pile up in a few of them.
draws_needed: dict[tuple[str, str], tuple[float, float, float]] = {}
for name, (network, hidden, m) in networks.items():
    half = network.module_sizes[hidden - 1] / 2
    print(f"{name}: half of module {hidden} is {half:g} nodes")
    for criterion, experiment in results[name].items():
        median, low, high = draws_to_half(experiment.repetitions, half)[1:]
        draws_needed[name, criterion] = (median, low, high)
        line = (
            f"  {criterion:12s} {median:4.0f} key-node draws (95% interval {low:.0f} to {high:.0f})"
        )
        if criterion in ("uniform", "degree"):
            exact = exact_hidden(network, hidden, criterion, m)
            line += f"; the expectation passes half at {m[np.argmax(exact >= half)]}"
        print(line)

# %%
# The mean number of hidden nodes reached against m, the exact expectation dashed, and the share
# of observers holding half the module.
figure = Figure(figsize=(11, 8), layout="constrained")
axes = figure.subplots(2, 2)
for column, (name, (network, hidden, m)) in enumerate(networks.items()):
    half = network.module_sizes[hidden - 1] / 2
    for criterion, experiment in results[name].items():
        summary = experiment.summary()
        (line,) = axes[0, column].plot(summary["m"], summary["hidden"], label=criterion)
        if criterion in ("uniform", "degree"):
            exact = exact_hidden(network, hidden, criterion, m)
            axes[0, column].plot(m, exact, "--", color="black", lw=0.8)
        reached = draws_to_half(experiment.repetitions, half)[0]
        axes[1, column].plot(m, reached, color=line.get_color(), label=criterion)
    axes[0, column].axhline(half, color="grey", lw=0.6)
    axes[1, column].axhline(0.5, color="grey", lw=0.6)
    axes[0, column].set(title=name, xlabel="key-node draws m", ylabel="hidden nodes reached")
    axes[1, column].set(xlabel="key-node draws m", ylabel="share of observers at half")
    if column == 0:
        axes[0, column].legend(title="criterion (exact: dashed)")
