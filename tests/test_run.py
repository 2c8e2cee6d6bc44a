"""Whole runs of subsampling: outputs against a literal reference, golden files, refusals,
fatal paths, and runs after runs."""

import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

import Orvelle
from reference_run import ReferenceRun

HERE = Path(__file__).parent
GOLDEN = HERE / "golden" / "run"


def modular_links(sizes, p_in, p_out, seed):
    rng = np.random.default_rng(seed)
    module_of = np.repeat(np.arange(len(sizes)), sizes)
    n = len(module_of)
    lines = []
    for i in range(n):
        for j in range(i + 1, n):
            if rng.random() < (p_in if module_of[i] == module_of[j] else p_out):
                lines.append(f"{i + 1} {j + 1}")
    return lines


def write_network(directory, name, link_lines, sizes, log=""):
    (directory / "output_gen").mkdir(exist_ok=True)
    (directory / "output_sampled").mkdir(exist_ok=True)
    (directory / "output_gen" / f"{name}_net.txt").write_text("".join(l + "\n" for l in link_lines))
    (directory / "output_gen" / f"{name}_prop.txt").write_text("".join(f"{s}\n" for s in sizes))
    (directory / "output_sampled" / "log_sampled.txt").write_text(log)


def small_network(directory):
    lines = modular_links([12, 10, 8, 10], 0.3, 0.03, seed=11)
    # a repeated link, a link named in the other order, a self-link and a third column
    lines[3:3] = [lines[0], " ".join(reversed(lines[1].split())), "7 7", "1 40 0.25"]
    write_network(directory, "toy", lines, [12, 10, 8, 10])


def run_pinned(seam, *arguments, clock=1000):
    seam.pin_clock(clock)
    try:
        return Orvelle.subsampling(*arguments)
    finally:
        seam.pin_clock(None)


def outputs(directory, names):
    return {name: (directory / name).read_text() for name in names}


RUN_CASES = [
    ("uniform", [0, 0], [1, 13, 4, 5], 0.5, 1, [2]),
    ("exponential-weighted", [3, 1], [2, 12, 5, 4], 2.5, 2, [3, 1]),
    ("degree", [4, 0], [3, 9, 3, 3], 1.0, 0, []),
    ("module-weighted", [5, 1], [1, 11, 5, 6], 0.7, 1, [4]),
    ("negative criterion", [-2, 0], [5, 5, 1, 1], 3.0, 1, [1]),
    ("no repetitions", [0, 0], [2, 6, 2, 0], 0.5, 0, []),
    ("no m", [0, 1], [40, 30, 10, 5], 0.5, 0, []),
    ("one repetition", [3, 0], [4, 40, 12, 1], 1.5, 1, [2]),
    ("twice listed hidden module", [0, 0], [6, 6, 1, 3], 0.9, 3, [2, 2, 9]),
]


@pytest.mark.parametrize("out, crit, key_nodes, anfn, numb_hidden, hidden", RUN_CASES)
def test_run_matches_the_literal_reference(
    seam, tmp_path, monkeypatch, capsys, out, crit, key_nodes, anfn, numb_hidden, hidden
):
    monkeypatch.chdir(tmp_path)
    small_network(tmp_path)
    hidden_modules = hidden + [0] * (10 - len(hidden))
    assert run_pinned(seam, "toy", out, crit, key_nodes, anfn, numb_hidden, hidden_modules) is None
    screen = capsys.readouterr().out
    reference = ReferenceRun(
        tmp_path, "toy", out, crit, key_nodes, anfn, numb_hidden, hidden_modules, clock=1000
    )
    with np.errstate(invalid="ignore", divide="ignore"):
        expected_screen, expected_files = reference.perform()
    assert screen.splitlines() == expected_screen
    assert outputs(tmp_path, expected_files) == expected_files


@pytest.mark.parametrize("seed", range(12))
def test_random_runs_match_the_literal_reference(seam, tmp_path, monkeypatch, capsys, seed):
    rng = np.random.default_rng(500 + seed)
    sizes = [int(s) for s in rng.integers(1, 14, size=rng.integers(1, 6))]
    lines = modular_links(sizes, float(rng.uniform(0.1, 0.6)), float(rng.uniform(0, 0.1)), seed)
    lines.append(f"{sum(sizes)} {sum(sizes)}")
    monkeypatch.chdir(tmp_path)
    write_network(tmp_path, "net", lines, sizes)
    crit = [int(rng.choice([0, 3, 4, 5])), int(rng.integers(0, 2))]
    first = int(rng.integers(1, 8))
    key_nodes = [first, first + int(rng.integers(0, 20)), int(rng.integers(1, 6)), int(rng.integers(1, 6))]
    anfn = float(rng.choice([0.3, 0.5, 1.0, 1.7, 4.0]))
    hidden = [int(h) for h in rng.integers(1, len(sizes) + 1, size=rng.integers(0, len(sizes)))]
    hidden_modules = hidden + [0] * (10 - len(hidden))
    run_pinned(seam, "net", "r", crit, key_nodes, anfn, len(hidden), hidden_modules, clock=seed)
    screen = capsys.readouterr().out
    reference = ReferenceRun(tmp_path, "net", "r", crit, key_nodes, anfn, len(hidden),
                             hidden_modules, clock=seed)
    expected_screen, expected_files = reference.perform()
    assert screen.splitlines() == expected_screen
    assert outputs(tmp_path, expected_files) == expected_files
