#include "core/random.hpp"

#include <array>
#include <bit>
#include <chrono>
#include <vector>

namespace orvelle {
namespace {

constexpr int32_t kSeedLength = 4;

struct Generator {
  std::array<uint32_t, 4> s{0x9e3779b9u, 0x243f6a88u, 0xb7e15162u, 0x12345678u};

  uint32_t next() {
    const uint32_t result = std::rotl(s[1] * 5u, 7) * 9u;
    const uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = std::rotl(s[3], 11);
    return result;
  }
};

Generator& generator() {
  static Generator g;
  return g;
}

std::optional<int32_t>& pinned_clock() {
  static std::optional<int32_t> pinned;
  return pinned;
}

uint64_t splitmix64(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

int32_t seed_length() {
  return kSeedLength;
}

void put_seed(std::span<const int32_t> seed) {
  uint64_t mix = 0;
  for (int32_t word : seed) {
    mix = splitmix64(mix) ^ static_cast<uint32_t>(word);
  }
  auto& s = generator().s;
  do {
    for (size_t i = 0; i < s.size(); i += 2) {
      const uint64_t z = splitmix64(mix);
      s[i] = static_cast<uint32_t>(z);
      s[i + 1] = static_cast<uint32_t>(z >> 32);
    }
  } while ((s[0] | s[1] | s[2] | s[3]) == 0);
}

float uniform() {
  uint32_t bits = 0;
  while (bits == 0) bits = generator().next() >> 8;
  return static_cast<float>(bits) * 0x1p-24f;
}

int32_t clock_count() {
  if (pinned_clock()) return *pinned_clock();
  const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_start).count();
  return static_cast<int32_t>(static_cast<uint32_t>(micros));
}

void pin_clock_count(std::optional<int32_t> count) {
  pinned_clock() = count;
}

void seed_from_clock(int32_t clock) {
  std::vector<int32_t> seed(static_cast<size_t>(seed_length()));
  for (size_t i = 0; i < seed.size(); ++i) {
    seed[i] = static_cast<int32_t>(static_cast<uint32_t>(clock) + 37u * static_cast<uint32_t>(i));
  }
  put_seed(seed);
}

void init_random_seed() {
  seed_from_clock(clock_count());
}

}  // namespace orvelle
