// The process-wide uniform generator and its seeding from the clock.
// The generator is xoshiro128** (four 32-bit words of state); a seed vector is mixed into the
// state with splitmix64, so seed vectors from consecutive clock counts give unrelated streams.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

// Length k of the seed vector that put_seed expects.
int32_t seed_length();

// Sets the generator state from a seed vector of seed_length() entries.
void put_seed(std::span<const int32_t> seed);

// Next draw: a 32-bit float k / 2^24 with 1 <= k < 2^24, so never 0 and never 1
// (ln(1/u) of a draw is always finite).
float uniform();

// Low 32 bits of a monotonic microsecond clock, or the pinned count when one is set.
int32_t clock_count();

// The test seam: pins the clock count that clock_count() reports (nullopt restores the clock).
void pin_clock_count(std::optional<int32_t> count);

// Seeds the generator from a clock count: seed(i) = clock + 37 (i - 1), wrapping in 32 bits.
void seed_from_clock(int32_t clock);

// Seeds the generator from clock_count().
void init_random_seed();

}  // namespace orvelle
