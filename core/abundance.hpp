// Abundance tables on an evenly spaced grid, with their cumulative form for drawing by inversion:
// a lognormal distribution and Fisher's log-series. All arithmetic is in 32-bit floats, in the
// order written in each routine, so every table is reproducible bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/work_array.hpp"

namespace orvelle {

// Lognormal table: x(i) = x(i-1) + (5 sigma + av) / np from x(0) = 0, density
// rho(i) = exp(-(ln x(i) - ln av)^2 / (2 sigma^2)) / (sqrt(2 pi) sigma x(i)), rhoc the running
// sums of rho divided by their last value (rhoc(0) = 0, rhoc(np) = 1); returns rho(1..np).
// x and rhoc are numbered 0..np and need np + 1 entries, np >= 0 (np = 0 leaves rhoc(0) NaN);
// later entries are untouched. Cost O(np).
std::vector<float> lognormal_table(int32_t np, float av, float sigma, std::span<float> x,
                                   std::span<float> rhoc);

// Fisher log-series table: x(i) = x(i-1) + 10 / np from x(0) = 1, density
// rho(i) = c y^x(i) / x(i) with c = -1 / ln(1 - y), rhoc as for lognormal; returns rho(1..np).
// Same extents and cost as lognormal_table.
std::vector<float> fisherlog_table(int32_t np, float y, std::span<float> x, std::span<float> rhoc);

// The tables above, their records x(i) rho(i) rhoc(i), i = 1..np, written to
// ./output_sampled/lognormal.txt and ./output_sampled/logfisher.txt (replaced whole).
void lognormal(int32_t np, float av, float sigma, std::span<float> x, std::span<float> rhoc);
void fisherlog(int32_t np, float y, std::span<float> x, std::span<float> rhoc);

// The abundance x(p) of the first entry p with rhoc(p) > r, or x(0) when there is none: the
// draw by inversion of a non-decreasing cumulative table (the lowest p wins on plateaus).
// Requires x.size() >= rhoc.size() >= 1. Cost O(log rhoc.size()).
float abundance_at(std::span<const float> x, std::span<const float> rhoc, float r);

}  // namespace orvelle
