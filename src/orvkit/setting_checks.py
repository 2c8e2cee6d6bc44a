"""Settings that a run or an experiment carries out as asked but that cannot mean what the user
wanted: each gives one warning text."""

from __future__ import annotations

import collections
from collections.abc import Iterable, Sequence

import numpy as np
from numpy.typing import ArrayLike

from orvkit._typing import IntArray


def setting_warnings(
    hidden: Sequence[int], m_values: Iterable[int], module_sizes: ArrayLike, n: int
) -> list[str]:
    """The warning texts of a run's or an experiment's settings on a network.

    Parameters
    ----------
    hidden : sequence of int
        The hidden modules, numbers from 1.
    m_values : iterable of int
        The values of m.
    module_sizes : array-like
        The sizes of the network's modules.
    n : int
        The number of nodes of the network.

    Returns
    -------
    list of str
        One text per setting that cannot mean what was asked, in this order: a hidden module
        that is not one of the network's or is listed more than once, module sizes that leave
        nodes out, an m above the nodes that can be key nodes.
    """
    sizes = np.asarray(module_sizes, np.int64)
    texts = _hidden_warnings(hidden, len(sizes))
    texts += _coverage_warnings(sizes, n)
    texts += _m_warnings(max(m_values, default=0), hidden, sizes, n)
    return texts


def _hidden_warnings(hidden: Sequence[int], modules: int) -> list[str]:
    texts = []
    for module, count in collections.Counter(hidden).items():
        if not 1 <= module <= modules:
            texts.append(
                f"hidden module {module} is not one of the network's modules 1..{modules}: "
                "it hides no node"
            )
        if count > 1:
            texts.append(f"hidden module {module} is listed {count} times: it is hidden once")
    return texts


def _coverage_warnings(sizes: IntArray, n: int) -> list[str]:
    covered = int(sizes.sum())
    if covered >= n:
        return []
    text = (
        f"the module sizes add up to {covered} but the network has {n} nodes: nodes "
        f"{covered + 1}..{n} are in no module"
    )
    return [text]


def _m_warnings(largest_m: int, hidden: Sequence[int], sizes: IntArray, n: int) -> list[str]:
    hidden_nodes = sum(int(sizes[k - 1]) for k in set(hidden) if 1 <= k <= len(sizes))
    drawable = n - hidden_nodes
    if largest_m <= drawable:
        return []
    text = (
        f"m = {largest_m} is above the {drawable} nodes that can be key nodes ({n} nodes, "
        f"{hidden_nodes} in hidden modules): a node drawn again is ignored, so no sample "
        f"has {largest_m} key nodes"
    )
    return [text]
