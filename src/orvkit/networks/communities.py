"""Modules detected in a graph that comes without them: Leiden in igraph's C core (python-igraph,
the `communities` extra), Louvain in orvkit's own C++ core, or Leiden with one of leidenalg's
quality functions; all seeded, so that the same seed finds the same modules. A detection whose
expected cost passes a second says what runs and that cost in a line on standard error.

Modules are numbered by decreasing size, ties by their lowest node, with modules of nodes
without links (isolated nodes, each a module of its own) ahead of the others: a run takes the
network size from the largest node number in its link file, so the last module must carry a
link.
"""

from __future__ import annotations

import random
import sys
import threading
from typing import Any, cast

import numpy as np
from numpy.typing import ArrayLike

from orvkit import _engine
from orvkit._optional import import_optional
from orvkit._random import DETECTION_BITS, integer_seed
from orvkit._typing import BoolArray, IntArray
from orvkit._validation import INT32_MAX, check_scalar
from orvkit.networks.numbering import normalised_links

METHODS = ("leiden", "louvain")
DEFAULT_RESOLUTION = 1.0
# leidenalg's quality functions by name, each its partition class; a resolution is given to
# those that take one.
QUALITIES = {
    "modularity": ("ModularityVertexPartition", False),
    "rb_configuration": ("RBConfigurationVertexPartition", True),
    "rber": ("RBERVertexPartition", True),
    "cpm": ("CPMVertexPartition", True),
    "significance": ("SignificanceVertexPartition", False),
    "surprise": ("SurpriseVertexPartition", False),
}
# Seconds per link, measured by bench/bench_communities.py at 10^6 nodes and 5 * 10^6 links
# (leiden 19 s, louvain 5.4 s, leidenalg 456 s; at 10^5 nodes 1.8, 0.26 and 18 s), for the line
# that announces a long detection; and the cost it starts at.
SECONDS_PER_LINK = {"leiden": 4e-6, "louvain": 1.1e-6, "leidenalg": 9e-5}
ANNOUNCED_SECONDS = 1.0
# igraph draws from one process-wide generator: one seeded detection at a time.
_igraph_generator = threading.Lock()


def checked_detection(
    method: str, seed: object, resolution: float | None
) -> tuple[str, int, float]:
    """The settings of a detection, checked.

    Parameters
    ----------
    method : str
        One of METHODS.
    seed : int, SeedSequence or None
        0..2^31-1; a SeedSequence, which gives one; None for a fresh one.
    resolution : float, optional
        A positive finite number; None for DEFAULT_RESOLUTION.

    Returns
    -------
    tuple
        (method, seed, resolution): the seed used, the default resolution in place of None.

    Raises
    ------
    ValueError
        Naming the setting that cannot be and what is accepted.
    """
    if method not in METHODS:
        raise ValueError(f"modules are detected by {' or '.join(METHODS)}, not {method!r}")
    used = cast(int, integer_seed(seed, DETECTION_BITS, "the module seed"))
    resolution = DEFAULT_RESOLUTION if resolution is None else resolution
    return method, used, check_scalar(resolution, "resolution", float, low=0, low_open=True)


def detection_described(method: str, seed: int, resolution: float) -> str:
    """How detected modules were obtained, as `Network.modules_from` records it.

    Parameters
    ----------
    method, seed, resolution
        The detection's settings, as `checked_detection` gives them.

    Returns
    -------
    str
        "METHOD, resolution R, seed S".
    """
    return f"{method}, resolution {resolution}, seed {seed}"


def _igraph_graph(links: IntArray, n: int) -> Any:
    igraph = import_optional("igraph", "detected modules")
    return igraph.Graph(n=n, edges=list(zip(links[:, 0].tolist(), links[:, 1].tolist())))


def _seeded_igraph(seed: int, detect: Any) -> Any:
    """detect() with igraph's generator seeded by `seed`, the default one put back after."""
    igraph = import_optional("igraph", "detected modules")
    with _igraph_generator:
        igraph.set_random_number_generator(random.Random(seed))
        try:
            return detect()
        finally:
            igraph.set_random_number_generator(random)


def _leiden(links: IntArray, n: int, seed: int, resolution: float) -> IntArray:
    """Modularity at `resolution` by igraph's Leiden (its C core). Cost about O(L) per
    iteration, two iterations."""
    graph = _igraph_graph(links, n)
    found = _seeded_igraph(
        seed,
        lambda: graph.community_leiden(
            objective_function="modularity", resolution=resolution, n_iterations=2
        ),
    )
    return np.asarray(found.membership, dtype=np.int64)


def _louvain(links: IntArray, n: int, seed: int, resolution: float) -> IntArray:
    """Modularity at `resolution` by orvkit's Louvain (core/louvain.hpp), its last level: no
    merge of two linked modules raises modularity. Cost O(n + L) per pass."""
    return _engine.louvain(np.ascontiguousarray(links, dtype=np.int64), n, seed, resolution)


def _leidenalg(links: IntArray, n: int, seed: int, resolution: float, quality: str) -> IntArray:
    """Leiden by leidenalg, for the quality function `quality`."""
    leidenalg = import_optional("leidenalg", f"quality={quality!r}")
    graph = _igraph_graph(links, n)
    name, takes_resolution = QUALITIES[quality]
    options = {"resolution_parameter": resolution} if takes_resolution else {}
    partition = leidenalg.find_partition(graph, getattr(leidenalg, name), seed=seed, **options)
    return np.asarray(partition.membership, dtype=np.int64)


def _announce(method: str, quality: str | None, n: int, link_count: int) -> None:
    """The line that says what runs and its expected cost, when that passes a second."""
    kind = "louvain" if method == "louvain" else "leiden" if quality is None else "leidenalg"
    seconds = SECONDS_PER_LINK[kind] * link_count
    if seconds < ANNOUNCED_SECONDS:
        return
    what = {
        "leiden": "igraph's Leiden (C core, modularity)",
        "louvain": "orvkit's Louvain (C++ core, modularity)",
        "leidenalg": f"leidenalg's Leiden ({quality})",
    }[kind]
    print(
        f"orvkit: detecting modules by {what} on {n:,} nodes and {link_count:,} links: "
        f"about {seconds:.0f} s",
        file=sys.stderr,
        flush=True,
    )


def _numbered(membership: IntArray, linked: BoolArray) -> IntArray:
    """Module numbers from 1 for the modules `membership` names (any integers): modules without
    a linked node first, then by decreasing size, ties by their lowest node."""
    labels, index = np.unique(membership, return_inverse=True)
    sizes = np.bincount(index, minlength=len(labels))
    carries_link = np.bincount(index, weights=linked, minlength=len(labels)) > 0
    lowest = np.full(len(labels), len(membership), dtype=np.int64)
    np.minimum.at(lowest, index, np.arange(len(membership)))
    order = np.lexsort((lowest, -sizes, carries_link))
    number = np.empty(len(labels), dtype=np.int64)
    number[order] = np.arange(1, len(labels) + 1)
    return number[index]


def detect_modules(
    links: ArrayLike,
    n: int,
    method: str = "leiden",
    *,
    seed: int | np.random.SeedSequence | None = None,
    resolution: float | None = None,
    quality: str | None = None,
) -> IntArray:
    """The modules of a graph found by Leiden or Louvain, repeatably by seed.

    A detection expected to take more than a second says what runs and how long it is expected
    to take in a line on standard error. On 10^6 nodes and 5 * 10^6 links igraph's Leiden takes
    about 19 s, orvkit's Louvain about 5 s, leidenalg about 8 minutes; networkx's Louvain
    takes 97 s on a tenth of that (bench/bench_communities.py). Cost about O(L) per pass.

    Parameters
    ----------
    links : array-like
        (L, 2) node indices 0..n-1; direction and repeats are dropped (a run counts a repeated
        link once), self-links kept.
    n : int
        The number of nodes; those in no link are isolated nodes, each a module of its own.
    method : str
        "leiden" (modularity by igraph's Leiden, in its C core; needs python-igraph, ``pip
        install "orvelle[communities]"``) or "louvain" (modularity by the Louvain method of
        Blondel et al. in orvkit's C++ core, which needs nothing more).
    seed : int or numpy.random.SeedSequence, optional
        0..2^31-1, the seed of the method's random choices: the same seed finds the same
        modules. A SeedSequence gives one; None draws one, which the readers of graphs record
        in `Network.modules_from` and `Network.seed` (pass a seed here to repeat a detection).
    resolution : float, optional
        A positive number (default 1.0, plain modularity); above 1 gives smaller modules.
    quality : str, optional
        With "leiden", one of leidenalg's quality functions (needs leidenalg): "modularity",
        "rb_configuration", "rber", "cpm" (these three at `resolution`), "significance" or
        "surprise".

    Returns
    -------
    numpy.ndarray
        int64 of length n: the module number (from 1) of each node, modules numbered by
        decreasing size (ties by their lowest node), those of isolated nodes first.

    Raises
    ------
    ValueError
        For an unknown method or quality, a quality with "louvain", a seed or resolution out of
        range, or links outside 0..n-1.
    ImportError
        When the method's package (igraph for "leiden", leidenalg for a quality) is not
        installed, with how to install it.
    """
    method, seed, resolution = checked_detection(method, seed, resolution)
    n = check_scalar(n, "n", int, low=0, high=INT32_MAX)
    links = np.asarray(links, dtype=np.int64).reshape(-1, 2)
    if links.size and (links.min() < 0 or links.max() >= n):
        raise ValueError(f"links must name node indices 0..{n - 1}")
    if quality is not None and (method != "leiden" or quality not in QUALITIES):
        raise ValueError(
            f"quality goes with method 'leiden' and is one of {', '.join(QUALITIES)}, not "
            f"{quality!r}" + (f" with method {method!r}" if method != "leiden" else "")
        )
    links = normalised_links(links[:, 0], links[:, 1])
    _announce(method, quality, n, len(links))
    if quality is not None:
        membership = _leidenalg(links, n, seed, resolution, quality)
    else:
        membership = (_leiden if method == "leiden" else _louvain)(links, n, seed, resolution)
    linked = np.zeros(n, dtype=bool)
    linked[links.ravel()] = True
    return _numbered(membership, linked)
