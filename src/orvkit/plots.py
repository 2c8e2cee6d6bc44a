"""Pictures of a run: its statistics against m, the degree correlations of its samples, and the
network with the sub-network of its first sample in red.

Every function returns a `matplotlib.figure.Figure` on the Agg canvas, made without pyplot, so
no screen is needed; save it with `figure.savefig(path)`. matplotlib is imported only here, when
a picture is asked for.
"""

from __future__ import annotations

import io
import json
import numbers
import re
from collections.abc import Iterable, Mapping, Sequence
from pathlib import Path
from types import ModuleType
from typing import TYPE_CHECKING, Any, cast, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from orvkit._typing import BoolArray, FloatArray, IntArray, PathLike, Table
from orvkit.config import CRITERIA
from orvkit.files import RunFiles
from orvkit.layout import DESCRIPTION_FILE
from orvkit.optional import import_optional
from orvkit.readers import STATISTICS_DTYPE, RunOutputs, read_run
from orvkit.whole_files import replace_whole

if TYPE_CHECKING:
    from typing import TypeGuard

    from matplotlib.axes import Axes
    from matplotlib.axis import Axis
    from matplotlib.collections import PathCollection
    from matplotlib.colors import Normalize
    from matplotlib.figure import Figure

SAMPLED = "#d62728"
OTHER_NODES = "#9db4cc"
OTHER_LINKS = "#b8c4d0"
HIDDEN_NODES = "#6b6b6b"
HIDDEN_EDGE = "black"
SPRING_LAYOUT_LIMIT = 300
SMOOTH_LINKS = 5000
PICTURES = ("statistics", "degree_correlation", "network")


def _require_matplotlib() -> ModuleType:
    """Imports matplotlib, or raises ImportError saying how to install it."""
    return import_optional("matplotlib", "a picture")


def _figure(figure: Figure | None, size: tuple[float, float]) -> Figure:
    """`figure`, or a new constrained-layout Figure of `size` inches on the Agg canvas."""
    _require_matplotlib()
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    if figure is None:
        figure = Figure(figsize=size, layout="constrained")
        FigureCanvasAgg(figure)
    return figure


def _note(axes: Axes, text: str) -> None:
    """A grey note in the middle of a panel that has nothing to show."""
    axes.text(0.5, 0.5, text, transform=axes.transAxes, ha="center", va="center", color="0.45")


def _integer_ticks(axis: Axis) -> None:
    """Ticks of `axis` at whole numbers only, a single one when the view holds no more."""
    from matplotlib.ticker import MaxNLocator

    axis.set_major_locator(MaxNLocator(integer=True, min_n_ticks=1))


def hidden_text(hidden: int | Iterable[int]) -> str:
    """The hidden modules in words.

    Parameters
    ----------
    hidden : int or iterable of int
        Their numbers, or only their count (as the run log keeps it).

    Returns
    -------
    str
        "no hidden module", "hidden module 3", "hidden modules 3, 5"; for a count, "1 hidden
        module", "2 hidden modules".
    """
    # numbers.Integral, to take NumPy's integers too, is not one of int's bases to mypy
    if isinstance(hidden, numbers.Integral):
        plural = "s" if hidden > 1 else ""  # type: ignore[operator]
        return f"{hidden} hidden module{plural}" if hidden else "no hidden module"
    hidden = [int(module) for module in hidden]  # type: ignore[union-attr]
    if not hidden:
        return "no hidden module"
    plural = "s" if len(hidden) > 1 else ""
    return f"hidden module{plural} {', '.join(map(str, hidden))}"


def settings_title(
    criterion: int,
    weighted: bool,
    anfn: float,
    hidden: int | Iterable[int],
    network: str | None = None,
    repetitions: int | None = None,
) -> str:
    """What a run or an experiment drew, in words, for a picture's title.

    Parameters
    ----------
    criterion : int
        The criterion's number, 0..5.
    weighted : bool
        Whether links were drawn by weights.
    anfn : float
        The links, or the fraction of its links, that a key node reveals.
    hidden : int or iterable of int
        The hidden modules, as `hidden_text` takes them.
    network : str, optional
        The network's name; left out when None.
    repetitions : int, optional
        The samples per m; left out when None.

    Returns
    -------
    str
        "net: criterion degree, weighted links, anfn 0.5, hidden modules 3, 5, 50
        repetitions", say.
    """
    weighted_links = ", weighted links" if weighted else ""
    text = (
        f"criterion {CRITERIA.get(criterion, criterion)}{weighted_links}, anfn {anfn:g}, "
        f"{hidden_text(hidden)}"
    )
    if repetitions is not None:
        text += f", {repetitions} repetitions"
    return text if network is None else f"{network}: {text}"


# ---------------------------------------------------------------- statistics against m


STATISTICS_PANELS = (
    ("size", "sample size", "nodes"),
    ("largest", "largest component", "nodes"),
    ("components", "number of components", "components"),
    ("hidden", "hidden nodes in the sample", "nodes"),
)


def _mean_and_spread(
    axes: Axes,
    m: NDArray[Any],
    mean: NDArray[Any],
    rms: NDArray[Any],
    colour: str,
    label: str | None,
    *,
    limits: tuple[float | None, float | None] = (0, None),
    linestyle: str = "-",
    band: float = 0.18,
) -> None:
    """The mean against m with a band of +- rms cut to `limits` (low, high; None for no bound),
    error bars for a single m: a count never goes below 0, a share never beyond 1."""
    low, high = np.clip(mean - rms, *limits), np.clip(mean + rms, *limits)
    if len(m) == 1:
        axes.errorbar(
            m,
            mean,
            yerr=[mean - low, high - mean],
            fmt="o",
            color=colour,
            capsize=4,
            label=label,
            markerfacecolor="white" if linestyle == "--" else colour,
        )
        return
    axes.plot(m, mean, linestyle, marker="o", markersize=3.5, color=colour, label=label)
    axes.fill_between(m, low, high, color=colour, alpha=band, linewidth=0)


def _drawable_rows(table: Table) -> Table:
    """The rows with a known m (an overflowed m reads as -1), in ascending m."""
    table = table[table["m"] >= 0]
    return table[np.argsort(table["m"], kind="stable")]


def _share_axis(axes: Axes) -> Axes:
    share = axes.twinx()
    share.set_ylim(0, 1.05)
    share.set_ylabel("share of the sample (dashed)")
    return share


def _draw_statistics(
    panels: Sequence[Axes], share: Axes, rows: Table, colour: str, label: str | None
) -> None:
    for axes, (field, _, _) in zip(panels, STATISTICS_PANELS):
        _mean_and_spread(axes, rows["m"], rows[field], rows[f"{field}_rms"], colour, label)
    _mean_and_spread(
        share,
        rows["m"],
        rows["relative_largest"],
        rows["relative_largest_rms"],
        colour,
        None,
        limits=(0, 1),
        linestyle="--",
        band=0.07,
    )


def _label_panels(panels: Sequence[Axes], tables: Mapping[Any, Table]) -> None:
    """Titles, units and whole-number ticks of the four panels; a note on a panel without any
    value."""
    rows = np.concatenate(
        [np.zeros(0, STATISTICS_DTYPE)] + [_drawable_rows(run) for run in tables.values()]
    )
    for axes, (field, heading, unit) in zip(panels, STATISTICS_PANELS):
        axes.set_title(heading)
        axes.set_ylabel(unit)
        axes.grid(alpha=0.3)
        _integer_ticks(axes.xaxis)
        _integer_ticks(axes.yaxis)
        missing = _missing_values(rows, field)
        if missing:
            _note(axes, missing)
            axes.set_yticks([])
    for axes in panels[2:]:
        axes.set_xlabel("m (key nodes)")
    _m_axis(panels[0], rows)


def _missing_values(rows: Table, field: str) -> str | None:
    """Why a panel of `field` shows nothing, or None when it has a value."""
    if not len(rows):
        return "no rows: no m was sampled"
    if not np.isfinite(rows[field]).any():
        return "no values: NaN for every m (no repetitions)"
    return None


def _m_axis(axes: Axes, rows: Table) -> None:
    """Ticks at every m when there are a dozen or fewer (none without rows), and limits around
    them when no value is drawn. The panels share this axis."""
    m_values = np.unique(rows["m"])
    if len(m_values) <= 12:
        axes.set_xticks(m_values)
    values = (np.isfinite(rows[field]).any() for field, _, _ in STATISTICS_PANELS)
    if len(m_values) and not any(values):
        axes.set_xlim(m_values[0] - 1, m_values[-1] + 1)


def plot_statistics(
    table: Table | dict[Any, Table], *, title: str | None = None, figure: Figure | None = None
) -> Figure:
    """The statistics of runs against m, in four panels.

    The panels are sample size, largest component (its share of the sample dashed on the right
    axis), number of components and sampled hidden nodes, each the mean with a band of +- rms.
    Rows whose m overflowed are left out, NaN values leave gaps, and panels without a value say
    so.

    Parameters
    ----------
    table : numpy.ndarray or dict
        A `read_statistics` array, or a dict label -> array to overlay several runs with a
        legend.
    title : str, optional
        The figure's title.
    figure : matplotlib.figure.Figure, optional
        An empty Figure to draw in.

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    ImportError
        Without matplotlib, saying how to install it.

    See Also
    --------
    plot_run : The pictures of a finished run.
    """
    tables = table if isinstance(table, dict) else {None: table}
    figure = _figure(figure, (10, 7))
    panels = figure.subplots(2, 2, sharex=True).ravel()
    share = _share_axis(panels[1])
    for number, (label, run) in enumerate(tables.items()):
        rows = _drawable_rows(run)
        if len(rows):
            _draw_statistics(panels, share, rows, f"C{number}", label)
    _label_panels(panels, tables)
    if len(tables) > 1 and panels[0].get_legend_handles_labels()[0]:
        panels[0].legend(loc="best", fontsize="small")
    if title:
        figure.suptitle(title)
    return figure


# ---------------------------------------------------------------- degree correlation


def _pair_counts(table: Table) -> tuple[IntArray, IntArray]:
    """The distinct (degree, sampled_degree) pairs of `table` as an (k, 2) array and how many
    records hold each. Cost: one sort of the records, coded as one integer each."""
    degree = table["degree"].astype(np.int64)
    sampled = table["sampled_degree"].astype(np.int64)
    if not len(degree):
        return np.zeros((0, 2), np.int64), np.zeros(0, np.int64)
    low = min(degree.min(), sampled.min())
    span = max(degree.max(), sampled.max()) - low + 1
    codes, counts = np.unique((degree - low) * span + (sampled - low), return_counts=True)
    return np.column_stack([codes // span + low, codes % span + low]), counts


def _mean_by_degree(table: Table) -> tuple[NDArray[Any], FloatArray]:
    """Each degree of `table` and the mean sampled degree of its records."""
    degrees, inverse = np.unique(table["degree"], return_inverse=True)
    sums = np.bincount(inverse, weights=table["sampled_degree"])
    return degrees, sums / np.bincount(inverse)


def _marker_size(points: int) -> float:
    """Marker area (points^2) that keeps a few points visible and many from merging."""
    return float(np.clip(40 * np.sqrt(50 / max(points, 1)), 3, 40))


def _marker_alpha(points: int) -> float:
    return float(np.clip(1.5 / np.log10(max(points, 10)), 0.35, 0.9))


def _draw_degrees(
    axes: Axes,
    table: Table,
    counted: tuple[IntArray, IntArray],
    heading: str,
    norm: Normalize,
) -> PathCollection | None:
    """One panel: a point per (degree, sampled degree) pair, coloured by its records, the mean
    per degree and the diagonal of a node whose every link is sampled."""
    pairs, counts = counted
    axes.set_title(f"{heading} ({len(table):,} records)")
    if not len(pairs):
        _note(axes, "no records")
        return None
    top = int(pairs.max())
    axes.plot(
        [0, top], [0, top], color="0.6", linestyle=":", linewidth=1, label="every link sampled"
    )
    points = axes.scatter(
        pairs[:, 0],
        pairs[:, 1],
        c=counts,
        norm=norm,
        cmap="viridis",
        s=_marker_size(len(pairs)),
        alpha=_marker_alpha(len(pairs)),
        linewidths=0,
    )
    degrees, means = _mean_by_degree(table)
    axes.plot(degrees, means, color="black", linewidth=1.2, label="mean per degree")
    axes.legend(loc="upper left", fontsize="small")
    return points


def _degree_axes(axes: Axes, top: int) -> None:
    """Symmetric-logarithmic axes past degree 100 (ticks at 0, 1, 10, 100, ...), else linear
    ones with ticks at whole degrees."""
    if top > 100:
        axes.set_xscale("symlog", linthresh=10)
        axes.set_yscale("symlog", linthresh=10)
    else:
        _integer_ticks(axes.xaxis)
        _integer_ticks(axes.yaxis)


def plot_degree_correlation(key: Table, added: Table, *, figure: Figure | None = None) -> Figure:
    """Degree in the whole network (x) against degree in the sub-network (y).

    Key nodes and added nodes are drawn in two panels. Records are counted per distinct
    (degree, sampled degree) pair, one point each coloured by its count, so millions of
    records cost a sort; marker size and alpha shrink with the number of points. Ticks fall on
    whole degrees; both panels' axes turn symmetric-logarithmic past degree 100.

    Parameters
    ----------
    key, added : numpy.ndarray
        The degree correlations of the key nodes and of the added nodes, as
        `read_degree_correlation` reads them.
    figure : matplotlib.figure.Figure, optional
        An empty Figure to draw in.

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    ImportError
        Without matplotlib, saying how to install it.
    """
    figure = _figure(figure, (11, 4.8))
    from matplotlib.colors import LogNorm

    panels = figure.subplots(1, 2, sharex=True, sharey=True)
    parts = ((key, "key nodes"), (added, "added nodes"))
    counted = [_pair_counts(part) for part, _ in parts]
    most = max([2] + [int(counts.max(initial=0)) for _, counts in counted])
    norm = LogNorm(vmin=1, vmax=most)
    drawn = [
        _draw_degrees(axes, part, pairs, heading, norm)
        for axes, (part, heading), pairs in zip(panels, parts, counted)
    ]
    top = max([0] + [int(pairs.max()) for pairs, _ in counted if len(pairs)])
    for axes in panels:
        _degree_axes(axes, top)
        axes.set_xlabel("degree in the network")
        axes.grid(alpha=0.3)
    panels[0].set_ylabel("degree in the sub-network")
    points = next((artist for artist in drawn if artist is not None), None)
    if points is not None:
        figure.colorbar(points, ax=list(panels), label="records", shrink=0.9)
    return figure


# ---------------------------------------------------------------- the network and its sample


def _module_layout(module_sizes: ArrayLike, rng: np.random.Generator) -> FloatArray:
    """(n, 2) positions: module centres on a circle, each module's nodes scattered uniformly
    in a disc of area proportional to its size, discs apart. Cost O(n)."""
    sizes = np.asarray(module_sizes, np.int64)
    radii = np.sqrt(np.maximum(sizes, 1))
    if len(sizes) == 1:
        centres = np.zeros((1, 2))
    else:
        ends = np.cumsum(radii) / radii.sum() * 2 * np.pi
        angles = ends - radii / radii.sum() * np.pi
        gaps = np.diff(np.append(angles, angles[0] + 2 * np.pi))
        reach = radii + np.roll(radii, -1)
        circle = np.max(1.15 * reach / (2 * np.sin(np.minimum(gaps, np.pi) / 2)))
        centres = circle * np.column_stack([np.cos(angles), np.sin(angles)])
    module = np.repeat(np.arange(len(sizes)), sizes)
    distance = radii[module] * np.sqrt(rng.random(len(module)))
    angle = 2 * np.pi * rng.random(len(module))
    positions: FloatArray = centres[module] + distance[:, None] * np.column_stack(
        [np.cos(angle), np.sin(angle)]
    )
    return positions


def _spring_layout(links: IntArray, start: FloatArray, seed: int) -> FloatArray | None:
    """networkx's spring layout from `start`, or None without networkx. Costs seconds for a
    network of a thousand nodes."""
    try:
        import networkx
    except ImportError:
        return None
    graph: networkx.Graph[int] = networkx.Graph()
    graph.add_nodes_from(range(len(start)))
    graph.add_edges_from((links - 1).tolist())
    placed = networkx.spring_layout(graph, pos=dict(enumerate(start)), seed=seed)
    return np.array([placed[node] for node in range(len(start))])


def network_layout(
    links: IntArray, n: int, module_sizes: ArrayLike | None = None, *, seed: int = 0
) -> FloatArray:
    """Positions of the nodes of a network, for `plot_network`.

    The module layout puts the module centres on a circle and scatters each module's nodes
    uniformly in a disc of area proportional to its size, discs apart. For n up to
    SPRING_LAYOUT_LIMIT (300) nodes, when networkx is installed, networkx's spring layout
    starts from it.

    Parameters
    ----------
    links : numpy.ndarray
        An (L, 2) array of node numbers from 1.
    n : int
        The number of nodes.
    module_sizes : array-like, optional
        The module sizes; None, or sizes that do not add up to n, lay the nodes out as one
        module.
    seed : int, default 0
        The seed of the random positions and of the spring layout.

    Returns
    -------
    numpy.ndarray
        An (n, 2) array of positions, node k at k-1.
    """
    if module_sizes is None or int(np.sum(module_sizes)) != n:
        module_sizes = [n]
    rng = np.random.default_rng(seed)
    start = _module_layout(module_sizes, rng)
    if n <= SPRING_LAYOUT_LIMIT:
        start /= max(np.abs(start).max(), 1e-9)
        spring = _spring_layout(links, start, seed)
        if spring is not None:
            return spring
    return start


def _checked_network(
    links: ArrayLike, node_sampled: ArrayLike, link_sampled: ArrayLike, positions: ArrayLike | None
) -> tuple[IntArray, BoolArray, BoolArray]:
    links = np.asarray(links, np.int64).reshape(-1, 2)
    node_sampled = np.asarray(node_sampled, bool)
    link_sampled = np.asarray(link_sampled, bool)
    n = len(node_sampled)
    if len(link_sampled) != len(links):
        raise ValueError(f"{len(links)} links but {len(link_sampled)} link colours")
    if len(links) and (links.min() < 1 or links.max() > n):
        raise ValueError(
            f"links name nodes 1..{n} (the nodes coloured), not {links.min()}..{links.max()}"
        )
    if positions is not None and np.shape(positions) != (n, 2):
        raise ValueError(f"positions must be an ({n}, 2) array, not of shape {np.shape(positions)}")
    return links, node_sampled, link_sampled


def _thinned(indices: IntArray, max_links: int, rng: np.random.Generator) -> IntArray:
    """`indices`, or max_links of them drawn at random (in order) when there are more."""
    if len(indices) <= max_links:
        return indices
    return np.sort(rng.choice(indices, size=max_links, replace=False))


def _hidden_nodes(hidden: Sequence[int], module_sizes: ArrayLike | None, n: int) -> BoolArray:
    """A flag per node, True for the nodes of the modules `hidden` (numbers from 1): module k
    holds the module_sizes[k-1] nodes after those of the modules before it."""
    if not len(hidden):
        return np.zeros(n, bool)
    if module_sizes is None or int(np.sum(module_sizes)) != n:
        raise ValueError(
            f"hidden modules are found by the module sizes, which must add up to the {n} nodes"
        )
    sizes = np.asarray(module_sizes, np.int64)
    unknown = [module for module in hidden if not 1 <= module <= len(sizes)]
    if unknown:
        raise ValueError(f"hidden modules are numbers of 1..{len(sizes)}, not {unknown}")
    return np.isin(np.repeat(np.arange(1, len(sizes) + 1), sizes), hidden)


def _legend(axes: Axes, hidden: Sequence[int], sampled_hidden: bool) -> None:
    from matplotlib.lines import Line2D

    handles = [
        Line2D([], [], color=SAMPLED, marker="o", linestyle="-", label="sampled"),
        Line2D([], [], color=OTHER_NODES, marker="o", linestyle="-", label="not sampled"),
    ]
    if len(hidden):
        handles.append(
            Line2D([], [], color=HIDDEN_NODES, marker="o", linestyle="", label=hidden_text(hidden))
        )
    if sampled_hidden:
        handles.append(
            Line2D(
                [],
                [],
                color=SAMPLED,
                marker="o",
                markeredgecolor=HIDDEN_EDGE,
                linestyle="",
                label="sampled, of a hidden module",
            )
        )
    axes.legend(handles=handles, loc="upper right", fontsize="small", framealpha=0.9)


def _draw_links(
    axes: Axes, positions: FloatArray, links: IntArray, link_sampled: BoolArray, shown: IntArray
) -> None:
    """The unsampled links `shown`, thin and light, under the sampled ones in red; thousands of
    sampled links would hide the network, so they fade as they grow in number. Past
    SMOOTH_LINKS links they are drawn without anti-aliasing: the smoothed edges of thousands of
    lines would make the PNG several times larger."""
    from matplotlib.collections import LineCollection

    sampled_links = max(int(link_sampled.sum()), 1)
    smooth = len(shown) + sampled_links <= SMOOTH_LINKS
    thin = np.clip(60 / np.sqrt(max(len(shown), 1)), 0.15, 0.8)
    bold = np.clip(30 / np.sqrt(sampled_links), 0.2, 1.2)
    fade = np.clip(40 / np.sqrt(sampled_links), 0.15, 0.9)
    for drawn, colour, width, alpha, gid, zorder in (
        (links[shown], OTHER_LINKS, thin, 0.6, "other-links", 1),
        (links[link_sampled], SAMPLED, bold, fade, "sampled-links", 3),
    ):
        axes.add_collection(
            LineCollection(
                positions[drawn - 1],  # type: ignore[arg-type]
                colors=colour,
                linewidths=float(width),
                alpha=float(alpha),
                antialiaseds=smooth,
                gid=gid,
                zorder=zorder,
            )
        )


def _draw_nodes(
    axes: Axes, positions: FloatArray, node_sampled: BoolArray, hidden_nodes: BoolArray
) -> bool:
    """The unsampled nodes in light blue (grey in hidden modules) under the sampled ones in
    red, those of hidden modules ringed."""
    n = len(node_sampled)
    size = float(np.clip(4000 / max(n, 1), 0.5, 30))
    for shown, colour, gid in (
        (~node_sampled & ~hidden_nodes, OTHER_NODES, "other-nodes"),
        (~node_sampled & hidden_nodes, HIDDEN_NODES, "hidden-nodes"),
    ):
        x, y = positions[shown, 0], positions[shown, 1]
        axes.scatter(x, y, s=size, color=colour, linewidths=0, zorder=2, gid=gid)
    ringed = hidden_nodes[node_sampled]
    axes.scatter(
        positions[node_sampled, 0],
        positions[node_sampled, 1],
        s=float(np.clip(2.5 * size, 1, 30)) if n > 2000 else max(2.5 * size, 6),
        color=SAMPLED,
        edgecolors=HIDDEN_EDGE,
        linewidths=np.where(ringed, 0.7, 0.0),  # type: ignore[arg-type]
        zorder=4,
        gid="sampled-nodes",
    )
    return bool(ringed.any())


def plot_network(
    links: ArrayLike,
    node_sampled: ArrayLike,
    link_sampled: ArrayLike,
    module_sizes: ArrayLike | None = None,
    *,
    hidden: Sequence[int] = (),
    m: int | None = None,
    positions: ArrayLike | None = None,
    figure: Figure | None = None,
    max_links: int = 20000,
    seed: int = 0,
) -> Figure:
    """The whole network, its sampled nodes and links in red and the others in light blue.

    Of the unsampled links at most `max_links`, drawn at random with `seed`, are shown (the
    title says so); every sampled link is drawn.

    Parameters
    ----------
    links : array-like
        An (L, 2) array of node numbers from 1, as `read_link_colours` gives them with the
        network's links.
    node_sampled : array-like
        n flags, node k at k-1, True for a node in the sample, as `read_node_colours` gives
        them.
    link_sampled : array-like
        L flags, True for a link in the sample.
    module_sizes : array-like, optional
        The module sizes, which find the nodes of the hidden modules and shape the layout.
    hidden : sequence of int, default ()
        The hidden modules (numbers from 1), whose unsampled nodes are grey and sampled ones
        ringed.
    m : int, optional
        The m of the sample shown, which the title names as its first sample (a run's files
        hold the first sample of its last m).
    positions : array-like, optional
        An (n, 2) array of node positions; by default `network_layout`'s.
    figure : matplotlib.figure.Figure, optional
        An empty Figure to draw in.
    max_links : int, default 20000
        The most unsampled links drawn.
    seed : int, default 0
        The seed of the layout and of the unsampled links drawn.

    Returns
    -------
    matplotlib.figure.Figure

    Raises
    ------
    ValueError
        For link flags of another count than the links, links outside nodes 1..n, positions
        of another shape than (n, 2), hidden modules given without module sizes that add up
        to n, and hidden modules beyond the modules.
    ImportError
        Without matplotlib, saying how to install it.
    """
    links, node_sampled, link_sampled = _checked_network(
        links, node_sampled, link_sampled, positions
    )
    n = len(node_sampled)
    hidden_nodes = _hidden_nodes(hidden, module_sizes, n)
    if positions is None:
        positions = network_layout(links, n, module_sizes, seed=seed)
    positions = np.asarray(positions, float)
    others = np.flatnonzero(~link_sampled)
    shown = _thinned(others, max_links, np.random.default_rng(seed))
    figure = _figure(figure, (8, 8))
    axes = figure.subplots()
    _draw_links(axes, positions, links, link_sampled, shown)
    sampled_hidden = _draw_nodes(axes, positions, node_sampled, hidden_nodes)
    axes.set_aspect("equal")
    axes.autoscale_view()
    axes.set_axis_off()
    _legend(axes, hidden, sampled_hidden)
    sample = "sampled" if m is None else f"the first sample of m = {m}"
    axes.set_title(
        f"{n:,} nodes, {len(links):,} links; {sample}: {node_sampled.sum():,} nodes, "
        f"{link_sampled.sum():,} links" + _thinning_note(len(shown), len(others))
    )
    return figure


def _thinning_note(shown: int, others: int) -> str:
    return f"\n{shown:,} of the {others:,} unsampled links drawn" if shown < others else ""


# ---------------------------------------------------------------- a finished run

# NET_OUT.txt, a run's statistics table in output_sampled/ (names hold no underscore)
_TABLE_NAME = re.compile(r"([A-Za-z0-9][A-Za-z0-9.\-]*)_([A-Za-z0-9][A-Za-z0-9.\-]*)\.txt\Z")


def _run_description(directory: Path) -> dict[str, Any] | None:
    """The directory's orvkit-run.json, the configuration of its latest run by orvkit, or None
    when there is none that reads."""
    try:
        description = json.loads((directory / DESCRIPTION_FILE).read_text())
    except (OSError, ValueError):
        return None
    return description if isinstance(description, dict) else None


def _describes(description: dict[str, Any] | None, files: RunFiles) -> TypeGuard[dict[str, Any]]:
    return description is not None and (
        (description.get("net_name"), description.get("out_name"))
        == (files.net_name, files.out_name)
    )


def _logged_record(run_log: Table | None, files: RunFiles) -> np.void | None:
    """The latest run-log record of `files`' names, or None. The log keeps names cut to the
    width of its columns, and so are these when cast to their type."""
    if run_log is None:
        return None
    mine = run_log[
        (run_log["net_name"] == np.asarray(files.net_name, run_log.dtype["net_name"]))
        & (run_log["out_name"] == np.asarray(files.out_name, run_log.dtype["out_name"]))
    ]
    return mine[-1] if len(mine) else None


def _run_title(files: RunFiles, run_log: Table | None, description: dict[str, Any] | None) -> str:
    """The run's names and what it did: from orvkit-run.json when that describes it, else from
    its latest run-log record (which counts the hidden modules but does not name them)."""
    names = f"{files.net_name} / {files.out_name}"
    if _describes(description, files):
        return settings_title(
            description["criterion"],
            description["weighted"],
            description["anfn"],
            description["hidden_modules"],
            names,
            description["repetitions"],
        )
    record = _logged_record(run_log, files)
    if record is None:
        return names
    return settings_title(
        int(record["criterion"]),
        bool(record["weighted"]),
        float(record["anfn"]),
        int(record["numb_hidden"]),
        names,
        int(record["repetitions"]),
    )


def _runs_held(files: RunFiles, description: dict[str, Any] | None) -> list[str]:
    """ "NET/OUT" of every run whose statistics table is in the directory, and of the run that
    orvkit-run.json describes."""
    names = [path.name for path in files.output_dir.glob("*_*.txt")]
    tables = (_TABLE_NAME.match(name) for name in names if name != files.run_log.name)
    held = {f"{table[1]}/{table[2]}" for table in tables if table}
    if description is not None and {"net_name", "out_name"} <= description.keys():
        held.add(f"{description['net_name']}/{description['out_name']}")
    return sorted(held)


def _missing_table(
    files: RunFiles, run_log: Table | None, description: dict[str, Any] | None
) -> str:
    """What the user is told for a run whose statistics table is not there."""
    missing = f"no statistics table {files.statistics}"
    run = f"{files.net_name}/{files.out_name}"
    if _describes(description, files):
        return f"{missing}: the run {run} has not finished"
    if _logged_record(run_log, files) is not None:
        return f"{missing}: the run log records the run {run}, but its table is gone"
    held = _runs_held(files, description)
    if not held:
        return f"{missing}: {files.directory} holds no run"
    runs = "the run" if len(held) == 1 else "the runs"
    return f"{missing}: {files.directory} holds {runs} {', '.join(held)}"


def _network_picture(outputs: RunOutputs, hidden: Sequence[int]) -> dict[str, Any] | None:
    """The network picture's arguments, or None when the run wrote no sub-network files or its
    link labels cannot be mapped to nodes (no link file of a network of 10000 nodes or more).
    The hidden modules are marked when the module sizes are those of the network."""
    if outputs.node_colours is None or outputs.link_colours is None:
        return None
    n = len(outputs.node_colours)
    if outputs.links is None and n >= 10000:
        return None
    colours = outputs.link_colours
    sizes = outputs.module_sizes
    return {
        "links": np.column_stack([colours["i"], colours["j"]]),
        "node_sampled": outputs.node_colours,
        "link_sampled": colours["sampled"],
        "module_sizes": sizes,
        "hidden": hidden if sizes is not None and int(np.sum(sizes)) == n else (),
        "m": _last_m(cast(Table, outputs.statistics)),  # plot_run has read it
    }


def _last_m(statistics: Table) -> int | None:
    """The run's last m, whose first sample its sub-network files hold: the m of the table's
    last row, None when there is none or it overflowed."""
    m = statistics["m"][-1:]
    return int(m[0]) if len(m) and m[0] >= 0 else None


@overload
def plot_run(files: RunFiles, output_dir: None = None, *, dpi: int = 120) -> dict[str, Figure]: ...


@overload
def plot_run(files: RunFiles, output_dir: PathLike, *, dpi: int = 120) -> dict[str, Path]: ...


def plot_run(
    files: RunFiles, output_dir: PathLike | None = None, *, dpi: int = 120
) -> dict[str, Figure] | dict[str, Path]:
    """The pictures of a finished run.

    "statistics" (see `plot_statistics`), "degree_correlation" (see `plot_degree_correlation`)
    and "network" (see `plot_network`), each present when its files are. Titles say what the
    run did, from the directory's orvkit-run.json when it describes the run, else from the
    run log.

    Parameters
    ----------
    files : RunFiles
        The run's files.
    output_dir : str or path-like, optional
        A directory (made if missing) to save each picture in as NAME.png.
    dpi : int, default 120
        The resolution of the saved pictures.

    Returns
    -------
    dict
        Name -> Figure; with `output_dir`, name -> path of the saved file instead.

    Raises
    ------
    FileNotFoundError
        For a directory that does not exist, or a run without its statistics table, saying
        which runs the directory holds.
    ImportError
        Without matplotlib, saying how to install it.

    See Also
    --------
    RunResult.plot : The pictures of a run just made.

    Examples
    --------
    The pictures of the run in first_run, saved in first_run/pictures/::

        network = orvkit.planted_partition([200] * 10, p_in=0.04, p_out=0.0005, seed=1)
        result = orvkit.run(network=network, m=range(10, 101, 10), seed=1, directory="first_run")
        paths = orvkit.plot_run(result.files, "first_run/pictures")
    """
    if not files.directory.is_dir():
        raise FileNotFoundError(f"no such directory {files.directory}")
    outputs = read_run(files)
    description = _run_description(files.directory)
    if outputs.statistics is None:
        raise FileNotFoundError(_missing_table(files, outputs.run_log, description))
    _require_matplotlib()
    title = _run_title(files, outputs.run_log, description)
    pictures = {"statistics": plot_statistics(outputs.statistics, title=title)}
    if outputs.degree_key is not None and outputs.degree_added is not None:
        pictures["degree_correlation"] = plot_degree_correlation(
            outputs.degree_key, outputs.degree_added
        )
    hidden = description["hidden_modules"] if _describes(description, files) else ()
    network = _network_picture(outputs, hidden)
    if network is not None:
        pictures["network"] = plot_network(**network)
    if output_dir is None:
        return pictures
    return _save(pictures, Path(output_dir), dpi)


def png_bytes(figure: Figure, dpi: int = 120) -> bytes:
    """The figure as a PNG of 256 colours, as pictures are saved.

    A plot's flat colours and thin lines lose nothing to the palette, and the file shrinks
    three- to fivefold.

    Parameters
    ----------
    figure : matplotlib.figure.Figure
        The picture.
    dpi : int, default 120
        Its resolution.

    Returns
    -------
    bytes
        The PNG file's bytes.
    """
    from PIL import Image

    drawn = io.BytesIO()
    figure.savefig(drawn, format="png", dpi=dpi)
    with Image.open(drawn) as picture:
        paletted = picture.convert("RGB").quantize(
            colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE
        )
    image = io.BytesIO()
    paletted.save(image, format="png", optimize=True)
    return image.getvalue()


def _save(pictures: Mapping[str, Figure], directory: Path, dpi: int) -> dict[str, Path]:
    """Saves each picture as directory/NAME.png, replaced whole."""
    directory.mkdir(parents=True, exist_ok=True)
    saved = {}
    for name, figure in pictures.items():
        saved[name] = directory / f"{name}.png"
        replace_whole(saved[name], png_bytes(figure, dpi))
    return saved
