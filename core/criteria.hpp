// Sampling criteria: the key-node distribution of a modular network in cumulative form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "core/random.hpp"

namespace orvelle {

enum class Criterion { uniform, lognormal, fisher, exponential, degree, module };

// The criterion of a number: 0 or less uniform, 1 lognormal, 2 fisher, 3 exponential, 4 degree,
// 5 module; nullopt above 5.
std::optional<Criterion> criterion_of(int32_t icrit);

// The abundance grid x and cumulative table rhoc (10001 entries each) that criteria 1 and 2
// draw from: the lognormal table (av 1, sigma 0.2) and the Fisher log-series table (y 0.5);
// empty for the other criteria. With write_file, the table's file is written too.
struct AbundanceTable {
  std::vector<float> x;
  std::vector<float> rhoc;
};
AbundanceTable abundance_table(Criterion criterion, bool write_file);

// Gives node k a weight w(k) by the criterion and leaves key_prob(k) = (w(1)+...+w(k)) / D,
// D = w(1)+...+w(n), n = key_prob.size():
//   uniform      1 for every node
//   lognormal    an abundance drawn from the lognormal table, one draw per node
//   fisher       an abundance drawn from the Fisher log-series table, one draw per node
//   exponential  ln(1/r), one draw per node
//   degree       degree(k) as a float
//   module       ln(1/r) / modsize(i) shared by module i, one draw per module
// Module i covers the next modsize(i) nodes; module_status(i) = 1 marks a hidden module, whose
// nodes get weight 0 and no draw. Every criterion but degree gives a running sum per node that
// a module covers; other entries of key_prob keep their value until the final division. degree
// is read by the degree criterion only (n entries). Draws come from `generator` in node order
// (module order for the module criterion). key_prob(n) ends NaN exactly when D is 0 or not
// finite (then no node can be drawn; other entries may be NaN too), and 1 otherwise. Writes no
// file and prints nothing. Requires module sizes >= 0 adding up to at most n and module_status
// as long as modsize; n = 0 leaves nothing to divide. Cost O(n) (lognormal and fisher:
// O(n log 10000)).
void key_distribution(Criterion criterion, std::span<const int32_t> modsize,
                      std::span<const int32_t> module_status, std::span<const int32_t> degree,
                      const AbundanceTable& table, UniformGenerator& generator,
                      std::span<float> key_prob);

// Empty when key_prob is a distribution (its last entry is 1), else why not: "the key-node
// distribution of criterion <icrit> is not a distribution: <cause>", the cause being every module
// hidden, no node outside the hidden modules with a link (criterion 4) or a total weight that is
// not finite.
std::string distribution_failure(int32_t icrit, std::span<const int32_t> modsize,
                                 std::span<const int32_t> module_status,
                                 std::span<const float> key_prob);

// The criterion icrit of a run, with its files and its screen line: key_distribution of
// criterion_of(icrit), whose weights are also written, one record per node, to
//   0 or less, 1, 2, 3  "j w" (j = position in the module) in ./output_sampled/abund.txt
//                       (1 and 2 also write lognormal.txt and logfisher.txt)
//   4                   "k w" (k = node number) in ./output_sampled/degree.txt
//   5                   "j w" in ./output_sampled/module.txt
//   6 or more           no weights, nothing printed or opened; key_prob is only divided by
//                       key_prob(n).
// The criterion's line goes to `print` after its table is built. A criterion file that
// receives no record (no modules, or only empty ones) is created when missing and otherwise
// left as it was; the others are replaced whole.
void sampling_criterion(int32_t icrit, std::span<const int32_t> modsize,
                        std::span<const int32_t> module_status, std::span<const int32_t> degree,
                        std::span<float> key_prob, UniformGenerator& generator,
                        const PrintRecord& print);

}  // namespace orvelle
