"""orvkit's optional dependencies, each installed with an extra of the package."""

from __future__ import annotations

import importlib
from types import ModuleType

EXTRAS = {
    "igraph": "communities",
    "leidenalg": "communities",
    "joblib": "sweep",
    "tqdm": "sweep",
    "distributed": "sweep",
    "dask": "sweep",
    "matplotlib": "plot",
    "pandas": "tables",
    "networkx": "graphs",
    "scipy": "graphs",
}


def install_hint(module: str) -> str | None:
    """How to install the optional dependency `module` (a dotted name is taken by its package),
    or None for a module that is not one."""
    package = module.partition(".")[0]
    extra = EXTRAS.get(package)
    if extra is None:
        return None
    return f'pip install "orvelle[{extra}]" (or pip install {package})'


def import_optional(module: str, needed_for: str) -> ModuleType:
    """The module, or ImportError saying that `needed_for` needs it and how to install it."""
    try:
        return importlib.import_module(module)
    except ImportError as missing:
        raise ImportError(
            f"{needed_for} needs {module.partition('.')[0]}: {install_hint(module)}",
            name=missing.name,
        ) from None
