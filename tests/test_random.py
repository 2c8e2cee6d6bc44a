"""The uniform generator and its seeding from the clock count."""

import numpy as np
import pytest

import Orvelle
from reference_generator import ReferenceGenerator, seed_vector


def test_seed_vector_rule():
    assert seed_vector(1000, 4) == [1000, 1037, 1074, 1111]
    assert seed_vector(2**31 - 1, 2) == [2**31 - 1, -(2**31) + 36]


def draws(seam, clock, count):
    seam.pin_clock(clock)
    try:
        Orvelle.init_random_seed()
        return [seam.uniform() for _ in range(count)]
    finally:
        seam.pin_clock(None)


@pytest.mark.parametrize("clock", [0, 1000, -5, 2**31 - 1])
def test_stream_under_a_fixed_clock_count_is_the_reference_stream(seam, clock):
    reference = ReferenceGenerator(seed_vector(clock, seam.seed_length()))
    assert draws(seam, clock, 50) == [float(reference.uniform()) for _ in range(50)]


def test_same_clock_count_same_stream_and_neighbouring_counts_unrelated(seam):
    first = np.array(draws(seam, 4242, 2000))
    assert np.array_equal(first, draws(seam, 4242, 2000))
    second = np.array(draws(seam, 4243, 2000))
    assert abs(np.corrcoef(first, second)[0, 1]) < 0.1
    assert np.mean(first == second) < 0.01


def test_draws_lie_strictly_inside_the_unit_interval_on_a_24_bit_grid(seam):
    values = np.array(draws(seam, 77, 200_000), dtype=np.float64)
    assert values.min() > 0.0 and values.max() < 1.0
    scaled = values * 2**24
    assert np.array_equal(scaled, np.round(scaled))
    assert abs(values.mean() - 0.5) < 0.005
    assert np.all(np.isfinite(np.log(np.float32(1.0) / values.astype(np.float32))))


def test_unpinned_seeding_reads_the_clock(seam):
    Orvelle.init_random_seed()
    first = [seam.uniform() for _ in range(8)]
    Orvelle.init_random_seed()
    assert [seam.uniform() for _ in range(8)] != first
