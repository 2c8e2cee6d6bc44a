"""Pictures of a run: its statistics against m, the degree correlations of its samples, and the
network with the sub-network of its first sample in red.

Every function returns a `matplotlib.figure.Figure` on the Agg canvas, made without pyplot, so
no screen is needed; save it with `figure.savefig(path)`. matplotlib is imported only here, when
a picture is asked for.
"""

from __future__ import annotations

import io
from pathlib import Path

import numpy as np

from orvkit.readers import STATISTICS_DTYPE, read_run
from orvkit.whole_files import replace_whole

PLOT_HINT = (
    'pictures need matplotlib: pip install matplotlib (or pip install ".[plot]" in the source tree)'
)
SAMPLED = "#d62728"
OTHER_NODES = "#9db4cc"
OTHER_LINKS = "#b8c4d0"
SPRING_LAYOUT_LIMIT = 300
PICTURES = ("statistics", "degree_correlation", "network")


def _require_matplotlib():
    """Imports matplotlib, or raises ImportError saying how to install it."""
    try:
        import matplotlib
    except ImportError:
        raise ImportError(PLOT_HINT) from None
    return matplotlib


def _figure(figure, size):
    """`figure`, or a new constrained-layout Figure of `size` inches on the Agg canvas."""
    _require_matplotlib()
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    if figure is None:
        figure = Figure(figsize=size, layout="constrained")
        FigureCanvasAgg(figure)
    return figure


def _note(axes, text):
    """A grey note in the middle of a panel that has nothing to show."""
    axes.text(0.5, 0.5, text, transform=axes.transAxes, ha="center", va="center", color="0.45")


# ---------------------------------------------------------------- statistics against m


STATISTICS_PANELS = (
    ("size", "sample size", "nodes"),
    ("largest", "largest component", "nodes"),
    ("components", "number of components", "components"),
    ("hidden", "hidden nodes in the sample", "nodes"),
)


def _mean_and_spread(axes, m, mean, rms, colour, label, linestyle="-", band=0.18):
    """The mean against m with a band of +- rms (error bars for a single m)."""
    if len(m) == 1:
        axes.errorbar(
            m,
            mean,
            yerr=rms,
            fmt="o",
            color=colour,
            capsize=4,
            label=label,
            markerfacecolor="white" if linestyle == "--" else colour,
        )
        return
    axes.plot(m, mean, linestyle, marker="o", markersize=3.5, color=colour, label=label)
    axes.fill_between(m, mean - rms, mean + rms, color=colour, alpha=band, linewidth=0)


def _drawable_rows(table):
    """The rows with a known m (an overflowed m reads as -1), in ascending m."""
    table = table[table["m"] >= 0]
    return table[np.argsort(table["m"], kind="stable")]


def _share_axis(axes):
    share = axes.twinx()
    share.set_ylim(0, 1.05)
    share.set_ylabel("share of the sample (dashed)")
    return share


def _draw_statistics(panels, share, rows, colour, label):
    for axes, (field, _, _) in zip(panels, STATISTICS_PANELS):
        _mean_and_spread(axes, rows["m"], rows[field], rows[f"{field}_rms"], colour, label)
    _mean_and_spread(
        share,
        rows["m"],
        rows["relative_largest"],
        rows["relative_largest_rms"],
        colour,
        None,
        linestyle="--",
        band=0.07,
    )


def _label_panels(panels, tables):
    """Titles, units and m ticks of the four panels; a note on a panel without any value."""
    from matplotlib.ticker import MaxNLocator

    rows = np.concatenate(
        [np.zeros(0, STATISTICS_DTYPE)] + [_drawable_rows(run) for run in tables.values()]
    )
    for axes, (field, heading, unit) in zip(panels, STATISTICS_PANELS):
        axes.set_title(heading)
        axes.set_ylabel(unit)
        axes.grid(alpha=0.3)
        axes.xaxis.set_major_locator(MaxNLocator(integer=True))
        missing = _missing_values(rows, field)
        if missing:
            _note(axes, missing)
            axes.set_yticks([])
    for axes in panels[2:]:
        axes.set_xlabel("m (key nodes)")
    _m_axis(panels[0], rows)


def _missing_values(rows, field):
    """Why a panel of `field` shows nothing, or None when it has a value."""
    if not len(rows):
        return "no rows: no m was sampled"
    if not np.isfinite(rows[field]).any():
        return "no values: NaN for every m (no repetitions)"
    return None


def _m_axis(axes, rows):
    """Ticks at every m when there are a dozen or fewer (none without rows), and limits around
    them when no value is drawn. The panels share this axis."""
    m_values = np.unique(rows["m"])
    if len(m_values) <= 12:
        axes.set_xticks(m_values)
    values = (np.isfinite(rows[field]).any() for field, _, _ in STATISTICS_PANELS)
    if len(m_values) and not any(values):
        axes.set_xlim(m_values[0] - 1, m_values[-1] + 1)


def plot_statistics(table, *, title=None, figure=None):
    """Four panels against m: sample size, largest component (its share of the sample dashed
    on the right axis), number of components and sampled hidden nodes, each the mean with a
    band of +- rms.

    `table` is a read_statistics array, or a dict label -> array to overlay several runs with
    a legend. Rows whose m overflowed are left out, NaN values leave gaps, and panels without
    a value say so. `figure`: an empty Figure to draw in."""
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


def _pair_counts(table):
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


def _mean_by_degree(table):
    """Each degree of `table` and the mean sampled degree of its records."""
    degrees, inverse = np.unique(table["degree"], return_inverse=True)
    sums = np.bincount(inverse, weights=table["sampled_degree"])
    return degrees, sums / np.bincount(inverse)


def _marker_size(points):
    """Marker area (points^2) that keeps a few points visible and many from merging."""
    return float(np.clip(40 * np.sqrt(50 / max(points, 1)), 3, 40))


def _marker_alpha(points):
    return float(np.clip(1.5 / np.log10(max(points, 10)), 0.35, 0.9))


def _draw_degrees(axes, table, counted, heading, norm):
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
    if top > 100:
        axes.set_xscale("symlog", linthresh=10)
        axes.set_yscale("symlog", linthresh=10)
    return points


def plot_degree_correlation(key, added, *, figure=None):
    """Degree in the whole network (x) against degree in the sub-network (y), key nodes and
    added nodes in two panels, from two read_degree_correlation arrays.

    Records are counted per distinct (degree, sampled degree) pair, one point each coloured
    by its count, so millions of records cost a sort; marker size and alpha shrink with the
    number of points. Axes turn symmetric-logarithmic past degree 100."""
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
    for axes in panels:
        axes.set_xlabel("degree in the network")
        axes.grid(alpha=0.3)
    panels[0].set_ylabel("degree in the sub-network")
    points = next((artist for artist in drawn if artist is not None), None)
    if points is not None:
        figure.colorbar(points, ax=list(panels), label="records", shrink=0.9)
    return figure


# ---------------------------------------------------------------- the network and its sample


def _module_layout(module_sizes, rng):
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
    return centres[module] + distance[:, None] * np.column_stack([np.cos(angle), np.sin(angle)])


def _spring_layout(links, start, seed):
    """networkx's spring layout from `start`, or None without networkx. Costs seconds for a
    network of a thousand nodes."""
    try:
        import networkx
    except ImportError:
        return None
    graph = networkx.Graph()
    graph.add_nodes_from(range(len(start)))
    graph.add_edges_from((links - 1).tolist())
    placed = networkx.spring_layout(graph, pos=dict(enumerate(start)), seed=seed)
    return np.array([placed[node] for node in range(len(start))])


def network_layout(links, n, module_sizes=None, *, seed=0):
    """(n, 2) node positions: networkx's spring layout started from the module layout for n up
    to SPRING_LAYOUT_LIMIT when networkx is installed, else the module layout itself."""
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


def _checked_network(links, node_sampled, link_sampled, positions):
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


def _thinned(indices, max_links, rng):
    """`indices`, or max_links of them drawn at random (in order) when there are more."""
    if len(indices) <= max_links:
        return indices
    return np.sort(rng.choice(indices, size=max_links, replace=False))


def _links_collection(positions, links, colour, width, alpha, gid, zorder):
    from matplotlib.collections import LineCollection

    segments = positions[links - 1]
    return LineCollection(
        segments, colors=colour, linewidths=width, alpha=alpha, gid=gid, zorder=zorder
    )


def _legend(axes):
    from matplotlib.lines import Line2D

    handles = [
        Line2D([], [], color=SAMPLED, marker="o", linestyle="-", label="sampled"),
        Line2D([], [], color=OTHER_NODES, marker="o", linestyle="-", label="not sampled"),
    ]
    axes.legend(handles=handles, loc="upper right", fontsize="small", framealpha=0.9)


def plot_network(
    links,
    node_sampled,
    link_sampled,
    module_sizes=None,
    *,
    positions=None,
    figure=None,
    max_links=20000,
    seed=0,
):
    """The whole network, its sampled nodes and links in red and the others in light blue.

    `links`: (L, 2) node numbers from 1; `link_sampled`: L flags; `node_sampled`: n flags
    (node k at k-1), as read_link_colours (with the network's links) and read_node_colours
    give them. `positions`: (n, 2), else see network_layout. Of the unsampled links at most
    `max_links`, drawn at random with `seed`, are shown (the title says so); every sampled
    link is drawn."""
    links, node_sampled, link_sampled = _checked_network(
        links, node_sampled, link_sampled, positions
    )
    n = len(node_sampled)
    if positions is None:
        positions = network_layout(links, n, module_sizes, seed=seed)
    positions = np.asarray(positions, float)
    rng = np.random.default_rng(seed)
    others = np.flatnonzero(~link_sampled)
    shown = _thinned(others, max_links, rng)
    figure = _figure(figure, (8, 8))
    axes = figure.subplots()
    thin = float(np.clip(60 / np.sqrt(max(len(shown), 1)), 0.15, 0.8))
    axes.add_collection(
        _links_collection(positions, links[shown], OTHER_LINKS, thin, 0.6, "other-links", 1)
    )
    # Thousands of sampled links would hide the network: they fade as they grow in number.
    sampled_links = max(int(link_sampled.sum()), 1)
    bold = float(np.clip(30 / np.sqrt(sampled_links), 0.2, 1.2))
    fade = float(np.clip(40 / np.sqrt(sampled_links), 0.15, 0.9))
    axes.add_collection(
        _links_collection(positions, links[link_sampled], SAMPLED, bold, fade, "sampled-links", 3)
    )
    size = float(np.clip(4000 / max(n, 1), 0.5, 30))
    axes.scatter(
        *positions[~node_sampled].T,
        s=size,
        color=OTHER_NODES,
        linewidths=0,
        zorder=2,
        gid="other-nodes",
    )
    axes.scatter(
        *positions[node_sampled].T,
        s=float(np.clip(2.5 * size, 1, 30)) if n > 2000 else max(2.5 * size, 6),
        color=SAMPLED,
        linewidths=0,
        zorder=4,
        gid="sampled-nodes",
    )
    axes.set_aspect("equal")
    axes.autoscale_view()
    axes.set_axis_off()
    _legend(axes)
    axes.set_title(
        _network_title(
            n, len(links), node_sampled.sum(), link_sampled.sum(), len(shown), len(others)
        )
    )
    return figure


def _network_title(n, links, sampled_nodes, sampled_links, shown, others):
    title = (
        f"{n:,} nodes, {links:,} links; sampled: {sampled_nodes:,} nodes, {sampled_links:,} links"
    )
    if shown < others:
        title += f"\n{shown:,} of the {others:,} unsampled links drawn"
    return title


# ---------------------------------------------------------------- a finished run


def _run_title(files, run_log):
    """The run's names and, from its latest run-log record, what it did."""
    title = f"{files.net_name} / {files.out_name}"
    if run_log is None:
        return title
    mine = run_log[
        (run_log["net_name"] == files.net_name[:15]) & (run_log["out_name"] == files.out_name[:15])
    ]
    if len(mine):
        record = mine[-1]
        weighted = ", weighted links" if record["weighted"] else ""
        title += (
            f": criterion {record['criterion']}{weighted}, anfn {record['anfn']:g}, "
            f"{record['repetitions']} repetitions"
        )
    return title


def _network_picture(outputs):
    """The network picture's arguments, or None when the run wrote no sub-network files or its
    link labels cannot be mapped to nodes (no link file of a network of 10000 nodes or more)."""
    if outputs.node_colours is None or outputs.link_colours is None:
        return None
    if outputs.links is None and len(outputs.node_colours) >= 10000:
        return None
    colours = outputs.link_colours
    links = np.column_stack([colours["i"], colours["j"]])
    return links, outputs.node_colours, colours["sampled"], outputs.module_sizes


def plot_run(files, output_dir=None, *, dpi=120):
    """The pictures of a finished run (a RunFiles): name -> Figure of "statistics",
    "degree_correlation" and "network", each present when its files are.

    With `output_dir`, also saves each as NAME.png there (made if missing) at `dpi` and
    returns name -> path instead. Raises FileNotFoundError without the statistics table."""
    outputs = read_run(files)
    if outputs.statistics is None:
        raise FileNotFoundError(f"no statistics table {files.statistics}: the run has not finished")
    _require_matplotlib()
    title = _run_title(files, outputs.run_log)
    pictures = {"statistics": plot_statistics(outputs.statistics, title=title)}
    if outputs.degree_key is not None and outputs.degree_added is not None:
        pictures["degree_correlation"] = plot_degree_correlation(
            outputs.degree_key, outputs.degree_added
        )
    network = _network_picture(outputs)
    if network is not None:
        pictures["network"] = plot_network(*network)
    if output_dir is None:
        return pictures
    return _save(pictures, Path(output_dir), dpi)


def _save(pictures, directory, dpi):
    """Saves each picture as directory/NAME.png, replaced whole."""
    directory.mkdir(parents=True, exist_ok=True)
    saved = {}
    for name, figure in pictures.items():
        saved[name] = directory / f"{name}.png"
        image = io.BytesIO()
        figure.savefig(image, format="png", dpi=dpi)
        replace_whole(saved[name], image.getvalue())
    return saved
