"""One table of many configurations' rows: each row carries its configuration's position, its
described settings (plain values) and a row of results."""

from __future__ import annotations

from collections.abc import Mapping, Sequence

import numpy as np

from orvkit._typing import Table

# A row of a gathered table: its configuration's position, described settings and results.
Row = tuple[int, Mapping[str, object], np.void]

_INT64_MAX = np.iinfo(np.int64).max


def _column_type(values: Sequence[object]) -> type[np.generic] | str:
    """bool, int (uint64 where a value is beyond int64) or float when every value is one;
    otherwise text (labels of several kinds, say 7 and "b", make a text column)."""
    if all(isinstance(v, (bool, np.bool_)) for v in values):
        return np.bool_
    integers = [v for v in values if isinstance(v, (int, np.integer))]
    if len(integers) == len(values) and not any(isinstance(v, bool) for v in values):
        return np.uint64 if any(v > _INT64_MAX for v in integers) else np.int64
    if all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in values):
        return np.float64
    return f"U{max(len(str(v)) for v in values) or 1}"


def gathered_table(rows: Sequence[Row], index_name: str, row_dtype: np.dtype[np.void]) -> Table:
    """One structured array of many configurations' rows.

    Parameters
    ----------
    rows : sequence of tuple
        (index, described, row) triples: the configuration's position, its described settings
        (a mapping of plain values) and a row of results.
    index_name : str
        The name of the index's column.
    row_dtype : numpy.dtype
        The structured dtype of the rows of results.

    Returns
    -------
    numpy.ndarray
        Columns `index_name`, one per key of the described settings (of the first row, in its
        order), then the fields of `row_dtype`. A settings column is bool, int (uint64 where a
        value is beyond int64) or float when every value is one, else text. Without rows, an
        empty array of the index and the fields of `row_dtype`.
    """
    if not rows:
        return np.zeros(0, dtype=[(index_name, np.int64)] + row_dtype.descr)
    keys = list(rows[0][1])
    columns = [
        (key, _column_type([described.get(key) for _, described, _ in rows])) for key in keys
    ]
    table = np.zeros(len(rows), dtype=[(index_name, np.int64)] + columns + row_dtype.descr)
    for k, (index, described, row) in enumerate(rows):
        table[k] = (index, *(described.get(key) for key in keys), *row.tolist())
    return table
