// Figures for the abundance tables: lognormal and fisherlog with np = 10000, file included.
#include <cstdio>
#include <vector>

#include "bench/bench_support.hpp"
#include "core/abundance.hpp"

int main() {
  const bench::ScratchDirectory scratch;
  constexpr int32_t kIntervals = 10000;
  std::vector<float> x(kIntervals + 1);
  std::vector<float> rhoc(kIntervals + 1);
  const double lognormal_seconds =
      bench::best_seconds(20, [&] { orvelle::lognormal(kIntervals, 1.0f, 0.2f, x, rhoc); });
  std::printf("lognormal, np = %d: %.3f ms (x(np) = %.7g)\n", kIntervals, lognormal_seconds * 1e3,
              static_cast<double>(x.back()));
  const double fisher_seconds =
      bench::best_seconds(20, [&] { orvelle::fisherlog(kIntervals, 0.5f, x, rhoc); });
  std::printf("fisherlog, np = %d: %.3f ms (x(np) = %.8g)\n", kIntervals, fisher_seconds * 1e3,
              static_cast<double>(x.back()));
  return 0;
}
