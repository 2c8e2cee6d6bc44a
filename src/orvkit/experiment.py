"""Experiments on a loaded `orvkit.Graph`: the settings of one, checked where they enter, and
its results (every repetition's measures in full precision, their summary per m, and on request
the first sample of every m and the degree pairs of every member).

Seeds: an experiment's seed (an integer of 0..2^64-1) names its random streams, one for the
key-node distribution, one for the link weights and one for every (m, repetition), so the same
seed gives the same arrays for any number of threads. `seed=None` takes fresh entropy and
records it in `Experiment.seed`.
"""

from __future__ import annotations

import collections
import numbers
import secrets
from collections.abc import Iterable
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any

import numpy as np

from orvkit._typing import BoolArray, Int32Array, Table, field_names
from orvkit.config import (
    CRITERIA,
    checked_anfn,
    checked_flag,
    checked_integer,
    criterion_number,
)
from orvkit.notebook import html_table
from orvkit.readers import records_array, to_dataframe
from orvkit.statistics import statistics_table, summarise

if TYPE_CHECKING:
    import pandas
    from matplotlib.figure import Figure

    from orvkit import _engine

SEED_LIMIT = 2**64
PAIR_DTYPE = np.dtype(
    [
        ("m", np.int32),
        ("repetition", np.int32),
        ("index", np.int32),
        ("node", np.int32),
        ("degree", np.int32),
        ("sampled_degree", np.int32),
        ("key", np.bool_),
    ]
)


def checked_seed(seed: object) -> int:
    """`seed` as an int of 0..2^64-1, fresh entropy for None; ValueError otherwise."""
    if seed is None:
        return secrets.randbits(64)
    if isinstance(seed, (bool, np.bool_)) or not isinstance(seed, numbers.Integral):
        raise ValueError(f"seed must be None or an integer of 0..2^64-1, not {seed!r}")
    if not 0 <= int(seed) < SEED_LIMIT:
        raise ValueError(f"seed must be an integer of 0..2^64-1, not {seed}")
    return int(seed)


def checked_threads(threads: object) -> int:
    """`threads` as the engine takes it: 0 for None (every core), else an int of at least 1."""
    if threads is None:
        return 0
    count: int = checked_integer(threads, "threads", 1)
    return count


def _m_list(m: Any) -> tuple[int, ...]:
    if isinstance(m, numbers.Integral) and not isinstance(m, (bool, np.bool_)):
        m = [m]
    try:
        values = list(m)
    except TypeError:
        raise ValueError(
            f"m must be a sequence of positive integers or a range, not {m!r}"
        ) from None
    if not values:
        raise ValueError("m must hold at least one value")
    checked: tuple[int, ...] = tuple(checked_integer(value, "each m", 1) for value in values)
    repeated = sorted(v for v, count in collections.Counter(checked).items() if count > 1)
    if repeated:
        raise ValueError(
            f"m must not repeat a value (each m is drawn `repetitions` times), not {repeated}"
        )
    return checked


@dataclass(frozen=True)
class SampleSettings:
    """What one experiment draws; every field is checked when it is made (ValueError naming the
    field, the value and what is accepted).

    criterion: 0..5 or its name (uniform, lognormal, fisher, exponential, degree, module). m:
    the numbers of key-node draws, any sequence of distinct positive integers or a range, in
    the order given. repetitions: samples per m. anfn: above 1, the links a key node reveals;
    otherwise the fraction of its links. hidden: module numbers (from 1) whose nodes are never
    key nodes. weighted: links drawn in proportion to random weights. seed: see the module text.
    keep_samples, degree_pairs: keep the first sample of every m, and the degree pairs of every
    member of every sample."""

    criterion: int = 0
    m: tuple[int, ...] = (10,)
    repetitions: int = 50
    anfn: float = 0.5
    hidden: tuple[int, ...] = ()
    weighted: bool = False
    # None draws a seed when the settings are made
    seed: int = None  # type: ignore[assignment]
    keep_samples: bool = False
    degree_pairs: bool = False

    if TYPE_CHECKING:
        # What the settings are made of; __post_init__ turns it into the fields' types.
        def __init__(
            self,
            criterion: int | str = 0,
            m: int | Iterable[int] = (10,),
            repetitions: int = 50,
            anfn: float = 0.5,
            hidden: int | Iterable[int] = (),
            weighted: bool = False,
            seed: int | None = None,
            keep_samples: bool = False,
            degree_pairs: bool = False,
        ) -> None: ...

    def __post_init__(self) -> None:
        set_field = object.__setattr__.__get__(self)
        set_field("criterion", criterion_number(self.criterion))
        set_field("m", _m_list(self.m))
        set_field("repetitions", checked_integer(self.repetitions, "repetitions", 1))
        set_field("anfn", checked_anfn(self.anfn))
        hidden = (self.hidden,) if isinstance(self.hidden, numbers.Integral) else self.hidden
        set_field("hidden", tuple(checked_integer(h, "each hidden module", 1) for h in hidden))
        set_field("weighted", checked_flag(self.weighted, "weighted"))
        set_field("seed", checked_seed(self.seed))
        set_field("keep_samples", checked_flag(self.keep_samples, "keep_samples"))
        set_field("degree_pairs", checked_flag(self.degree_pairs, "degree_pairs"))

    def engine_settings(self) -> _engine.Settings:
        from orvkit import _engine

        settings = _engine.Settings()
        settings.criterion = self.criterion
        settings.m = list(self.m)
        settings.repetitions = self.repetitions
        settings.anfn = self.anfn
        settings.hidden = list(self.hidden)
        settings.weighted = self.weighted
        settings.seed = self.seed
        settings.keep_samples = self.keep_samples
        settings.degree_pairs = self.degree_pairs
        return settings

    def describe(self) -> dict[str, object]:
        """The settings as plain values (for tables and JSON)."""
        return dict(
            criterion=self.criterion,
            criterion_name=CRITERIA[self.criterion],
            weighted=self.weighted,
            anfn=self.anfn,
            hidden_modules=",".join(str(module) for module in self.hidden),
            seed=self.seed,
        )


@dataclass
class Sample:
    """The first sample of one m: its members in sample order (`nodes`, key nodes first, then
    the nodes their drawn links reached), `key` (True for a key node), and the links of its
    sub-network between distinct members, an (L, 2) array of node numbers, the lower first."""

    m: int
    nodes: Int32Array
    key: BoolArray
    links: Int32Array

    def __repr__(self) -> str:
        return (
            f"<Sample of m = {self.m}: {len(self.nodes)} nodes ({int(self.key.sum())} key), "
            f"{len(self.links)} links>"
        )


@dataclass
class Experiment:
    """The results of one experiment: `settings` (a `SampleSettings`), `repetitions` (one record
    per sample: m, repetition, size, largest, components, hidden, all integers), and, when
    asked for, `samples` (the first `Sample` of every m) and `degree_pairs` (per member of
    every sample: m, repetition, index, node, degree, sampled_degree, key)."""

    settings: SampleSettings
    repetitions: Table
    samples: list[Sample] = field(default_factory=list)
    degree_pairs: Table | None = None

    @classmethod
    def from_engine(cls, settings: SampleSettings, result: _engine._Result) -> Experiment:
        samples = [
            Sample(m, nodes, np.arange(len(nodes)) < key_count, np.column_stack([first, second]))
            for m, nodes, key_count, first, second in result["samples"]
        ]
        pairs = None
        if settings.degree_pairs:
            columns = result["pairs"]
            pairs = np.empty(len(columns["m"]), dtype=PAIR_DTYPE)
            for name in field_names(PAIR_DTYPE):
                pairs[name] = columns[name]
        return cls(settings, records_array(result["records"]), samples, pairs)

    def __repr__(self) -> str:
        s = self.settings
        return (
            f"<Experiment: criterion {CRITERIA[s.criterion]}, {len(s.m)} values of m, "
            f"{s.repetitions} repetitions each, seed {s.seed}>"
        )

    def _repr_html_(self) -> str:
        """The one-line description and the statistics per m, as a notebook shows them."""
        return html_table(self.statistics, repr(self))

    @property
    def seed(self) -> int:
        return self.settings.seed

    @property
    def dataframe(self) -> pandas.DataFrame:
        """The per-repetition records as a pandas DataFrame (needs pandas)."""
        return to_dataframe(self.repetitions)

    def summary(self) -> Table:
        """Per m: mean, rms, standard error and 95% interval of every measure (see
        `orvkit.statistics`), as a structured array."""
        return summarise(self.repetitions)

    @property
    def statistics(self) -> Table:
        """The summary in the fields of the run's statistics table, in full precision."""
        return statistics_table(self.summary())

    def plot(
        self, *, title: str | None = None, figure: Figure | None = None, network: str | None = None
    ) -> Figure:
        """The statistics picture of the summary (see `orvkit.plot_statistics`; needs
        matplotlib), titled by default with what the experiment drew and, when given, the name
        of its `network`."""
        from orvkit.plots import plot_statistics, settings_title

        if title is None:
            s = self.settings
            title = settings_title(
                s.criterion, s.weighted, s.anfn, s.hidden, network, s.repetitions
            )
        return plot_statistics(self.statistics, title=title, figure=figure)
