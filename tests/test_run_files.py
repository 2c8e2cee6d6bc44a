"""Run files that lose nothing: one run log shared by many processes, a log on a full file
system, and runs killed at any moment."""

import collections
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from support import run_child_with_file_size_limit, start_child
from test_run import run_pinned, small_network

LOG = "output_sampled/log_sampled.txt"
TEMPORARY = ".tmp"
DEGREE_FILES = ["degree-correlation-key.dat", "degree-correlation-added.dat"]


def log_line(out_name):
    """The run-log line of a run of `toy` under `out_name` with crit (0, 0), anfn 0.5, one
    repetition per m and no hidden module."""
    fields = ["toy".ljust(15), out_name.ljust(15), "   0", "   0", "  0.50", "      1", "  0"]
    return "".join(f + " " * b for f, b in zip(fields, [2, 2, 8, 10, 8, 8, 0]))


APPENDING_RUNS = """
import sys
sys.stdout = open("/dev/null", "w")
for _ in range(int(sys.argv[2])):
    Orvelle.subsampling("toy", sys.argv[1], [0, 0], [1, 3, 1, 1], 0.5, 0, [0] * 10)
"""


def test_processes_appending_to_one_log_leave_every_line_whole(tmp_path):
    small_network(tmp_path)
    writers, runs = 8, 25
    children = [
        start_child(APPENDING_RUNS, tmp_path, f"w{k}", runs, stderr=subprocess.PIPE)
        for k in range(writers)
    ]
    for child in children:
        assert child.wait() == 0, child.stderr.read()
        child.stderr.close()
    lines = (tmp_path / LOG).read_text().split("\n")
    assert lines.pop() == ""
    assert collections.Counter(lines) == {log_line(f"w{k}"): runs for k in range(writers)}


@pytest.mark.parametrize("room", [0, 40], ids=["no room", "room for part of the line"])
def test_a_log_on_a_full_file_system_stays_as_it_was(tmp_path, room):
    small_network(tmp_path)
    log = tmp_path / LOG
    log.write_text((log_line("earlier") + "\n") * 400)
    before = log.read_bytes()
    result = run_child_with_file_size_limit(
        'Orvelle.subsampling("toy", "full", [0, 0], [1, 3, 1, 1], 0.5, 0, [0] * 10)',
        tmp_path,
        len(before) + room,
    )
    assert result.returncode == 1
    assert result.stderr.splitlines()[-1] == (
        "Orvelle: fatal error: cannot append to ./output_sampled/log_sampled.txt: File too large"
    )
    assert log.read_bytes() == before
    assert not list((tmp_path / "output_sampled").glob(f"*{TEMPORARY}"))


def test_a_replaced_file_that_cannot_be_written_stays_whole(tmp_path, monkeypatch, seam):
    monkeypatch.chdir(tmp_path)
    small_network(tmp_path)
    arguments = ("toy", "r", [0, 0], [1, 3, 1, 1], 0.5, 0, [0] * 10)
    run_pinned(seam, *arguments)
    links = tmp_path / "output_sampled" / "toy_r_links.txt"
    before = links.read_bytes()
    result = run_child_with_file_size_limit(
        f"Orvelle.subsampling(*{arguments!r})", tmp_path, len(before) - 20
    )
    assert result.returncode == 1
    assert result.stderr.splitlines()[-1] == (
        "Orvelle: fatal error: cannot write ./output_sampled/toy_r_links.txt: File too large"
    )
    assert links.read_bytes() == before
    assert not list((tmp_path / "output_sampled").glob(f"*{TEMPORARY}"))


def test_degree_rows_that_cannot_be_written_leave_the_old_file_whole(tmp_path):
    small_network(tmp_path)
    old = {name: f"old rows of {name}\n" for name in DEGREE_FILES}
    for name, text in old.items():
        (tmp_path / name).write_text(text)
    # 300 repetitions give each degree file 15 to 22 KB, every other file stays below 4 KB
    result = run_child_with_file_size_limit(
        'Orvelle.subsampling("toy", "r", [0, 0], [1, 3, 1, 300], 0.5, 0, [0] * 10)', tmp_path, 4096
    )
    assert result.returncode == 1
    failed = result.stderr.splitlines()[-1]
    name = next(name for name in DEGREE_FILES if f"cannot write {name}:" in failed)
    assert failed == f"Orvelle: fatal error: cannot write {name}: File too large"
    assert (tmp_path / name).read_text() == old[name]
    assert not list(tmp_path.glob(f".*{TEMPORARY}"))


# A run long enough to be killed at many moments, much of its time spent writing the sub-network
# files (every m writes some 3 MB of link colours).
KILLED_NODES, KILLED_LINKS = 30_000, 200_000
KILLED_ARGUMENTS = ("big", "k", [4, 0], [20, 400, 20, 1], 0.5, 1, [2] + [0] * 9)
KILLED_CLOCK = 41
SUB_NETWORK_FILES = ["big_k_sampled.txt", "big_k_nodes.txt", "big_k_links.txt"]
KILLS = 24

KILLED_RUN = f"""
import os, sys
from seam import Seam
Seam().pin_clock({KILLED_CLOCK})
sys.stdout = open(os.devnull, "w")
os.write(1, b"r")
Orvelle.subsampling(*{KILLED_ARGUMENTS!r})
"""


def write_big_network(directory):
    rng = np.random.default_rng(8)
    links = rng.integers(1, KILLED_NODES + 1, size=(KILLED_LINKS, 2))
    links[-1] = (KILLED_NODES, KILLED_NODES)
    (directory / "output_gen").mkdir(exist_ok=True)
    (directory / "output_sampled").mkdir(exist_ok=True)
    text = "\n".join(f"{i} {j}" for i, j in links.tolist()) + "\n"
    (directory / "output_gen" / "big_net.txt").write_text(text)
    (directory / "output_gen" / "big_prop.txt").write_text(f"{KILLED_NODES // 2}\n" * 2)
    (directory / LOG).write_text("")


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


class SubNetworkVersions:
    """A sys.stdout that, at every screen record of a run, notes the digests of the three
    sub-network files: between records they are whole, so this collects every version."""

    def __init__(self, directory):
        self.directory = directory / "output_sampled"
        self.seen = set()

    def write(self, text):
        paths = [self.directory / name for name in SUB_NETWORK_FILES]
        if all(path.exists() for path in paths):
            self.seen.add(tuple(digest(path) for path in paths))
        return len(text)

    def flush(self):
        pass


@pytest.fixture(scope="module")
def finished_run(tmp_path_factory):
    """The killed run carried to its end: its directory, the versions of its sub-network files
    and the seconds a child takes from its start signal to its end."""
    directory = tmp_path_factory.mktemp("finished")
    write_big_network(directory)
    from seam import Seam

    versions = SubNetworkVersions(directory)
    before, stdout = os.getcwd(), sys.stdout
    os.chdir(directory)
    sys.stdout = versions
    try:
        run_pinned(Seam(), *KILLED_ARGUMENTS, clock=KILLED_CLOCK)
    finally:
        sys.stdout = stdout
        os.chdir(before)
    versions.write("")
    return directory, versions.seen


def start_killed_run(directory):
    """Starts the run in a child; returns it once it is about to call the module."""
    child = start_child(KILLED_RUN, directory, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    assert child.stdout.read(1) == b"r"
    return child


def check_whole_after_kill(directory, finished, versions):
    """Every file is the old whole one or a new one that holds only whole records."""
    out = directory / "output_sampled"
    table = (out / "big_k.txt").read_text()
    complete = (finished / "output_sampled" / "big_k.txt").read_text()
    header = "".join(complete.splitlines(keepends=True)[:3])
    rows = complete[len(header) :].splitlines(keepends=True)
    assert table.startswith(header)
    assert table[len(header) :] in ["".join(rows[:k]) for k in range(len(rows) + 1)]
    # the degree rows replace the old ones only at the end: a killed run leaves the old files,
    # where rows written in place could end in a record cut at a page of the file
    for name in DEGREE_FILES:
        assert digest(directory / name) == digest(finished / name), name
    for k, name in enumerate(SUB_NETWORK_FILES):
        assert digest(out / name) in {version[k] for version in versions}, name
    assert digest(out / "degree.txt") == digest(finished / "output_sampled" / "degree.txt")
    assert set((out / "log_sampled.txt").read_text().splitlines(keepends=True)) <= {
        (finished / LOG).read_text()
    }


def test_a_run_killed_at_any_moment_leaves_whole_files(finished_run, tmp_path):
    finished, versions = finished_run
    shutil.copytree(finished, tmp_path, dirs_exist_ok=True)
    (tmp_path / LOG).write_text("")
    started = time.perf_counter()
    start_killed_run(tmp_path).wait()
    seconds = time.perf_counter() - started
    rng = np.random.default_rng(5)
    moments = (np.arange(KILLS) + rng.random(KILLS)) / KILLS * seconds
    during_sub_network_files = 0
    for moment in moments:
        child = start_killed_run(tmp_path)
        time.sleep(moment)
        child.send_signal(signal.SIGKILL)
        child.wait()
        check_whole_after_kill(tmp_path, finished, versions)
        left = list((tmp_path / "output_sampled").glob(f"*{TEMPORARY}"))
        during_sub_network_files += any(path.name.startswith(".big_k_") for path in left)
        for path in left:
            path.unlink()
    assert during_sub_network_files >= 1
    start_killed_run(tmp_path).wait()
    for name in SUB_NETWORK_FILES + ["big_k.txt", "degree.txt"]:
        assert digest(tmp_path / "output_sampled" / name) == digest(
            finished / "output_sampled" / name
        )
    assert not list((tmp_path / "output_sampled").glob(f"*{TEMPORARY}"))
