"""The uniform generator and its seeding from the clock count."""

import numpy as np
import pytest

import Orvelle

MASK32 = 0xFFFFFFFF
MASK64 = 0xFFFFFFFFFFFFFFFF


def splitmix64(state):
    state = (state + 0x9E3779B97F4A7C15) & MASK64
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
    return state, z ^ (z >> 31)


def rotl(x, k):
    return ((x << k) | (x >> (32 - k))) & MASK32


class ReferenceGenerator:
    """xoshiro128** with its state mixed from the seed vector by splitmix64."""

    def __init__(self, seed_vector):
        mix = 0
        for word in seed_vector:
            state, z = splitmix64(mix)
            mix = z ^ (word & MASK32)
        self.s = []
        for _ in range(2):
            mix, z = splitmix64(mix)
            self.s += [z & MASK32, z >> 32]

    def next(self):
        s = self.s
        result = (rotl((s[1] * 5) & MASK32, 7) * 9) & MASK32
        t = (s[1] << 9) & MASK32
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 11)
        return result

    def uniform(self):
        bits = 0
        while bits == 0:
            bits = self.next() >> 8
        return np.float32(bits) * np.float32(2.0**-24)


def seed_vector(clock, k):
    return [((clock + 37 * i) + 2**31) % 2**32 - 2**31 for i in range(k)]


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
