"""`Graph`: a modular network loaded once into the engine, for many experiments in this
process on every core.

A graph holds the compact graph of its links (per node its distinct neighbours) and its module
table: nodes are numbered from 1 module by module, as in the files of a run. It is read-only,
so any number of experiments may sample it at once.
"""

from __future__ import annotations

import warnings
from collections.abc import Iterable, Mapping
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING, Any, Union

import numpy as np
from numpy.typing import ArrayLike

from orvkit import _engine
from orvkit._typing import Int32Array, PathLike, Table
from orvkit.config import INT32_MAX, checked_integer
from orvkit.converters import from_networkx, from_scipy
from orvkit.errors import RunWarning, SettingWarning, warn_caller
from orvkit.experiment import Experiment, SampleSettings, checked_threads
from orvkit.networks import Network
from orvkit.readers import to_dataframe
from orvkit.setting_checks import setting_warnings
from orvkit.statistics import SUMMARY_DTYPE
from orvkit.tables import gathered_table

if TYPE_CHECKING:
    import pandas

NetworkFileError = _engine.NetworkFileError
ExperimentError = _engine.ExperimentError
# A configuration of `Graph.sweep`: `Graph.sample`'s keywords, or the settings they make.
Configuration = Union[SampleSettings, Mapping[str, Any]]


def _link_ends(values: ArrayLike, what: str) -> Int32Array:
    """One-dimensional int32 link ends: the caller's array itself when it is one already."""
    array = np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"{what} must be one-dimensional, not of shape {array.shape}")
    if array.size and array.dtype.kind not in "iu":
        raise ValueError(f"{what} must hold integer node numbers, not {array.dtype}")
    if array.size and (array.min() < 1 or array.max() > np.iinfo(np.int32).max):
        bad = array.min() if array.min() < 1 else array.max()
        raise ValueError(f"{what} name node {int(bad)}; node numbers run from 1 to 2^31-1")
    return np.ascontiguousarray(array, dtype=np.int32)


class Graph:
    """A modular network in the engine. Make one with `from_files`, `from_network`,
    `from_networkx`, `from_scipy` or `from_edges`; sample it with `sample` and `sweep`.

    `network` is the `orvkit.Network` it was made from, when there was one (its node and module
    labels map the graph's numbers back to the caller's)."""

    def __init__(self, engine_network: _engine.Network, network: Network | None = None) -> None:
        self._network = engine_network
        self.network = network

    def __repr__(self) -> str:
        return f"<Graph: {self.n} nodes, {self.links} links, {len(self.module_sizes)} modules>"

    # ------------------------------------------------------------------ making one

    @classmethod
    def from_files(cls, links: PathLike, modules: PathLike) -> Graph:
        """The network of a link file and a module-size file, read as a run reads them: one
        link per line (the first two values), one module size per line; a line that does not
        read ends its file with a `RunWarning` naming the file and the line, and n is the
        largest node number of the links read. Raises FileNotFoundError for a missing file and
        `NetworkFileError` (a ValueError) with the run's message for the run's fatal causes (a
        node number below 1, no link, module sizes beyond n)."""
        graph, warned = cls.read_files(links, modules)
        for text in warned:
            warnings.warn(text, RunWarning, stacklevel=2)
        return graph

    @classmethod
    def read_files(cls, links: PathLike, modules: PathLike) -> tuple[Graph, tuple[str, ...]]:
        """`from_files` that returns the texts of the reading's warnings beside the graph
        instead of issuing them: (graph, warnings)."""
        for path in (links, modules):
            if not Path(path).is_file():
                raise FileNotFoundError(f"no network file {path}")
        network, warned = _engine.Network.from_files(str(links), str(modules))
        return cls(network), tuple(warned)

    @classmethod
    def from_edges(
        cls, first: ArrayLike, second: ArrayLike, module_sizes: ArrayLike, n: int | None = None
    ) -> Graph:
        """Links (first[l], second[l]) between node numbers from 1 (integer arrays; int32
        C-ordered ones are read without a copy), and the module sizes. n, the number of nodes,
        defaults to the larger of the sum of the module sizes and the largest node number.
        Raises ValueError naming what is wrong."""
        first, second = _link_ends(first, "first"), _link_ends(second, "second")
        if len(first) != len(second):
            raise ValueError(f"first and second differ in length: {len(first)} and {len(second)}")
        sizes = np.asarray(module_sizes)
        if sizes.ndim != 1 or (sizes.size and sizes.dtype.kind not in "iu"):
            raise ValueError("module_sizes must be a one-dimensional array of integers")
        if sizes.size and (sizes.max() > INT32_MAX or sizes.min() < -INT32_MAX - 1):
            bad = sizes.max() if sizes.max() > INT32_MAX else sizes.min()
            raise ValueError(f"module_sizes must be 32-bit integers, not {int(bad)}")
        sizes = np.ascontiguousarray(sizes, dtype=np.int32)
        largest = max(int(first.max(initial=0)), int(second.max(initial=0)))
        if n is None:
            n = max(int(sizes.sum(dtype=np.int64)), largest)
        n = checked_integer(n, "n", 0)
        return cls(_engine.Network(n, first, second, sizes))

    @classmethod
    def from_network(cls, network: Network) -> Graph:
        """An `orvkit.Network` (its labels kept in `Graph.network`)."""
        if not isinstance(network, Network):
            raise TypeError(f"network must be an orvkit.Network, not {type(network).__name__}")
        links = network.links
        graph = cls.from_edges(links[:, 0], links[:, 1], network.module_sizes, n=network.n)
        graph.network = network
        return graph

    @classmethod
    def from_networkx(cls, graph: Any, modules: Any = "block") -> Graph:
        """A networkx graph and its modules (see `orvkit.from_networkx`), renumbered module by
        module; the mapping is kept in `Graph.network`."""
        return cls.from_network(from_networkx(graph, modules))

    @classmethod
    def from_scipy(cls, matrix: Any, modules: Any) -> Graph:
        """A scipy sparse (or dense square) matrix and a module array (see `orvkit.from_scipy`),
        renumbered module by module; the mapping is kept in `Graph.network`."""
        return cls.from_network(from_scipy(matrix, modules))

    # ------------------------------------------------------------------ what it holds

    @property
    def n(self) -> int:
        return self._network.n

    @property
    def links(self) -> int:
        """The number of distinct links, a self-link counting once."""
        return self._network.links

    @property
    def degrees(self) -> Int32Array:
        """The degree of every node (its distinct neighbours, a self-link counting once), a
        read-only int32 array numbered from node 1 at index 0."""
        return self._network.degrees

    @property
    def module_sizes(self) -> Int32Array:
        return self._network.module_sizes

    @property
    def components(self) -> tuple[int, int]:
        """(number of connected components, size of the largest) of the whole network; an
        isolated node is a component of size 1."""
        return self._network.components()

    # ------------------------------------------------------------------ experiments

    def sample(
        self,
        criterion: int | str = 0,
        m: int | Iterable[int] = (10,),
        repetitions: int = 50,
        anfn: float = 0.5,
        hidden: int | Iterable[int] = (),
        weighted: bool = False,
        seed: int | None = None,
        threads: int | None = None,
        keep_samples: bool = False,
        degree_pairs: bool = False,
    ) -> Experiment:
        """Draws `repetitions` samples for every m and measures them as a run does, and returns
        the `Experiment` (see `SampleSettings` for the arguments). threads: None for every core,
        or a number of threads; the results do not depend on it. Raises ValueError for a setting
        that is refused and `ExperimentError` (a ValueError) for one that gives no key-node
        distribution on this graph. Settings that cannot mean what was asked (a hidden module
        the graph lacks or listed twice, an m above the nodes that can be drawn, modules that
        leave nodes out) are carried out and warned of as `SettingWarning`. Ctrl-C stops it with
        KeyboardInterrupt."""
        settings = SampleSettings(
            criterion, m, repetitions, anfn, hidden, weighted, seed, keep_samples, degree_pairs
        )
        threads = checked_threads(threads)
        for text in setting_warnings(settings.hidden, settings.m, self.module_sizes, self.n):
            warn_caller(text, SettingWarning)
        result = _engine.sample(self._network, settings.engine_settings(), threads)
        return Experiment.from_engine(settings, result)

    def sweep(
        self, configurations: Iterable[Configuration], threads: int | None = None
    ) -> GraphSweep:
        """Runs many experiments on this graph, each on one thread, as many at once as there are
        threads (None: every core), and returns a `GraphSweep`. `configurations` is a sequence
        of dicts of `sample`'s keywords (or `SampleSettings`, checked before any runs: a refused
        one raises ValueError); a configuration without a seed gets fresh entropy, recorded in
        its experiment. One that gives no key-node distribution on this graph is kept as its
        `ExperimentError` in the sweep's `failures`, and the others run."""
        settings = [
            c if isinstance(c, SampleSettings) else SampleSettings(**c) for c in configurations
        ]
        threads = checked_threads(threads)
        results = _engine.sample_many(
            self._network, [s.engine_settings() for s in settings], threads
        )
        return GraphSweep(
            [
                ExperimentError(result)
                if isinstance(result, str)
                else Experiment.from_engine(s, result)
                for s, result in zip(settings, results)
            ]
        )


@dataclass
class GraphSweep:
    """The experiments of `Graph.sweep`, in the order of its configurations (an `Experiment`,
    or the `ExperimentError` of one that could not run), and their summaries in one table."""

    experiments: list[Experiment | _engine.ExperimentError]

    def __repr__(self) -> str:
        return f"<GraphSweep of {len(self.experiments)} experiments, {len(self.failures)} failed>"

    @property
    def failures(self) -> dict[int, _engine.ExperimentError]:
        """Position -> ExperimentError of every experiment that could not run."""
        return {i: e for i, e in enumerate(self.experiments) if isinstance(e, ExperimentError)}

    @property
    def table(self) -> Table:
        """One row per m of every experiment that ran: `experiment` (its position), its settings
        and the summary fields (see `orvkit.statistics`)."""
        rows = [
            (index, experiment.settings.describe(), row)
            for index, experiment in enumerate(self.experiments)
            if not isinstance(experiment, ExperimentError)
            for row in experiment.summary()
        ]
        return gathered_table(rows, "experiment", SUMMARY_DTYPE)

    @property
    def dataframe(self) -> pandas.DataFrame:
        """The table as a pandas DataFrame (needs pandas)."""
        return to_dataframe(self.table)
