"""orvkit._engine, the compiled engine: networks loaded once and experiments on them on a pool
of threads (engine/: one binding file per concern, called from engine/module.cpp)."""

from collections.abc import Callable, Sequence
from typing import Any, TypedDict

import numpy as np
from numpy.typing import NDArray

FATAL_PREFIX: str
WARNING_PREFIX: str

class ExperimentError(ValueError):
    """Settings that give no key-node distribution on the network."""

class NetworkFileError(ValueError):
    """A network file whose reading is fatal to a run (the run's own message)."""

class GraphFileError(ValueError):
    """A file that is not a whole graph file of a format this engine reads."""

class Network:
    """The compact graph of a network's links and its module table."""

    def __init__(
        self,
        n: int,
        first: NDArray[np.int32],
        second: NDArray[np.int32],
        module_sizes: NDArray[np.int32],
    ) -> None: ...
    @staticmethod
    def from_files(link_file: str, module_file: str) -> tuple[Network, list[str]]:
        """The network of two files and the warnings of their reading."""
    @property
    def n(self) -> int: ...
    @property
    def links(self) -> int: ...
    @property
    def degrees(self) -> NDArray[np.int32]: ...
    @property
    def module_sizes(self) -> NDArray[np.int32]: ...
    @property
    def link_lines(self) -> tuple[NDArray[np.int32], NDArray[np.int32]]: ...
    def components(self) -> tuple[int, int]:
        """(number of components, size of the largest)."""
    def save(self, path: str, source_digest: bytes, about: str, names: bytes) -> None:
        """Writes the network's graph file whole."""
    @staticmethod
    def open(path: str, verify: bool) -> tuple[Network, bytes, bytes, bytes]:
        """The network of a graph file (checked), its source digest, about text and names text."""

class GraphCompile:
    """A link file and a module-size file compiled to a graph file in bounded memory."""

    def __init__(self, link_file: str, module_file: str, path: str, memory: int) -> None: ...
    def build(self, progress: Callable[[str, int, int], object] | None) -> list[str]:
        """Reads the files and builds the graph; the warnings of their reading."""
    def finish(
        self,
        source_digest: bytes,
        about: str,
        names: bytes,
        progress: Callable[[str, int, int], object] | None,
    ) -> None:
        """Writes the rest of the graph file and renames it into place."""
    @property
    def out_of_core(self) -> bool: ...
    @property
    def n(self) -> int: ...
    @property
    def links(self) -> int: ...

def default_compile_memory() -> int:
    """A quarter of the machine's physical memory, in bytes."""

class Settings:
    criterion: int
    m: list[int]
    repetitions: int
    anfn: float
    hidden: list[int]
    weighted: bool
    seed: int
    keep_samples: bool
    degree_pairs: bool
    def __init__(self) -> None: ...

# A kept sample: m, its members, how many of them are key nodes, and its links' two ends.
_Sample = tuple[int, NDArray[np.int32], int, NDArray[np.int32], NDArray[np.int32]]

class _Result(TypedDict):
    """An experiment's results (stub only: sample returns a dict of these keys)."""

    records: NDArray[np.int32]
    samples: list[_Sample]
    pairs: dict[str, NDArray[np.int32] | NDArray[np.uint8]]

def read_module_sizes(path: str) -> tuple[NDArray[np.int32], list[str]]:
    """The module sizes of a file read by the run's rule, and the warning of a reading that
    stopped early (engine/network_input.cpp)."""

def louvain(links: NDArray[np.int64], n: int, seed: int, resolution: float) -> NDArray[np.int64]:
    """The community 0..K-1 of every node 0..n-1 of the graph of the (L, 2) distinct links, by
    Louvain at `resolution`, its node orders drawn from `seed` (engine/communities.cpp)."""

def sample(network: Network, settings: Settings, threads: int) -> _Result: ...
def sample_many(
    network: Network, settings: Sequence[Settings], threads: int
) -> list[_Result | str]:
    """One result per experiment, or the message of one that could not run."""

# Observation designs (engine/designs.cpp)

class ObservedLinks:
    revealed: ObservedLinks
    traversed: ObservedLinks
    induced: ObservedLinks

class WalkKind:
    simple: WalkKind
    metropolis_hastings: WalkKind
    non_backtracking: WalkKind

class KeptSamples:
    none: KeptSamples
    first: KeptSamples
    all: KeptSamples

class KeyNodesDesign:
    criterion: int
    anfn: float
    weighted: bool
    links: ObservedLinks
    def __init__(self) -> None: ...

class InducedNodesDesign:
    criterion: int
    links: ObservedLinks
    def __init__(self) -> None: ...

class IncidentLinksDesign:
    links: ObservedLinks
    def __init__(self) -> None: ...

class SnowballDesign:
    seeds: int
    k: int
    waves: int
    criterion: int
    links: ObservedLinks
    def __init__(self) -> None: ...

class RespondentDrivenDesign:
    seeds: int
    coupons: int
    criterion: int
    links: ObservedLinks
    def __init__(self) -> None: ...

class RandomWalkDesign:
    kind: WalkKind
    walkers: int
    restart: float
    jump: float
    criterion: int
    links: ObservedLinks
    def __init__(self) -> None: ...

class ForestFireDesign:
    forward: float
    criterion: int
    links: ObservedLinks
    def __init__(self) -> None: ...

_Design = (
    KeyNodesDesign
    | InducedNodesDesign
    | IncidentLinksDesign
    | SnowballDesign
    | RespondentDrivenDesign
    | RandomWalkDesign
    | ForestFireDesign
)

class MeasureChoice:
    modules_reached: bool
    module_counts: bool
    mean_degree: bool
    degree_histogram: bool
    transitivity: bool
    ks_degree: bool
    def __init__(self) -> None: ...

class ObservationSettings:
    design: _Design
    m: list[int]
    repetitions: int
    hidden: list[int]
    seed: int
    keep: KeptSamples
    degree_pairs: bool
    measures: MeasureChoice
    def __init__(self) -> None: ...

class _ObservationResult(TypedDict):
    """An observation experiment's results (stub only: observe returns a dict of these keys):
    records (R, 9) of m, repetition, size, largest, components, hidden, explored, links,
    exhausted; one dict per kept sample; the degree pairs' columns; the measures asked for
    beyond the four, by name."""

    records: NDArray[np.int32]
    samples: list[dict[str, Any]]
    pairs: dict[str, NDArray[np.int32] | NDArray[np.uint8]]
    measures: dict[str, Any]

def observe(
    network: Network, settings: ObservationSettings, threads: int
) -> _ObservationResult: ...
def observe_many(
    network: Network, settings: Sequence[ObservationSettings], threads: int
) -> list[_ObservationResult | str]:
    """One result per experiment, or the message of one that could not run."""
