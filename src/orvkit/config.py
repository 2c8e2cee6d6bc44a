"""One run's configuration: the network and the arguments of `Orvelle.subsampling`."""

from __future__ import annotations

import dataclasses
import difflib
import numbers
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Optional

import numpy as np

from orvkit.converters import _is_networkx_graph
from orvkit.files import check_names
from orvkit.layout import LINK_FILE, MODULE_FILE
from orvkit.networks import Network

CRITERIA = {
    0: "uniform",
    1: "lognormal",
    2: "fisher",
    3: "exponential",
    4: "degree",
    5: "module",
}
MAX_HIDDEN = 10
# The core takes 32-bit integers and a 32-bit anfn.
INT32_MAX = 2**31 - 1
# A run's seed is a clock count of the module's generator, a 32-bit integer.
CLOCK_SEEDS = 2**32
FLOAT32_MAX = float(np.finfo(np.float32).max)


@dataclass(frozen=True)
class NetworkFiles:
    """A network already on disk: its link file and its module-size file."""

    links: Path
    modules: Path

    def __post_init__(self):
        object.__setattr__(self, "links", Path(self.links))
        object.__setattr__(self, "modules", Path(self.modules))

    @classmethod
    def from_prefix(cls, prefix):
        """`dir/NAME` stands for dir/NAME_net.txt and dir/NAME_prop.txt, the run's own names."""
        prefix = Path(prefix)
        return cls(
            prefix.with_name(LINK_FILE.format(net=prefix.name)),
            prefix.with_name(MODULE_FILE.format(net=prefix.name)),
        )


def check_keys(where, given, accepted):
    """ValueError naming the first key of `given` that is not one of `accepted`, with the
    closest accepted one as a hint."""
    unknown = [key for key in given if key not in accepted]
    if not unknown:
        return
    close = difflib.get_close_matches(str(unknown[0]), accepted, n=1)
    hint = f" (did you mean {close[0]!r}?)" if close else ""
    raise ValueError(f"{where} has no key {unknown[0]!r}{hint}; its keys are {', '.join(accepted)}")


def graph_file_in_place_of_prefix(prefix: str | Path) -> bool:
    """Whether a network prefix names a file of its own (a graph file, say) and no run files.

    Parameters
    ----------
    prefix : str or Path
        A network given as a prefix dir/NAME.

    Returns
    -------
    bool
        True when `prefix` is a file, is neither of a run's two files, and dir/NAME_net.txt
        does not exist.
    """
    files = NetworkFiles.from_prefix(prefix)
    run_file = Path(prefix).name.endswith((LINK_FILE.format(net=""), MODULE_FILE.format(net="")))
    return Path(prefix).is_file() and not run_file and not files.links.exists()


def checked_network(network):
    """`network` as a run takes it: an `orvkit.Network` (`orvkit.read_graph` reads a graph file
    into one), a networkx graph whose nodes carry their module as the attribute "block", or a
    `NetworkFiles` (a path prefix dir/NAME becomes one). Raises ValueError for a path that
    names a file of its own in place of a prefix, and TypeError for anything else."""
    if isinstance(network, (str, Path)):
        if graph_file_in_place_of_prefix(network):
            raise ValueError(
                f"{network} is a file, not a prefix dir/NAME of a run's two files: "
                f"orvkit.read_graph({str(network)!r}, modules=...) makes a Network of a graph file"
            )
        return NetworkFiles.from_prefix(network)
    if isinstance(network, (NetworkFiles, Network)) or _is_networkx_graph(network):
        return network
    raise TypeError(
        "network must be an orvkit.Network, a networkx graph with a 'block' attribute, an "
        f"orvkit.NetworkFiles or a path prefix dir/NAME, not {type(network).__name__} (a graph "
        "file becomes a Network with orvkit.read_graph)"
    )


def criterion_number(criterion):
    """Criterion 0..5, or its name in any case ("Degree"), as its number; ValueError
    otherwise."""
    if isinstance(criterion, str):
        names = {name: number for number, name in CRITERIA.items()}
        number = names.get(criterion.strip().lower())
        if number is None:
            raise ValueError(
                f"criterion must be one of {', '.join(names)} or 0..5, not {criterion!r}"
            )
        return number
    if (
        isinstance(criterion, (bool, np.bool_))
        or not isinstance(criterion, numbers.Integral)
        or criterion not in CRITERIA
    ):
        raise ValueError(
            f"criterion must be 0..5 or one of {', '.join(CRITERIA.values())}, not {criterion!r}"
        )
    return int(criterion)


def checked_integer(value, what, lowest):
    """`value` as an int of lowest..2^31-1, the range of the core's integers (NumPy integers
    included); ValueError otherwise."""
    if (
        isinstance(value, (bool, np.bool_))
        or not isinstance(value, numbers.Integral)
        or not lowest <= value <= INT32_MAX
    ):
        raise ValueError(f"{what} must be an integer of {lowest}..{INT32_MAX}, not {value!r}")
    return int(value)


def checked_flag(value, what):
    """`value` as a bool (NumPy's included); ValueError naming `what` otherwise."""
    if not isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{what} must be True or False, not {value!r}")
    return bool(value)


def checked_anfn(anfn):
    """`anfn` as a float: a finite number of at least 0 (the core's 32-bit range); ValueError
    otherwise."""
    if (
        isinstance(anfn, (bool, np.bool_))
        or not isinstance(anfn, numbers.Real)
        or not 0 <= anfn <= FLOAT32_MAX
    ):
        raise ValueError(f"anfn must be a finite number of at least 0, not {anfn!r}")
    return float(anfn)


def checked_clock_seed(seed):
    """None, or `seed` as an int of 0..2^32-1 (a clock count of the module's generator);
    ValueError otherwise."""
    if seed is None:
        return None
    if (
        isinstance(seed, (bool, np.bool_))
        or not isinstance(seed, numbers.Integral)
        or not 0 <= seed < CLOCK_SEEDS
    ):
        raise ValueError(f"seed must be None or an integer of 0..2^32-1, not {seed!r}")
    return int(seed)


def _m_values(m):
    """m as the run's (first, last, step): a tuple (first, last, step) as it is; a range, a list
    or array of evenly spaced rising values, or one integer, as the values they hold."""
    if isinstance(m, tuple):
        if len(m) != 3:
            raise ValueError(
                f"m as a tuple is (first, last, step), not {m!r}; give the values as a list"
            )
        first, last, step = (checked_integer(v, "each of first, last and step of m", 1) for v in m)
        if last < first:
            raise ValueError(f"m's last value {last} is below its first {first}")
        return (first, last, step)
    return _progression(_listed_m(m))


def _listed_m(m):
    """The values of m given as a range, a list, an array or one integer."""
    if isinstance(m, numbers.Integral) and not isinstance(m, (bool, np.bool_)):
        m = [m]
    if isinstance(m, np.ndarray):
        m = m.ravel().tolist()
    if not isinstance(m, (range, list)):
        raise ValueError(f"m must be a range, a list of values or (first, last, step), not {m!r}")
    if len(m) == 0:
        raise ValueError(f"m must hold at least one value, not {m!r}")
    return [checked_integer(value, "each m", 1) for value in m]


def _progression(values):
    """(first, last, step) of rising evenly spaced values; ValueError for any others, which a
    run of the module cannot draw."""
    if len(values) == 1:
        return (values[0], values[0], 1)
    steps = {b - a for a, b in zip(values, values[1:])}
    if len(steps) == 1 and min(steps) > 0:
        return (values[0], values[-1], steps.pop())
    raise ValueError(
        f"m = {values} is not a rising, evenly spaced list: a run of the module draws m = first, "
        "first + step, ..., last; give such values, a range or (first, last, step), or sample "
        "any list of m with orvkit.Graph.sample"
    )


@dataclass(frozen=True)
class RunConfig:
    """What one run does.

    network: an `orvkit.Network`, a networkx graph whose nodes carry their module as the
    attribute "block", a `NetworkFiles`, or a path prefix `dir/NAME` for dir/NAME_net.txt and
    dir/NAME_prop.txt. criterion: 0..5 or its name, in any case (uniform, lognormal,
    fisher, exponential, degree, module). weighted: links drawn by random weights instead of
    uniformly. m: the numbers of key nodes: a range, a list of rising evenly spaced values,
    or a tuple (first, last, step). repetitions:
    samples drawn for each m. anfn: above 1, the links a key node reveals; otherwise the
    fraction of its links. hidden: module numbers (from 1) whose nodes cannot be key nodes,
    at most ten (one number alone for one module). net_name, out_name: the names the run
    gives its files. labels: plain values
    that describe the run in a sweep's table (a network's name, say). seed: the clock count
    (0..2^32-1) that seeds the module's generator, so that the same seed repeats the run byte
    for byte; None takes a fresh one, which the run records.
    """

    network: Any
    criterion: Any = 0
    weighted: bool = False
    m: Any = (10, 100, 10)
    repetitions: int = 50
    anfn: float = 0.5
    hidden: tuple = ()
    net_name: str = "net"
    out_name: str = "run"
    labels: dict = field(default_factory=dict, compare=False)
    seed: Optional[int] = None

    def __post_init__(self):
        set_field = object.__setattr__.__get__(self)
        set_field("network", checked_network(self.network))
        set_field("criterion", criterion_number(self.criterion))
        set_field("weighted", checked_flag(self.weighted, "weighted"))
        set_field("m", _m_values(self.m))
        set_field("repetitions", checked_integer(self.repetitions, "repetitions", 1))
        set_field("anfn", checked_anfn(self.anfn))
        set_field("hidden", self._checked_hidden())
        set_field("seed", checked_clock_seed(self.seed))
        check_names(self.net_name, self.out_name)

    def _checked_hidden(self):
        hidden = self.hidden
        if isinstance(hidden, numbers.Integral) and not isinstance(hidden, (bool, np.bool_)):
            hidden = (hidden,)
        if isinstance(hidden, (str, bytes)) or not hasattr(hidden, "__iter__"):
            raise ValueError(f"hidden must be a list of module numbers (from 1), not {hidden!r}")
        hidden = tuple(hidden)
        if len(hidden) > MAX_HIDDEN:
            raise ValueError(f"at most {MAX_HIDDEN} modules can be hidden, not {len(hidden)}")
        return tuple(checked_integer(module, "each hidden module number", 1) for module in hidden)

    @property
    def m_values(self):
        """The values of m the run draws, as a range."""
        first, last, step = self.m
        return range(first, last + 1, step)

    def subsampling_arguments(self):
        """The keyword arguments of `Orvelle.subsampling` for this run."""
        first, last, step = self.m
        return dict(
            net_name=self.net_name,
            out_name=self.out_name,
            crit=[self.criterion, int(self.weighted)],
            key_nodes=[first, last, step, self.repetitions],
            anfn=self.anfn,
            numb_hidden=len(self.hidden),
            hidden_modules=list(self.hidden) + [0] * (MAX_HIDDEN - len(self.hidden)),
        )

    def describe(self):
        """The configuration without its network, as plain values (for tables and JSON)."""
        first, last, step = self.m
        return dict(
            net_name=self.net_name,
            out_name=self.out_name,
            criterion=self.criterion,
            weighted=self.weighted,
            m_first=first,
            m_last=last,
            m_step=step,
            repetitions=self.repetitions,
            anfn=self.anfn,
            hidden_modules=",".join(str(module) for module in self.hidden),
            seed=self.seed,
            **self.labels,
        )

    def replace(self, **changes):
        return dataclasses.replace(self, **changes)


# The fields of a run that a grid or a sweep file sets.
RUN_FIELDS = tuple(
    f.name for f in dataclasses.fields(RunConfig) if f.name not in ("network", "labels")
)
