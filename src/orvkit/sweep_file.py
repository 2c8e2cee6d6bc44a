"""Sweeps described in TOML files, for `orvelle sweep`.

    directory = "results"          # optional: where the tables go (default: beside this file)
    backend = "loky"               # optional: "loky" or "dask"
    jobs = 4                       # optional: parallel runs (default: one per core)
    files = false                  # optional: true runs each as a run of the module, with files
    seed = 7                       # optional: seeds every run that has none, so the sweep repeats

    [networks.small]               # a generated network
    generator = "planted_partition"   # or "stochastic_block_model" with probabilities = [[...]]
    sizes = [100, 100, 100, 100, 100]
    p_in = 0.06
    p_out = 0.002
    seed = 1

    [networks.mine]                # a network on disk: prefix = "dir/NAME", or links and modules
    links = "data/mine_net.txt"
    modules = "data/mine_prop.txt"

    [grid]                         # fields of a run; a list sweeps over its values
    criterion = [0, "degree"]
    anfn = [0.5, 2.0]
    hidden = [[], [3]]
    m = [10, 100, 10]
    repetitions = 20

Relative paths are taken from the file's own directory.
"""

from __future__ import annotations

import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from orvkit import generators as network_makers
from orvkit.config import NetworkFiles
from orvkit.sweep import grid

if sys.version_info >= (3, 11):
    import tomllib
else:
    import tomli as tomllib

GENERATORS = {
    "planted_partition": ("sizes", "p_in", "p_out"),
    "stochastic_block_model": ("sizes", "probabilities"),
}
SETTINGS = ("directory", "backend", "jobs", "files", "seed")


@dataclass
class SweepPlan:
    """A sweep read from a file: its configurations and where and how to run them."""

    configs: list
    directory: Path
    backend: str = "loky"
    jobs: int = -1
    files: bool = False
    seed: Optional[int] = None


def _network(name, table, base):
    where = f"[networks.{name}]"
    if "generator" in table:
        return _generated(table, where)
    if "prefix" in table:
        return NetworkFiles.from_prefix(base / table["prefix"])
    if "links" in table and "modules" in table:
        return NetworkFiles(base / table["links"], base / table["modules"])
    raise ValueError(f"{where} needs a generator, a prefix, or links and modules")


def _generated(table, where):
    options = dict(table)
    generator = options.pop("generator")
    if generator not in GENERATORS:
        raise ValueError(
            f"{where}: generator must be one of {sorted(GENERATORS)}, not {generator!r}"
        )
    missing = [key for key in GENERATORS[generator] if key not in options]
    if missing:
        raise ValueError(f"{where}: {generator} needs {', '.join(missing)}")
    return getattr(network_makers, generator)(**options)


def load_sweep(path):
    """Reads a sweep file (see the module's text) into a `SweepPlan`."""
    path = Path(path)
    with open(path, "rb") as stream:
        document = tomllib.load(stream)
    base = path.parent.resolve()
    unknown = set(document) - set(SETTINGS) - {"networks", "grid"}
    if unknown:
        raise ValueError(f"{path}: unknown keys {sorted(unknown)}")
    if not document.get("networks"):
        raise ValueError(f"{path}: no [networks.NAME] table")
    networks = {name: _network(name, table, base) for name, table in document["networks"].items()}
    configs = grid(networks, **document.get("grid", {}))
    return SweepPlan(
        configs,
        base / document.get("directory", path.stem),
        document.get("backend", "loky"),
        document.get("jobs", -1),
        document.get("files", False),
        document.get("seed"),
    )
