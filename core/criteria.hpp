// Sampling criteria: the key-node distribution of a modular network in cumulative form.
#pragma once

#include <cstdint>
#include <span>

namespace orvelle {

// Gives node k a weight w(k) by criterion icrit and leaves key_prob(k) = (w(1)+...+w(k)) / D,
// D = w(1)+...+w(n), n = key_prob.size():
//   0 or less  1 for every node;                         record "j w" in ./output_sampled/abund.txt
//   1          a lognormal abundance, one draw per node;  abund.txt (and lognormal.txt)
//   2          a Fisher log-series abundance, one draw;    abund.txt (and logfisher.txt)
//   3          ln(1/r), one draw per node;                 abund.txt
//   4          degree(k) as a float;                       record "k w" in degree.txt
//   5          ln(1/r) / modsize(i) shared by module i, one draw per module; "j w" in module.txt
//   6 or more  no weights, nothing printed or opened; key_prob is only divided by key_prob(n).
// Module i covers the next modsize(i) nodes (j = position in the module); module_status(i) = 1
// marks a hidden module, whose nodes get weight 0 and no draw. Criteria 0-3 and 5 write one
// record and one running sum per node that a module covers; other entries of key_prob keep
// their value until the final division. degree is read by criterion 4 only (n entries). The
// criterion's line goes to the screen channel after its table is built. A criterion file that
// receives no record (no modules, or only empty ones) is created when missing and otherwise
// left as it was. key_prob(n) ends NaN exactly when D is 0 or not finite (then no node can be
// drawn; other entries may be NaN too), and 1 otherwise.
// Requires module sizes >= 0 adding up to at most n and module_status as long as modsize; n = 0
// leaves nothing to divide. Cost O(n) (criteria 1 and 2: O(n log 10000) plus the table).
void sampling_criterion(int32_t icrit, std::span<const int32_t> modsize,
                        std::span<const int32_t> module_status, std::span<const int32_t> degree,
                        std::span<float> key_prob);

// The criterion over the network state: n, imods, modsize, module_status, key_prob(1..n), and
// for criterion 4 the column sums of the n x n matrix a (32-bit wrapping sums). Requires the
// arrays read to be allocated with those extents. Cost O(n) plus O(n^2) for criterion 4.
void sampling_criterion(int32_t icrit);

}  // namespace orvelle
