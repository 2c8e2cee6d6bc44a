"""Malformed link and module-size files through whole runs: each either reads as the reading
rules say or ends the process with a message that names its cause."""

import pathlib

import numpy as np
import pytest

import Orvelle
from support import run_child
from test_graph_search import component_counts


def write_input(directory, links, sizes):
    (directory / "output_gen").mkdir()
    (directory / "output_sampled").mkdir()
    (directory / "output_gen" / "toy_net.txt").write_bytes(links)
    (directory / "output_gen" / "toy_prop.txt").write_bytes(sizes)
    (directory / "output_sampled" / "log_sampled.txt").write_text("")


ARGUMENTS = ("toy", "r", [0, 0], [1, 2, 1, 2], 0.5, 0, [0] * 10)


# links, sizes, n, imods: what the state holds after the run
READ_CASES = [
    ("plus then minus ends the link pass", b"1 2\n2 3\n+-4 5\n6 7\n", b"3\n", 3, 1),
    ("plus then minus ends the size pass", b"1 2\n3 4\n", b"2\n2\n+-1\n5\n", 4, 2),
    ("two minus signs end the link pass", b"1 2\n--4 5\n6 7\n", b"2\n", 2, 1),
    ("plus signs are read", b"+1 +3\n", b"+3\n", 3, 1),
    ("a 20-digit number ends the link pass", b"1 2\n99999999999999999999 3\n4 5\n", b"2\n", 2, 1),
    ("2147483648 ends the size pass", b"1 2\n", b"2\n2147483648\n5\n", 2, 1),
    ("binary bytes end the link pass", b"1 2\n\xff\xfe\x00\x01 3\n4 5\n", b"2\n", 2, 1),
    ("a zero byte inside a value ends the link pass", b"1 2\n3\x004 5\n", b"2\n", 2, 1),
    ("no final line break", b"1 2\n2 3", b"1\n2", 3, 2),
    ("CRLF line ends", b"1 2\r\n2 3\r\n\r\n", b"1\r\n2\r\n", 3, 2),
    ("separator-only lines are blank", b",\t,\n1 2\n , \n2 3\n", b",\n3\n", 3, 1),
    ("a self-link alone", b"1 1\n", b"1\n", 1, 1),
    ("modules of size 0", b"1 2\n", b"0\n2\n0\n", 2, 3),
]


@pytest.mark.parametrize(
    "links, sizes, n, imods",
    [case[1:] for case in READ_CASES],
    ids=[case[0] for case in READ_CASES],
)
def test_unusual_files_read_by_the_rules(tmp_path, monkeypatch, capsys, links, sizes, n, imods):
    monkeypatch.chdir(tmp_path)
    write_input(tmp_path, links, sizes)
    assert Orvelle.subsampling(*ARGUMENTS) is None
    assert f"network size = {n}\n" in capsys.readouterr().out
    assert (Orvelle.globalvar.n, Orvelle.globalvar.imods) == (n, imods)


NET = "./output_gen/toy_net.txt"
PROP = "./output_gen/toy_prop.txt"
STOPPED = "reading stopped there and the"

# links, sizes, the warning on the standard error stream (None: no warning)
WARNING_CASES = [
    (
        "a word between links",
        b"1 2\n2 3\n\noops\n3 4\n\n4 5\n",
        b"3\n",
        f'link file {NET}, line 4: "oops" does not give two integers; {STOPPED} 2 lines after '
        "it were not read",
    ),
    (
        "a float",
        b"1 2\n1.5 2\n3 4\n",
        b"2\n",
        f'link file {NET}, line 2: "1.5 2" does not give two integers; {STOPPED} 1 line after '
        "it was not read",
    ),
    (
        "a node number beyond 32 bits, last",
        b"1 2\n4294967296 1\n",
        b"2\n",
        f'link file {NET}, line 2: "4294967296 1" does not give two integers; reading stopped '
        "there, at the last line",
    ),
    (
        "a long line of bytes",
        b"1 2\n" + b"\x01" + b"x" * 60 + b"\n",
        b"2\n",
        f'link file {NET}, line 2: "?{"x" * 39}..." does not give two integers; reading stopped '
        "there, at the last line",
    ),
    (
        "a word among the module sizes",
        b"1 2\n3 4\n",
        b"2\n2\nabc\n5\n",
        f'module-size file {PROP}, line 3: "abc" does not give an integer; {STOPPED} 1 line '
        "after it was not read",
    ),
    ("well-formed files", b"1 2\n\n3 4\n", b"2\n2\n\n", None),
]


@pytest.mark.parametrize(
    "links, sizes, warning",
    [case[1:] for case in WARNING_CASES],
    ids=[case[0] for case in WARNING_CASES],
)
def test_reading_that_stops_early_says_where(tmp_path, monkeypatch, capsys, links, sizes, warning):
    monkeypatch.chdir(tmp_path)
    write_input(tmp_path, links, sizes)
    Orvelle.subsampling(*ARGUMENTS)
    expected = "" if warning is None else f"Orvelle: warning: {warning}\n"
    assert capsys.readouterr().err == expected


# links, sizes, the message on the standard error stream
FATAL_CASES = [
    ("empty link file", b"", b"2\n", f"link file {NET} holds no link"),
    ("blank lines only", b"\n \t\r\n,\n", b"2\n", f"link file {NET} holds no link"),
    (
        "binary first line",
        b"\x00\xff 1 2\n1 2\n",
        b"2\n",
        f'link file {NET} holds no link: its line 1 ("?? 1 2") does not give two integers',
    ),
    (
        "minus zero node",
        b"1 2\n-0 1\n",
        b"2\n",
        f"node number below 1 in link file {NET} at line 2",
    ),
    ("empty module-size file", b"1 2\n", b"", f"module sizes in {PROP} cover 0 of the 2 nodes"),
    (
        "module sizes beyond a link file cut short",
        b"1 2\n2 3\noops\n3 4\n4 5\n",
        b"5\n",
        f"module sizes in {PROP} add up to 5, more than the 3 nodes of the network (the link file "
        f"{NET} was cut short at its line 3, which does not give two integers)",
    ),
    (
        "a largest node beyond the memory",
        b"1 2147483647\n",
        b"2147483647\n",
        f"out of memory: link file {NET} names node 2147483647",
    ),
]


@pytest.mark.parametrize(
    "links, sizes, message",
    [case[1:] for case in FATAL_CASES],
    ids=[case[0] for case in FATAL_CASES],
)
def test_bad_files_end_the_process_naming_their_cause(tmp_path, links, sizes, message):
    write_input(tmp_path, links, sizes)
    result = run_child(f"Orvelle.subsampling(*{ARGUMENTS!r})", tmp_path)
    assert result.returncode == 1
    last_line = result.stderr.splitlines()[-1]
    assert last_line.startswith("Orvelle: fatal error: ") and message in last_line


@pytest.mark.parametrize("name", ["toy_net.txt", "toy_prop.txt"])
def test_a_directory_in_place_of_an_input_file_is_fatal(tmp_path, name):
    write_input(tmp_path, b"1 2\n", b"2\n")
    path = tmp_path / "output_gen" / name
    path.unlink()
    path.mkdir()
    result = run_child(f"Orvelle.subsampling(*{ARGUMENTS!r})", tmp_path)
    assert result.returncode == 1
    assert result.stderr == f"Orvelle: fatal error: cannot read input file ./output_gen/{name}\n"


def sanitized():
    return "asan" in pathlib.Path("/proc/self/maps").read_text()


@pytest.mark.skipif(
    sanitized(), reason="the address sanitizer cannot run under an address-space limit"
)
def test_memory_running_out_while_the_network_is_built_is_fatal(tmp_path):
    # 100 million nodes fit the machine but not an address space of 1.5 GiB.
    write_input(tmp_path, b"1 100000000\n", b"100000000\n")
    result = run_child(
        f"""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (1536 << 20, 1536 << 20))
        Orvelle.subsampling(*{ARGUMENTS!r})
        """,
        tmp_path,
    )
    assert result.returncode == 1
    assert result.stderr.startswith("Orvelle: fatal error: out of memory")
    assert "MemoryError" not in result.stderr


class LinkText:
    """A link file of several pieces, made line by line, with the links that the reading rules
    read from it and where they stop it (its line and the non-blank lines after it)."""

    # the last two pad values to 7, 8 and 10 digits: the reader takes short values eight bytes
    # at a time and longer ones byte by byte
    SPELLINGS = (
        b"%d %d\n",
        b"\t%d , %d\r\n",
        b"%d %d 0.25 x\n",
        b"+%d 000%d\n",
        b"%d,%d,\n",
        b"%07d\t%08d\n",
        b"%010d %d\r\n",
    )

    def __init__(self, seed):
        self.rng = np.random.default_rng(seed)
        self.parts, self.links, self.lines, self.stop = [], [], 0, None

    def add(self, line, link=None):
        self.parts.append(line)
        self.lines += line.count(b"\n")
        if self.stop is not None:
            self.stop[1] += 1 if line.strip(b" \t,\r\n") else 0
        elif link is not None:
            self.links.append(link)
        return self

    def random_links(self, count, spellings=1):
        ends = self.rng.integers(1, 40_001, size=(count, 2)).tolist()
        for (i, j), k in zip(ends, self.rng.integers(0, spellings + 2, size=count).tolist()):
            if k < spellings:
                self.add(self.SPELLINGS[k] % (i, j), (i, j))
            else:
                self.add([b"\n", b" ,\t\n"][k % 2])
        return self

    def stopping(self, line):
        self.add(line)
        self.stop = [self.lines, 0]
        return self

    def text(self):
        return b"".join(self.parts)


def summary_of(links):
    """network size, average degree (a 32-bit float), clusters and largest cluster."""
    ends = np.array(links, dtype=np.int64)
    n = int(ends.max())
    low, high = ends.min(axis=1), ends.max(axis=1)
    distinct = np.unique(low * 2**32 + high)
    degree_sum = 2 * len(distinct) - np.count_nonzero(distinct // 2**32 == distinct % 2**32)
    largest, count = component_counts(n, ends[:, 0], ends[:, 1])
    return n, np.float32(degree_sum) / np.float32(n), count, largest


PIECES_CASES = {
    "plain lines": lambda: LinkText(1).random_links(220_000),
    "every spelling, blank lines": lambda: LinkText(2).random_links(200_000, spellings=5),
    "a line longer than a piece": lambda: (
        LinkText(3).random_links(90_000).add(b"7 9" + b" " * 2_500_000 + b"\n", (7, 9))
    ).random_links(90_000),
    "a stop in a later piece": lambda: (
        LinkText(4).random_links(160_000).stopping(b"3 x\n").random_links(60_000, spellings=5)
    ),
    "no final line break": lambda: LinkText(5).random_links(200_000).add(b"8 4", (8, 4)),
    "values padded with zeros": lambda: LinkText(7).random_links(200_000, spellings=7),
}


@pytest.mark.parametrize("weighted", [0, 1], ids=["links", "weighted links"])
@pytest.mark.parametrize("case", list(PIECES_CASES))
def test_a_link_file_of_many_pieces_reads_by_the_rules(
    tmp_path, monkeypatch, capsys, case, weighted
):
    made = PIECES_CASES[case]()
    n, average, clusters, largest = summary_of(made.links)
    monkeypatch.chdir(tmp_path)
    write_input(tmp_path, made.text(), b"%d\n" % n)
    Orvelle.subsampling("toy", "r", [0, weighted], [2, 1, 1, 1], 0.5, 0, [0] * 10)
    screen = capsys.readouterr()
    summary = dict(line.split(" = ") for line in screen.out.splitlines() if " = " in line)
    assert int(summary["network size"]) == n
    assert np.float32(summary["average degree"]) == average
    assert int(summary["total number of clusters"]) == clusters
    assert int(summary["size of largest cluster"]) == largest
    if made.stop is None:
        assert screen.err == ""
    else:
        line, rest = made.stop
        assert f"link file {NET}, line {line}: " in screen.err
        assert f"the {rest} lines after it were not read" in screen.err


def test_a_node_below_1_in_a_later_piece_names_its_line(tmp_path):
    text = LinkText(6).random_links(200_000).add(b"5 0\n").random_links(100_000).text()
    write_input(tmp_path, text, b"40000\n")
    result = run_child(f"Orvelle.subsampling(*{ARGUMENTS!r})", tmp_path)
    assert result.returncode == 1
    assert result.stderr.splitlines()[-1] == (
        f"Orvelle: fatal error: node number below 1 in link file {NET} at line 200001"
    )
