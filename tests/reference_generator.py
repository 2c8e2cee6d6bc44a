"""The module's uniform generator, written out in Python: xoshiro128** with its state mixed
from the seed vector by splitmix64, and the seed vector built from a clock count."""

import numpy as np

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
