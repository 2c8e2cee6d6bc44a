"""Malformed link and module-size files through whole runs: each either reads as the reading
rules say or ends the process with a message that names its cause."""

import pathlib

import pytest

import Orvelle
from support import run_child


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
