"""How results show in a notebook: an HTML table of a structured array, made without pandas."""

from __future__ import annotations

import html
import numbers
from typing import Any

from orvkit._typing import Table, field_names

MAX_ROWS = 60


def _cell(value: object) -> str:
    if isinstance(value, numbers.Real) and not isinstance(value, numbers.Integral):
        return f"{value:.6g}"
    return html.escape(str(value))


def html_table(table: Table, caption: str, max_rows: int = MAX_ROWS) -> str:
    """An HTML table of a structured array, below its caption.

    Parameters
    ----------
    table : numpy.ndarray
        A structured array, a column per field.
    caption : str
        The text above the table.
    max_rows : int, default 60
        The most rows shown: a longer table shows its first and last rows, with the count of
        those left out between them.

    Returns
    -------
    str
        The HTML, reals to six significant digits and every text escaped.
    """
    names = field_names(table.dtype)
    head = "".join(f"<th>{html.escape(name)}</th>" for name in names)
    rows = table.tolist()
    left_out = len(rows) - max_rows
    if left_out > 0:
        half = max_rows // 2
        rows = rows[:half] + [None] + rows[-(max_rows - half) :]
    body = "".join(_row(row, len(names), left_out) for row in rows)
    return f"<p>{html.escape(caption)}</p><table><tr>{head}</tr>{body}</table>"


def _row(row: tuple[Any, ...] | None, width: int, left_out: int) -> str:
    if row is None:
        return f'<tr><td colspan="{width}">… {left_out:,} more rows …</td></tr>'
    return "<tr>" + "".join(f"<td>{_cell(value)}</td>" for value in row) + "</tr>"
