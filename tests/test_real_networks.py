"""orvkit.edgelists and orvkit.communities: real-world graph files read into a Network (edge lists
with their quirks, GraphML, GML, Pajek, Matrix Market), their modules from an attribute, a
membership file, a mapping, an array or a seeded detection, the source's names carried through
renumbering to samples and runs, the command line's --graph, sweep files' graph tables, and the
example on real networks."""

import gzip
import json
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from support import TESTS

import orvkit
from orvkit.io import tables as edgelists
from orvkit.networks.communities import detect_modules
from orvkit.sweeps.plan import load_sweep

NETWORKS = TESTS / "networks"
ORVELLE = Path(sys.executable).with_name("orvelle")
EXAMPLE_SCRIPT = TESTS.parent / "examples" / "real_networks.py"


def nx():
    return pytest.importorskip("networkx")


def name_links(network):
    """The network's links as a set of frozensets of the source's node names."""
    ends = network.names_of(network.links).tolist()
    return {frozenset(pair) for pair in ends}


def pairs(*links):
    return {frozenset(link) for link in links}


# ---------------------------------------------------------------------------------------------
# Edge lists as they are found: one fixture file per quirk

QUIRKS = {
    "plain": ("plain.txt", {}, pairs((1, 2), (2, 3), (3, 1))),
    "SNAP comments, blank lines, tabs": ("snap_comments.txt", {}, pairs((1, 2), (2, 3))),
    "csv header, weights ignored": ("header.csv", {}, pairs(("A", "B"), ("B", "C"))),
    "names with blanks, tabs": (
        "names_with_blanks.tsv",
        {},
        pairs(("Jean Valjean", "Javert"), ("Javert", "Fantine")),
    ),
    "semicolons": ("semicolons.csv", {}, pairs(("a", "b"), ("b", "c"))),
    "quoted names and header": ("quoted.csv", {}, pairs(("x y", "z"), ("z", "w"))),
    "numbered from 0": ("from_zero.txt", {}, pairs((0, 1), (1, 2))),
    "directed, repeated, self-link": (
        "self_and_repeated.txt",
        {},
        pairs((1, 2), (2, 3), (3, 3)),
    ),
    "self-link dropped": (
        "self_and_repeated.txt",
        {"self_links": False},
        pairs((1, 2), (2, 3)),
    ),
    "timestamps ignored": ("timestamps.txt", {}, pairs((10, 20), (20, 30))),
    "columns chosen": ("third_column.txt", {"columns": (1, 2)}, pairs((5, 6), (6, 7))),
    "columns named": (
        "named_columns.csv",
        {"columns": ("from", "to")},
        pairs(("a", "b"), ("b", "c")),
    ),
    "numbers and names: all text": ("mixed_names.txt", {}, pairs(("1", "a"), ("a", "2"))),
    "runs of blanks and tabs": ("runs_of_blanks.txt", {}, pairs((1, 2), (2, 3))),
    "twelve digits": (
        "twelve_digits.txt",
        {},
        pairs((100000000001, 100000000002), (100000000002, 3)),
    ),
    "seventeen digits: text": (
        "seventeen_digits.txt",
        {},
        pairs(("12345678901234567", "1"), ("1", "2")),
    ),
    "separator given": ("pipes.txt", {"separator": "|"}, pairs(("a", "b"), ("b", "c"))),
    "header of column words": ("header_words.txt", {}, pairs((1, 2), (2, 3))),
    "header above numbers": ("header_above_numbers.txt", {}, pairs((1, 2), (2, 3))),
    "header refused": (
        "header_words.txt",
        {"header": False},
        pairs(("node1", "node2"), ("1", "2"), ("2", "3")),
    ),
}


@pytest.mark.parametrize("name, options, links", QUIRKS.values(), ids=QUIRKS.keys())
def test_an_edge_list_reads_as_its_links_between_the_names_it_gives(name, options, links):
    network = orvkit.read_edgelist(NETWORKS / name, **options)
    assert name_links(network) == links
    assert set(network.node_labels.tolist()) == set().union(*links)
    assert network.modules_from == "one module"


# Byte-level quirks, written by the test so that no checkout can change them.
BYTE_QUIRKS = {
    "CRLF line ends": b"1,2\r\n2,3\r\n",
    "byte-order mark": b"\xef\xbb\xbf1 2\n2 3\n",
    "no newline at the end": b"1 2\n2 3",
    "CRLF and blanks around values": b" 1 , 2 \r\n2,\t3\r\n",
}


@pytest.mark.parametrize("content", BYTE_QUIRKS.values(), ids=BYTE_QUIRKS.keys())
def test_byte_level_quirks(tmp_path, content):
    (tmp_path / "g.txt").write_bytes(content)
    assert name_links(orvkit.read_edgelist(tmp_path / "g.txt")) == pairs((1, 2), (2, 3))


def test_a_gzipped_edge_list_reads_through_gzip(tmp_path):
    path = tmp_path / "g.edges.gz"
    path.write_bytes(gzip.compress((NETWORKS / "snap_comments.txt").read_bytes()))
    assert name_links(orvkit.read_graph(path)) == pairs((1, 2), (2, 3))


def reference_links(text, separator):
    """The links of an edge list read line by line in Python, names as text."""
    found = set()
    for line in text.splitlines():
        words = [w.strip() for w in (line.split(separator) if separator else line.split())]
        if line.strip() and words[0][:1] not in "#%":
            found.add(frozenset(words[:2]))
    return found


def random_edge_list(rng, separator, text_names):
    lines = []
    for _ in range(300):
        kind = rng.integers(10)
        if kind == 0:
            lines.append("# a comment" if rng.integers(2) else "")
            continue
        ends = rng.integers(0, 60, size=2)
        words = [f"n{e}" if text_names else str(e) for e in ends]
        if kind == 1:
            words.append(f"{rng.random():.3f}")
        lines.append((separator or " " * int(rng.integers(1, 3))).join(words))
    endings = ["\r\n" if rng.integers(4) == 0 else "\n" for _ in lines]
    return "".join(line + end for line, end in zip(lines, endings))


@pytest.mark.parametrize("seed", range(6))
def test_small_blocks_read_as_a_line_by_line_reading_does(tmp_path, monkeypatch, seed):
    """Blocks of 40 bytes cut lines everywhere: every block boundary reads as one file."""
    monkeypatch.setattr(edgelists, "BLOCK_BYTES", 40)
    rng = np.random.default_rng(seed)
    separator = [None, "\t", ",", ";"][seed % 4]
    text = random_edge_list(rng, separator, text_names=seed >= 3)
    path = tmp_path / "g.txt"
    path.write_bytes(text.encode())
    network = orvkit.read_edgelist(path, separator=separator or " ", header=False)
    as_text = {frozenset(map(str, link)) for link in name_links(network)}
    assert as_text == reference_links(text, separator)


# ---------------------------------------------------------------------------------------------
# Mistakes in edge lists and options: one line naming the file, the line and what is accepted

EDGE_LIST_MISTAKES = {
    "one value": (
        "1 2\n# comment\n\n7\n",
        {},
        ValueError,
        "g.txt, line 4: expected 2 values, found '7'",
    ),
    "empty value": ("1,2\n,3\n", {}, ValueError, "g.txt, line 2: expected a value in column 1"),
    "no such column name": (
        "a,b\n1,2\n",
        {"columns": ("a", "c")},
        ValueError,
        "g.txt: no column named 'c': the header names 'a', 'b'",
    ),
    "named columns without header": (
        "1 2\n",
        {"columns": ("a", "b"), "header": False},
        ValueError,
        "columns are named by the header",
    ),
    "three columns": ("1 2\n", {"columns": (0, 1, 2)}, ValueError, "the two ends of a link"),
    "same column twice": ("1 2\n", {"columns": (0, 0)}, ValueError, "columns must be distinct"),
    "negative column": ("1 2\n", {"columns": (-1, 0)}, ValueError, "an index from 0"),
    "long separator": ("1 2\n", {"separator": "::"}, ValueError, "one ASCII character"),
    "header not a flag": ("1 2\n", {"header": "yes"}, ValueError, "header must be True, False"),
    "no links": ("# nothing\n", {}, ValueError, "g.txt: the network has no link"),
    "not UTF-8": (b"1 2\n\xff\xfe 3\n", {}, ValueError, "g.txt is not UTF-8 text"),
    "self_links not a flag": ("1 2\n", {"self_links": 1}, ValueError, "self_links must be True"),
}


@pytest.mark.parametrize(
    "content, options, kind, message", EDGE_LIST_MISTAKES.values(), ids=EDGE_LIST_MISTAKES.keys()
)
def test_edge_list_mistakes(tmp_path, monkeypatch, content, options, kind, message):
    monkeypatch.setattr(edgelists, "BLOCK_BYTES", 8)
    path = tmp_path / "g.txt"
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    with pytest.raises(kind) as raised:
        orvkit.read_edgelist(path, **options)
    assert message in str(raised.value)


def test_a_missing_file_is_named():
    with pytest.raises(FileNotFoundError, match="no edge list nowhere.txt"):
        orvkit.read_edgelist("nowhere.txt")


# ---------------------------------------------------------------------------------------------
# Graph files through networkx and scipy


def karate_files(directory):
    """The karate club as GraphML, GML, Pajek and Matrix Market files, and its name links."""
    networkx = nx()
    scipy_io = pytest.importorskip("scipy.io")
    graph = networkx.karate_club_graph()
    networkx.write_graphml(graph, directory / "karate.graphml")
    networkx.write_gml(graph, directory / "karate.gml.gz")
    networkx.write_pajek(graph, directory / "karate.net")
    scipy_io.mmwrite(directory / "karate.mtx", networkx.to_scipy_sparse_array(graph))
    return graph


@pytest.mark.parametrize(
    "name, numbered_from",
    [("karate.graphml", 0), ("karate.gml.gz", 0), ("karate.net", 0), ("karate.mtx", 1)],
)
def test_a_graph_file_reads_by_its_ending_with_its_node_names(tmp_path, name, numbered_from):
    graph = karate_files(tmp_path)
    network = orvkit.read_graph(tmp_path / name)
    expected = {frozenset(str(node + numbered_from) for node in edge) for edge in graph.edges}
    assert {frozenset(map(str, link)) for link in name_links(network)} == expected
    assert network.n == 34


@pytest.mark.parametrize("name", ["karate.graphml", "karate.gml.gz"])
def test_a_node_attribute_gives_the_modules(tmp_path, name):
    graph = karate_files(tmp_path)
    network = orvkit.read_graph(tmp_path / name, "attribute:club")
    assert network.module_labels.tolist() == ["Mr. Hi", "Officer"]
    assert network.modules_from == "attribute 'club'"
    club = {str(node): data["club"] for node, data in graph.nodes(data=True)}
    names = network.names_of(np.arange(1, 35)).tolist()
    assert [club[node] for node in names] == network.module_labels[network.module_of - 1].tolist()


GRAPH_FILE_MISTAKES = {
    "missing attribute": (
        "karate.graphml",
        {"modules": "attribute:faction"},
        ValueError,
        "node '0' has no attribute 'faction'",
    ),
    "attribute of a matrix": (
        "karate.mtx",
        {"modules": "attribute:club"},
        ValueError,
        "the nodes of Matrix Market files carry no attributes",
    ),
    "columns of a graph file": (
        "karate.net",
        {"columns": (0, 1)},
        ValueError,
        "columns are an edge list's",
    ),
    "unknown option": (
        "karate.net",
        {"colums": (0, 1)},
        TypeError,
        "read_graph has no option 'colums'",
    ),
    "missing file": ("nothere.graphml", {}, FileNotFoundError, "no GraphML file"),
}


@pytest.mark.parametrize(
    "name, options, kind, message", GRAPH_FILE_MISTAKES.values(), ids=GRAPH_FILE_MISTAKES.keys()
)
def test_graph_file_mistakes(tmp_path, name, options, kind, message):
    karate_files(tmp_path)
    with pytest.raises(kind) as raised:
        orvkit.read_graph(tmp_path / name, **options)
    assert message in str(raised.value)


def test_a_file_that_does_not_read_as_its_format_is_named(tmp_path):
    nx()
    (tmp_path / "torn.graphml").write_text("<graphml><graph>")
    with pytest.raises(ValueError, match="torn.graphml does not read as a GraphML file"):
        orvkit.read_graph(tmp_path / "torn.graphml")


# ---------------------------------------------------------------------------------------------
# Modules given


def test_a_membership_file_gives_modules_with_blanks_in_their_names():
    network = orvkit.read_edgelist(NETWORKS / "path.txt", NETWORKS / "membership.tsv")
    assert network.module_labels.tolist() == ["group a", "group b"]
    assert network.module_sizes.tolist() == [2, 2]
    assert network.modules_from == f"file {NETWORKS / 'membership.tsv'}"


def test_membership_nodes_without_links_become_isolated_nodes(tmp_path):
    (tmp_path / "m.txt").write_text("node,module\n1,a\n2,a\n9,a\n3,b\n4,b\n")
    network = orvkit.read_edgelist(NETWORKS / "path.txt", tmp_path / "m.txt")
    assert network.n == 5
    assert network.names_of(np.arange(1, 6)).tolist() == [1, 2, 9, 3, 4]
    assert name_links(network) == pairs((1, 2), (2, 3), (3, 4))


def test_text_names_of_a_graph_file_meet_the_numbers_of_a_membership_file(tmp_path):
    karate_files(tmp_path)
    (tmp_path / "halves.txt").write_text("".join(f"{k} {k // 17}\n" for k in range(34)))
    network = orvkit.read_graph(tmp_path / "karate.graphml", tmp_path / "halves.txt")
    assert network.module_sizes.tolist() == [17, 17]
    assert set(network.names_of(np.arange(1, 18)).tolist()) == {str(k) for k in range(17)}


def test_a_mapping_and_an_array_give_modules():
    mapped = orvkit.read_edgelist(NETWORKS / "path.txt", {1: "x", 2: "x", 3: "y", 4: "y"})
    listed = orvkit.read_edgelist(NETWORKS / "path.txt", ["x", "x", "y", "y"])
    for network, described in ((mapped, "mapping"), (listed, "array")):
        assert network.module_labels.tolist() == ["x", "y"]
        assert network.module_sizes.tolist() == [2, 2]
        assert network.modules_from == described


MODULE_MISTAKES = {
    "node without a module": (
        NETWORKS / "partial_membership.txt",
        {},
        ValueError,
        "node 3 has no module in file",
    ),
    "node outside the mapping": (
        {1: "x"},
        {},
        ValueError,
        "node 2 has no module in the mapping",
    ),
    "array of another length": (["x"], {}, ValueError, "path.txt has 4 nodes, not 1"),
    "no such file": ("club", {}, FileNotFoundError, "no membership file club: modules are"),
    "attribute of an edge list": (
        "attribute:club",
        {},
        ValueError,
        "the nodes of edge lists carry no attributes",
    ),
    "seed without a detection": (
        NETWORKS / "membership.tsv",
        {"seed": 3},
        ValueError,
        "seed and resolution go with modules='leiden' or 'louvain'",
    ),
    "resolution 0": ("louvain", {"resolution": 0}, ValueError, "resolution must be a positive"),
    "negative seed": (
        "louvain",
        {"seed": -1},
        ValueError,
        "the module seed must be None or an int",
    ),
    "a number": (7, {}, TypeError, "modules must be None, 'leiden', 'louvain'"),
}


@pytest.mark.parametrize(
    "modules, options, kind, message", MODULE_MISTAKES.values(), ids=MODULE_MISTAKES.keys()
)
def test_module_mistakes(modules, options, kind, message):
    with pytest.raises(kind) as raised:
        orvkit.read_edgelist(NETWORKS / "path.txt", modules, **options)
    assert message in str(raised.value)


def test_modules_and_options_are_checked_before_the_graph_is_read(tmp_path):
    with pytest.raises(ValueError, match="resolution must be a positive number"):
        orvkit.read_edgelist(tmp_path / "a huge file not yet read", "louvain", resolution=0)
    with pytest.raises(FileNotFoundError, match="no membership file"):
        orvkit.read_graph(tmp_path / "graph.graphml", tmp_path / "members.txt")


def test_a_node_listed_twice_in_a_membership_file_is_refused(tmp_path):
    (tmp_path / "twice.txt").write_text("1 a\n2 a\n3 b\n4 b\n2 b\n")
    with pytest.raises(ValueError, match="node 2 is given two modules in file"):
        orvkit.read_edgelist(NETWORKS / "path.txt", tmp_path / "twice.txt")


# ---------------------------------------------------------------------------------------------
# Modules detected


def two_cliques_and_a_bridge():
    """Cliques of 6 and 4 nodes joined by one link, and two nodes 10, 11 without links."""
    big = [(i, j) for i in range(6) for j in range(i + 1, 6)]
    small = [(i, j) for i in range(6, 10) for j in range(i + 1, 10)]
    return np.array(big + small + [(5, 6)])


@pytest.mark.parametrize("method", ["louvain", "leiden"])
def test_detection_numbers_modules_by_size_after_those_without_links(method):
    pytest.importorskip("igraph")
    modules = detect_modules(two_cliques_and_a_bridge(), 12, method, seed=4)
    assert modules.tolist() == [3] * 6 + [4] * 4 + [1, 2]


@pytest.mark.parametrize("method", ["louvain", "leiden"])
def test_the_same_seed_finds_the_same_modules(method):
    pytest.importorskip("igraph")
    graph = nx().les_miserables_graph()
    path_of = {name: k for k, name in enumerate(graph)}
    links = np.array([(path_of[u], path_of[v]) for u, v in graph.edges])
    first = detect_modules(links, len(graph), method, seed=7, resolution=1.5)
    again = detect_modules(links, len(graph), method, seed=7, resolution=1.5)
    np.testing.assert_array_equal(first, again)
    assert len(set(first.tolist())) > 3


def test_a_detected_network_records_its_method_resolution_and_seed():
    nx()
    network = orvkit.read_edgelist(NETWORKS / "names_with_blanks.tsv", "louvain", seed=2)
    again = orvkit.read_edgelist(NETWORKS / "names_with_blanks.tsv", "louvain", seed=2)
    assert network.modules_from == "louvain, resolution 1.0, seed 2"
    np.testing.assert_array_equal(network.node_labels, again.node_labels)
    np.testing.assert_array_equal(network.module_sizes, again.module_sizes)


@pytest.mark.parametrize(
    "missing, method, quality",
    [("igraph", "leiden", None), ("leidenalg", "leiden", "cpm")],
)
def test_a_missing_detection_package_says_how_to_install_it(monkeypatch, missing, method, quality):
    monkeypatch.setitem(sys.modules, missing, None)
    with pytest.raises(ImportError, match=r'pip install "orvelle\[communities\]"'):
        detect_modules([(0, 1)], 2, method, quality=quality)


@pytest.mark.parametrize("quality", ["modularity", "rb_configuration", "cpm", "surprise"])
def test_leidenalgs_quality_functions_are_seeded_and_find_the_cliques(quality):
    pytest.importorskip("leidenalg")
    resolution = 0.1 if quality == "cpm" else None
    options = dict(seed=3, resolution=resolution, quality=quality)
    modules = detect_modules(two_cliques_and_a_bridge(), 12, "leiden", **options)
    assert modules.tolist() == [3] * 6 + [4] * 4 + [1, 2]
    again = detect_modules(two_cliques_and_a_bridge(), 12, "leiden", **options)
    np.testing.assert_array_equal(modules, again)


@pytest.mark.parametrize(
    "method, quality, message",
    [
        ("louvain", "cpm", "quality goes with method 'leiden' .* with method 'louvain'"),
        ("leiden", "entropy", "quality goes with method 'leiden' and is one of modularity"),
    ],
)
def test_a_quality_function_is_checked(method, quality, message):
    with pytest.raises(ValueError, match=message):
        detect_modules([(0, 1)], 2, method, quality=quality)


def test_a_long_detection_says_what_runs_and_its_cost(capfd):
    """Announced from an expected second on: a ring of 3 * 10^5 links."""
    pytest.importorskip("igraph")
    n = 300_000
    ring = np.column_stack([np.arange(n), (np.arange(n) + 1) % n])
    detect_modules(ring[:1000], n, "leiden", seed=1)
    assert capfd.readouterr().err == ""
    detect_modules(ring, n, "leiden", seed=1)
    assert re.fullmatch(
        r"orvkit: detecting modules by igraph's Leiden \(C core, modularity\) on 300,000 "
        r"nodes and 300,000 links: about \d+ s\n",
        capfd.readouterr().err,
    )


@pytest.mark.parametrize("method", ["leiden", "louvain"])
def test_detection_finds_the_same_modules_in_every_format(tmp_path, method):
    """Nodes take one canonical order before detection: Les Miserables as an edge list, GML
    and GraphML (each listing its nodes in its own order) gives the same modules."""
    pytest.importorskip("igraph")
    graph = nx().les_miserables_graph()
    edges = list(graph.edges(data="weight"))
    lines = ["source,target,weight"] + [f"{u},{v},{w}" for u, v, w in reversed(edges)]
    (tmp_path / "lesmis.csv").write_text("\n".join(lines) + "\n")
    nx().write_gml(graph, tmp_path / "lesmis.gml")
    nx().write_graphml(graph, tmp_path / "lesmis.graphml")
    found = set()
    for name in ("lesmis.csv", "lesmis.gml", "lesmis.graphml"):
        network = orvkit.read_graph(tmp_path / name, method, seed=1)
        ends = np.cumsum(network.module_sizes)
        found.add(
            frozenset(
                frozenset(network.node_labels[end - size : end].tolist())
                for size, end in zip(network.module_sizes.tolist(), ends.tolist())
            )
        )
    assert len(found) == 1


# ---------------------------------------------------------------------------------------------
# Names travel through renumbering, experiments and runs


def les_miserables(tmp_path):
    """Les Misérables as a CSV edge list with a header and weights, and Louvain modules."""
    graph = nx().les_miserables_graph()
    lines = ["source,target,weight"] + [f"{u},{v},{w}" for u, v, w in graph.edges(data="weight")]
    (tmp_path / "lesmis.csv").write_text("\n".join(lines) + "\n")
    return graph, orvkit.read_edgelist(tmp_path / "lesmis.csv", "louvain", seed=1)


def test_an_experiments_sample_is_shown_in_the_sources_names(tmp_path):
    graph, network = les_miserables(tmp_path)
    experiment = orvkit.Graph.from_network(network).sample(
        criterion="degree", m=[5, 10], repetitions=3, seed=1, keep_samples=True
    )
    for sample in experiment.samples:
        names = network.names_of(sample.nodes)
        assert set(names.tolist()) <= set(graph)
        for u, v in network.names_of(sample.links).tolist():
            assert graph.has_edge(u, v)


def test_a_runs_sampled_nodes_are_shown_in_the_sources_names(tmp_path):
    graph, network = les_miserables(tmp_path)
    result = orvkit.run(network=network, m=(5, 10, 5), repetitions=2, seed=1, directory=tmp_path)
    sampled = orvkit.read_node_colours(result.paths["node_colours"])
    names = result.config.network.names_of(sampled)
    assert len(names) == sampled.sum() > 0
    assert set(names.tolist()) <= set(graph)
    described = json.loads((result.directory / "orvkit-run.json").read_text())
    assert described["modules_from"] == network.modules_from


# ---------------------------------------------------------------------------------------------
# The command line and sweep files


def test_orvelle_run_takes_a_graph_and_its_membership_file(tmp_path):
    done = subprocess.run(
        [str(ORVELLE), "run", "--graph", NETWORKS / "path.txt", "--modules"]
        + [NETWORKS / "membership.tsv", "--m", "1", "2", "1", "--repetitions", "2"]
        + ["--seed", "1", "--directory", tmp_path],
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[:2] == [
        f"{NETWORKS / 'path.txt'}: 4 nodes, 3 links, 2 modules "
        f"(file {NETWORKS / 'membership.tsv'})",
        "modules for --hidden: 1 = group a (2 nodes), 2 = group b (2 nodes)",
    ]
    sizes = (tmp_path / "output_gen" / "net_prop.txt").read_text().split()
    assert sizes == ["2", "2"]


def test_a_graph_file_given_as_a_runs_prefix_is_pointed_to_read_graph():
    with pytest.raises(ValueError, match=r"path.txt is a file, not a prefix dir/NAME .*read_graph"):
        orvkit.RunConfig(network=NETWORKS / "path.txt")


GRAPH_TABLE = """\
[networks.path]
graph = "path.txt"
modules = "membership.tsv"
[networks.detected]
graph = "names_with_blanks.tsv"
modules = "louvain"
seed = 3
[grid]
m = [1]
"""


def test_a_sweep_files_graph_table_reads_the_graph_beside_it(tmp_path):
    nx()
    for name in ("path.txt", "membership.tsv", "names_with_blanks.tsv"):
        (tmp_path / name).write_bytes((NETWORKS / name).read_bytes())
    (tmp_path / "sweep.toml").write_text(GRAPH_TABLE)
    path, detected = [config.network for config in load_sweep(tmp_path / "sweep.toml").configs]
    assert path.module_labels.tolist() == ["group a", "group b"]
    assert path.modules_from == f"file {tmp_path / 'membership.tsv'}"
    assert detected.modules_from == "louvain, resolution 1.0, seed 3"


SWEEP_TABLE_MISTAKES = {
    "misspelled key": ('graph = "path.txt"\nmodule = "louvain"\n', "did you mean 'modules'?"),
    "two ways": ('graph = "path.txt"\nprefix = "p"\n', "gives a network one way"),
    "bad option": (
        'graph = "path.txt"\nmodules = "louvain"\nresolution = "high"\n',
        "[networks.g]: resolution must be a positive number, not 'high'",
    ),
}


@pytest.mark.parametrize("table, message", SWEEP_TABLE_MISTAKES.values(), ids=SWEEP_TABLE_MISTAKES)
def test_sweep_graph_table_mistakes(tmp_path, table, message):
    (tmp_path / "path.txt").write_bytes((NETWORKS / "path.txt").read_bytes())
    (tmp_path / "sweep.toml").write_text("[networks.g]\n" + table)
    with pytest.raises(ValueError) as raised:
        load_sweep(tmp_path / "sweep.toml")
    assert message in str(raised.value)


# ---------------------------------------------------------------------------------------------
# The example on real networks


def test_the_real_networks_example_draws_and_summarises(tmp_path):
    nx()
    pytest.importorskip("matplotlib")
    done = subprocess.run(
        [sys.executable, EXAMPLE_SCRIPT, tmp_path], capture_output=True, text=True, timeout=300
    )
    assert done.returncode == 0, done.stderr
    pictures = sorted(path.name for path in tmp_path.glob("*.png"))
    assert pictures == [
        "karate_sample.png",
        "karate_statistics.png",
        "lesmis_sample.png",
        "lesmis_statistics.png",
    ]
    assert all((tmp_path / name).stat().st_size > 10_000 for name in pictures)
    report = done.stdout
    assert "attribute 'club'" in report
    assert "louvain, resolution 1.0, seed 1" in report
    assert "Valjean" in report


@pytest.mark.parametrize("method", ["leiden", "louvain"])
def test_a_networkx_graphs_modules_are_detected_repeatably_by_seed(method):
    if method == "leiden":
        pytest.importorskip("leidenalg")
    graph = nx().les_miserables_graph()
    first = orvkit.from_networkx(graph, modules=method, seed=3)
    again = orvkit.from_networkx(graph, modules=method, seed=3)
    np.testing.assert_array_equal(first.node_labels, again.node_labels)
    np.testing.assert_array_equal(first.module_sizes, again.module_sizes)
    assert (first.modules_from, first.seed) == (f"{method}, resolution 1.0, seed 3", 3)
    loaded = orvkit.Graph.from_networkx(graph, method, seed=3, resolution=1.0)
    np.testing.assert_array_equal(loaded.network.node_labels, first.node_labels)


def test_a_networkx_graph_takes_every_module_source_a_graph_file_takes(tmp_path):
    graph = nx().karate_club_graph()
    clubs = [graph.nodes[node]["club"] for node in graph]
    by_attribute = orvkit.from_networkx(graph, "attribute:club")
    assert by_attribute.modules_from == "attribute 'club'"
    membership = tmp_path / "clubs.tsv"
    membership.write_text("".join(f"{node}\t{club}\n" for node, club in zip(graph, clubs)))
    for modules in (Path(membership), np.array(clubs), dict(zip(graph, clubs)), "club"):
        network = orvkit.from_networkx(graph, modules)
        np.testing.assert_array_equal(network.node_labels, by_attribute.node_labels)
        np.testing.assert_array_equal(network.module_labels, by_attribute.module_labels)
    with pytest.raises(ValueError, match="seed and resolution go with modules='leiden'"):
        orvkit.from_networkx(graph, "club", seed=1)
