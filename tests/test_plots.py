"""The pictures of a run, rendered to PNG, on real runs and on edge inputs."""

import sys

import numpy as np
import pytest

pytest.importorskip("matplotlib")

from orvkit.plots import (  # noqa: E402
    PICTURES,
    network_layout,
    plot_degree_correlation,
    plot_network,
    plot_run,
    plot_statistics,
)
from orvkit.readers import (  # noqa: E402
    DEGREE_DTYPE,
    STATISTICS_DTYPE,
    read_degree_correlation,
    read_link_colours,
    read_node_colours,
    read_statistics,
)

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def rendered(figure, tmp_path, name="picture.png"):
    path = tmp_path / name
    figure.savefig(path)
    assert path.read_bytes().startswith(PNG_SIGNATURE)
    return figure


def collection(figure, gid):
    return next(
        artist for axes in figure.axes for artist in axes.collections if artist.get_gid() == gid
    )


def texts(figure):
    return [text.get_text() for axes in figure.axes for text in axes.texts]


def test_plot_run_saves_the_three_pictures(runs, tmp_path):
    files, _ = runs("lognormal", crit=(1, 0), key_nodes=(10, 30, 10, 5))
    saved = plot_run(files, tmp_path / "pictures", dpi=60)
    assert list(saved) == list(PICTURES)
    for name, path in saved.items():
        assert path == tmp_path / "pictures" / f"{name}.png"
        assert path.read_bytes().startswith(PNG_SIGNATURE)


def test_plot_run_figures_show_the_run(runs, tmp_path):
    files, _ = runs("uniform", key_nodes=(10, 30, 10, 5))
    pictures = plot_run(files)
    assert len(pictures["statistics"].axes) == 5  # four panels and the share axis
    assert pictures["statistics"].get_suptitle() == (
        "example / uniform: criterion uniform, anfn 0.5, no hidden module, 5 repetitions"
    )
    assert "; the first sample of m = 30: " in pictures["network"].axes[0].get_title()
    colours = read_link_colours(files.link_colours)
    network = rendered(pictures["network"], tmp_path)
    assert len(collection(network, "sampled-links").get_segments()) == colours["sampled"].sum() > 0
    assert len(collection(network, "other-links").get_segments()) == (~colours["sampled"]).sum()
    sampled_nodes = collection(network, "sampled-nodes").get_offsets()
    assert len(sampled_nodes) == read_node_colours(files.node_colours).sum()
    rendered(pictures["degree_correlation"], tmp_path)


@pytest.mark.parametrize(
    "out_name, key_nodes, anfn, pictures, note",
    [
        (
            "no-m",
            (10, 5, 1, 3),
            0.5,
            ["statistics", "degree_correlation"],
            "no rows: no m was sampled",
        ),
        (
            "no-repetitions",
            (10, 10, 1, 0),
            0.5,
            ["statistics", "degree_correlation"],
            "no values: NaN",
        ),
        ("no-links", (5, 5, 1, 1), 0.0, list(PICTURES), None),
    ],
)
def test_plot_run_of_runs_with_little_to_show(
    runs, tmp_path, out_name, key_nodes, anfn, pictures, note
):
    files, _ = runs(out_name, key_nodes=key_nodes, anfn=anfn)
    drawn = plot_run(files)
    assert list(drawn) == pictures
    for name, figure in drawn.items():
        rendered(figure, tmp_path, f"{name}.png")
    if note is not None:
        assert any(text.startswith(note) for text in texts(drawn["statistics"]))
    else:
        assert len(collection(drawn["network"], "sampled-links").get_segments()) == 0
        sampled = read_node_colours(files.node_colours).sum()
        assert len(collection(drawn["network"], "sampled-nodes").get_offsets()) == sampled > 0


def test_plot_run_on_a_network_beyond_9999_nodes(big_run, tmp_path):
    files, _ = big_run
    network = rendered(plot_run(files)["network"], tmp_path)
    mapped = read_link_colours(files.link_colours, np.loadtxt(files.link_input, dtype=np.int64))
    segments = np.array(collection(network, "sampled-links").get_segments())
    assert len(segments) == mapped["sampled"].sum() > 0
    assert len(collection(network, "other-links").get_segments()) == (~mapped["sampled"]).sum()
    ends = {tuple(point) for point in segments.reshape(-1, 2).tolist()}
    sampled_nodes = {
        tuple(point) for point in collection(network, "sampled-nodes").get_offsets().tolist()
    }
    assert ends <= sampled_nodes  # labels mapped to the wrong nodes would end among the others


def test_plot_run_needs_a_finished_run(runs):
    files, _ = runs("uniform")
    files.statistics.unlink()
    with pytest.raises(FileNotFoundError, match="no statistics table"):
        plot_run(files)


def statistics_rows(*rows):
    return np.array([tuple(row) + (0.5,) * (11 - len(row)) for row in rows], STATISTICS_DTYPE)


def test_plot_statistics_overlays_runs_and_leaves_out_overflowed_m(tmp_path):
    tables = {
        "uniform": statistics_rows((10, 30.0), (20, 60.0), (-1, 99.0)),
        "degree": statistics_rows((10, 35.0)),
        "empty": np.zeros(0, STATISTICS_DTYPE),
    }
    figure = rendered(plot_statistics(tables, title="two runs"), tmp_path)
    size_panel = figure.axes[0]
    assert [text.get_text() for text in size_panel.get_legend().get_texts()] == [
        "uniform",
        "degree",
    ]
    assert size_panel.lines[0].get_xdata().tolist() == [10, 20]
    assert figure.texts[0].get_text() == "two runs"


def test_plot_statistics_of_nan_values_only(tmp_path):
    nan_row = (10,) + (np.nan,) * 10
    figure = rendered(plot_statistics(statistics_rows(nan_row)), tmp_path)
    assert texts(figure).count("no values: NaN for every m (no repetitions)") == 4


def degree_records(degrees, sampled):
    table = np.zeros(len(degrees), DEGREE_DTYPE)
    table["degree"], table["sampled_degree"] = degrees, sampled
    table["p"] = np.arange(1, len(degrees) + 1)
    return table


def test_degree_correlation_counts_each_pair_once(tmp_path):
    key = degree_records([3, 3, 3, 5, 5], [1, 1, 2, 0, 5])
    added = degree_records([], [])
    figure = rendered(plot_degree_correlation(key, added), tmp_path)
    points = figure.axes[0].collections[0]
    assert sorted(map(tuple, points.get_offsets().tolist())) == [(3, 1), (3, 2), (5, 0), (5, 5)]
    assert sorted(points.get_array().tolist()) == [1, 1, 1, 2]
    assert "no records" in texts(figure)


def test_degree_correlation_of_many_records_and_wide_degrees(tmp_path):
    rng = np.random.default_rng(5)
    degrees = (rng.pareto(1.5, 200000) * 3 + 1).astype(np.int64)
    key = degree_records(degrees, rng.binomial(degrees, 0.4))
    figure = rendered(plot_degree_correlation(key, key[:50]), tmp_path)
    assert figure.axes[0].get_xscale() == "symlog"
    assert figure.axes[0].collections[0].get_array().sum() == 200000


def test_degree_correlation_of_a_real_run(runs, tmp_path):
    files, _ = runs("uniform")
    key, added = (read_degree_correlation(path) for path in (files.degree_key, files.degree_added))
    figure = rendered(plot_degree_correlation(key, added), tmp_path)
    assert [axes.collections[0].get_array().sum() for axes in figure.axes[:2]] == [
        len(key),
        len(added),
    ]


def ring(n):
    return np.column_stack([np.arange(1, n + 1), np.arange(1, n + 1) % n + 1])


def test_network_thins_unsampled_links_only(tmp_path):
    links = np.vstack([ring(3000), np.column_stack([np.arange(1, 2001), np.arange(1001, 3001)])])
    node_sampled = np.zeros(3000, bool)
    node_sampled[:40] = True
    link_sampled = node_sampled[links[:, 0] - 1] & node_sampled[links[:, 1] - 1]
    figure = rendered(
        plot_network(links, node_sampled, link_sampled, [1000, 2000], max_links=500), tmp_path
    )
    assert len(collection(figure, "other-links").get_segments()) == 500
    assert len(collection(figure, "sampled-links").get_segments()) == link_sampled.sum() == 39
    assert "500 of the 4,961 unsampled links drawn" in figure.axes[0].get_title()


@pytest.mark.parametrize(
    "links, node_sampled, link_sampled, positions, message",
    [
        (ring(5), np.zeros(5, bool), np.zeros(4, bool), None, "5 links but 4 link colours"),
        (
            ring(5),
            np.zeros(4, bool),
            np.zeros(5, bool),
            None,
            r"links name nodes 1\.\.4 .*, not 1\.\.5",
        ),
        (
            ring(5),
            np.zeros(5, bool),
            np.zeros(5, bool),
            np.zeros((4, 2)),
            r"must be an \(5, 2\) array",
        ),
    ],
)
def test_network_refuses_inconsistent_inputs(links, node_sampled, link_sampled, positions, message):
    with pytest.raises(ValueError, match=message):
        plot_network(links, node_sampled, link_sampled, positions=positions)


def test_network_with_given_positions_and_no_links(tmp_path):
    positions = np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]])
    figure = plot_network(np.zeros((0, 2), int), [True, False, False], [], positions=positions)
    rendered(figure, tmp_path)
    assert collection(figure, "sampled-nodes").get_offsets().tolist() == [[0.0, 0.0]]


def test_module_layout_keeps_modules_apart(monkeypatch):
    monkeypatch.setitem(sys.modules, "networkx", None)
    sizes = [300, 100, 50, 10]
    positions = network_layout(ring(460), 460, sizes, seed=2)
    module = np.repeat(np.arange(4), sizes)
    centres = np.array([positions[module == k].mean(axis=0) for k in range(4)])
    reach = np.array(
        [np.linalg.norm(positions[module == k] - centres[k], axis=1).max() for k in range(4)]
    )
    for a in range(4):
        for b in range(a + 1, 4):
            assert np.linalg.norm(centres[a] - centres[b]) > reach[a] + reach[b]
    assert reach[0] > reach[1] > reach[2] > reach[3]


def test_spring_layout_for_small_networks_is_seeded():
    pytest.importorskip("networkx")
    first = network_layout(ring(60), 60, [30, 30], seed=4)
    assert first.shape == (60, 2) and np.isfinite(first).all()
    assert np.array_equal(first, network_layout(ring(60), 60, [30, 30], seed=4))
    neighbours = np.linalg.norm(first[ring(60)[:, 0] - 1] - first[ring(60)[:, 1] - 1], axis=1)
    assert neighbours.mean() < np.linalg.norm(first - first.mean(axis=0), axis=1).mean()


def test_pictures_without_matplotlib(monkeypatch, runs):
    files, _ = runs("uniform")
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    with pytest.raises(ImportError, match="pip install matplotlib"):
        plot_statistics(read_statistics(files.statistics))
    with pytest.raises(ImportError, match="pip install matplotlib"):
        plot_run(files)
