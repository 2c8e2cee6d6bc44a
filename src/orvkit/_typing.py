"""The types that orvkit's annotations share."""

from __future__ import annotations

import os
from collections.abc import Sequence
from typing import Any, Union

import numpy as np
from numpy.typing import NDArray

# A file or directory as the caller names it.
PathLike = Union[str, os.PathLike[str]]
# A structured array: one field per column (a table, a run log, per-repetition records).
Table = NDArray[np.void]
IntArray = NDArray[np.int64]
Int32Array = NDArray[np.int32]
FloatArray = NDArray[np.float64]
BoolArray = NDArray[np.bool_]
# Anything numpy.random.default_rng takes as its seed.
RandomSeed = Union[
    None, int, Sequence[int], np.random.SeedSequence, np.random.BitGenerator, np.random.Generator
]


def field_names(dtype: np.dtype[Any]) -> tuple[str, ...]:
    """The field names of a structured dtype; TypeError for a dtype without fields."""
    names = dtype.names
    if names is None:
        raise TypeError(f"a structured array is needed, not one of dtype {dtype}")
    return names
