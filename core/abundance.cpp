#include "core/abundance.hpp"

#include <algorithm>
#include <cmath>

#include "core/record_file.hpp"

namespace orvelle {
namespace {

constexpr float kSqrtTwoPi = 2.5066283f;

// Reads the last running sum once and divides every entry 0..np by it.
void normalise_table(std::span<float> rhoc) {
  const float total = rhoc.back();
  for (float& entry : rhoc) entry /= total;
}

// The records x(i) rho(i) rhoc(i) for i = 1..np; rho is numbered from 1, so rho[i - 1].
void write_table(const char* name, std::span<const float> x, std::span<const float> rho,
                 std::span<const float> rhoc) {
  OutputFile file(name, OpenMode::replace);
  for (size_t i = 1; i <= rho.size(); ++i) file.record(x[i], rho[i - 1], rhoc[i]);
  file.close();
}

// Fills x(0..np) from x0 by running sums of dx, rho(i) = density(x(i)) and rhoc(0..np) as the
// normalised running sums of rho; returns rho(1..np).
template <class Density>
std::vector<float> tabulate(int32_t np, float x0, float dx, std::span<float> x,
                            std::span<float> rhoc, Density density) {
  const auto intervals = static_cast<size_t>(np);
  std::vector<float> rho = obtain_work_array<float>(intervals, "rho");
  x = x.first(intervals + 1);
  rhoc = rhoc.first(intervals + 1);
  std::ranges::fill(x, 0.0f);
  std::ranges::fill(rhoc, 0.0f);
  x[0] = x0;
  for (size_t i = 1; i <= intervals; ++i) {
    x[i] = x[i - 1] + dx;
    rho[i - 1] = density(x[i]);
    rhoc[i] = rhoc[i - 1] + rho[i - 1];
  }
  normalise_table(rhoc);
  return rho;
}

}  // namespace

std::vector<float> lognormal_table(int32_t np, float av, float sigma, std::span<float> x,
                                   std::span<float> rhoc) {
  const float mu = std::log(av);
  const float c1 = 1.0f / (kSqrtTwoPi * sigma);
  const float c2 = 0.5f / (sigma * sigma);
  const float dx = (sigma * 5.0f + av) / static_cast<float>(np);
  return tabulate(np, 0.0f, dx, x, rhoc, [=](float xi) {
    const float d = std::log(xi) - mu;
    return (c1 / xi) * std::exp(-((d * d) * c2));
  });
}

std::vector<float> fisherlog_table(int32_t np, float y, std::span<float> x, std::span<float> rhoc) {
  const float c = -(1.0f / std::log(1.0f - y));
  const float dx = 10.0f / static_cast<float>(np);
  return tabulate(np, 1.0f, dx, x, rhoc, [=](float xi) { return (c * std::pow(y, xi)) / xi; });
}

void lognormal(int32_t np, float av, float sigma, std::span<float> x, std::span<float> rhoc) {
  const std::vector<float> rho = lognormal_table(np, av, sigma, x, rhoc);
  write_table("./output_sampled/lognormal.txt", x, rho, rhoc);
}

void fisherlog(int32_t np, float y, std::span<float> x, std::span<float> rhoc) {
  const std::vector<float> rho = fisherlog_table(np, y, x, rhoc);
  write_table("./output_sampled/logfisher.txt", x, rho, rhoc);
}

float abundance_at(std::span<const float> x, std::span<const float> rhoc, float r) {
  const auto first_above = std::ranges::upper_bound(rhoc, r);
  if (first_above == rhoc.end()) return x[0];
  return x[static_cast<size_t>(first_above - rhoc.begin())];
}

}  // namespace orvelle
