// Figures for sampling_criterion on a network of 10^6 nodes in 1000 modules of 1000 nodes,
// every tenth module hidden: the time of one call per criterion, file and table included.
#include <cstdio>
#include <vector>

#include "bench/bench_support.hpp"
#include "core/criteria.hpp"
#include "core/output.hpp"
#include "core/random.hpp"

int main() {
  const bench::ScratchDirectory scratch;
  constexpr size_t kModules = 1000;
  constexpr int32_t kModuleSize = 1000;
  const size_t n = kModules * kModuleSize;
  const std::vector<int32_t> modsize(kModules, kModuleSize);
  std::vector<int32_t> module_status(kModules, 0);
  for (size_t i = 0; i < kModules; i += 10) module_status[i] = 1;
  std::vector<int32_t> degree(n);
  bench::Mixer mixer(99);
  for (int32_t& d : degree) d = static_cast<int32_t>(mixer.below(40));
  std::vector<float> key_prob(n);
  const int32_t seed[4] = {1, 2, 3, 4};
  orvelle::UniformGenerator generator;
  generator.put_seed(seed);
  const orvelle::PrintRecord silent = [](std::string_view) {};
  std::printf("sampling_criterion, n = %zu, %zu modules (one in ten hidden)\n", n, kModules);
  for (int32_t icrit : {1, 2, 0, 3, 4, 5}) {
    const double seconds = bench::best_seconds(5, [&] {
      orvelle::sampling_criterion(icrit, modsize, module_status, degree, key_prob, generator,
                                  silent);
    });
    std::printf("  criterion %d: %.1f ms (key_prob(n) = %g)\n", icrit, seconds * 1e3,
                static_cast<double>(key_prob.back()));
  }
  return 0;
}
