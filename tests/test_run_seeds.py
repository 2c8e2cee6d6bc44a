"""Runs repeated by seed, and the per-repetition records a run keeps in full precision."""

import json

import numpy as np
import pytest

import orvkit
from reference_run import table_row
from support import EXAMPLE

SMALL_RUN = dict(m=(10, 30, 10), repetitions=4, anfn=0.5, hidden=(3,), criterion="exponential")


def test_the_same_seed_gives_the_same_files_byte_for_byte(tmp_path):
    first = orvkit.run(network=EXAMPLE, **SMALL_RUN, seed=12345, directory=tmp_path / "a")
    again = orvkit.run(
        network=EXAMPLE, **SMALL_RUN, seed=12345, directory=tmp_path / "b", isolate=False
    )
    assert set(first.paths) == set(again.paths)
    for name, path in first.paths.items():
        assert path.read_bytes() == again.paths[name].read_bytes(), name
    np.testing.assert_array_equal(first.repetitions, again.repetitions)
    other = orvkit.run(network=EXAMPLE, **SMALL_RUN, seed=12346, directory=tmp_path / "c")
    assert other.paths["statistics"].read_bytes() != first.paths["statistics"].read_bytes()


@pytest.mark.parametrize("seed", [None, 0, 2**32 - 1])
def test_the_seed_a_run_used_is_recorded(tmp_path, seed):
    result = orvkit.run(network=EXAMPLE, **SMALL_RUN, seed=seed, directory=tmp_path)
    assert isinstance(result.config.seed, int) and 0 <= result.config.seed < 2**32
    if seed is not None:
        assert result.config.seed == seed
    described = json.loads((tmp_path / "orvkit-run.json").read_text())
    assert described["seed"] == result.config.seed
    repeated = orvkit.run(
        network=EXAMPLE, **SMALL_RUN, seed=described["seed"], directory=tmp_path / "again"
    )
    np.testing.assert_array_equal(repeated.repetitions, result.repetitions)


@pytest.mark.parametrize("seed", [-1, 2**32, 1.5, True])
def test_a_seed_outside_the_clock_counts_is_refused(seed):
    with pytest.raises(ValueError, match="seed must be None or an integer of 0..2\\^32-1"):
        orvkit.RunConfig(network=EXAMPLE, seed=seed)


def rows_of(records, repetitions):
    """The table rows that the records of each m summarise, as the run computes them."""
    rows = []
    for m in dict.fromkeys(records["m"].tolist()):
        of_m = records[records["m"] == m]
        measures = list(zip(of_m["size"], of_m["largest"], of_m["components"], of_m["hidden"]))
        rows.append(table_row(m, measures, repetitions))
    return rows


def test_the_records_are_those_the_table_rows_summarise(tmp_path):
    result = orvkit.run(network=EXAMPLE, **SMALL_RUN, seed=77, directory=tmp_path)
    records = result.repetitions
    assert records["m"].tolist() == [10] * 4 + [20] * 4 + [30] * 4
    assert records["repetition"].tolist() == [1, 2, 3, 4] * 3
    table = result.paths["statistics"].read_text().splitlines()[3:]
    assert rows_of(records, 4) == table
    np.testing.assert_array_equal(result.outputs().repetitions, records)


def test_a_row_that_overflows_the_table_loses_nothing(tmp_path):
    network = orvkit.planted_partition([2000] * 2, p_in=0.004, p_out=0.0002, seed=3)
    result = orvkit.run(
        network=network, m=(2000, 2000, 1), repetitions=3, anfn=3.0, seed=5, directory=tmp_path
    )
    row = result.paths["statistics"].read_text().splitlines()[3]
    assert row[11:17] == "******"
    assert np.isnan(result.statistics["size"][0])
    summary = result.summary()
    assert summary["size"][0] == result.repetitions["size"].mean() > 999.99
    assert rows_of(result.repetitions, 3) == [row]
