// Wrappers of the key-node distributions and the sub-network files. The core reads the network
// state without checking it, so the wrappers of sampling_criterion and save_sub_net refuse any
// state that would make it read outside an array; the abundance wrappers refuse parameters
// outside the domain of the tables.
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "core/abundance.hpp"
#include "core/criteria.hpp"
#include "core/export.hpp"
#include "core/format.hpp"
#include "core/state.hpp"
#include "python/py_error.hpp"
#include "python/text.hpp"
#include "python/wrapper_support.hpp"
#include "python/wrappers.hpp"

namespace orvelle::python {
namespace {

std::string float_text(float value) {
  std::array<char, kMaxItemChars> text{};
  return std::string(text.data(), format_float(value, text));
}

// "(av>0) failed for 1st argument av: lognormal:av=-1"
[[noreturn]] void refuse_argument(const Routine& routine, size_t index, const char* condition,
                                  float value) {
  const char* name = routine.required[index].name;
  raise(module_error(), concat(condition, " failed for ", ordinal(index + 1), " argument ", name,
                               ": ", routine.name, ":", name, "=", float_text(value)));
}

// av and sigma: a lognormal needs a positive mean abundance and spread (NaN is refused).
float positive_argument(const Routine& routine, const Arguments& arguments, const Messages& say,
                        size_t index, const char* condition) {
  const float value = float_argument(arguments, say, index);
  if (!(value > 0.0f)) refuse_argument(routine, index, condition, value);
  return value;
}

// y: the log-series parameter lies strictly between 0 and 1 (NaN is refused).
float series_parameter(const Routine& routine, const Arguments& arguments, const Messages& say) {
  const float y = float_argument(arguments, say, 0);
  if (!(y > 0.0f && y < 1.0f)) refuse_argument(routine, 0, "(0<y<1)", y);
  return y;
}

// np: len(x) - 1 when omitted; it must not exceed that, and a table needs at least one interval.
int32_t intervals_argument(const Routine& routine, const Arguments& arguments, const Messages& say,
                           const NativeArray& x) {
  const size_t index = routine.required.size();
  const int64_t last = static_cast<int64_t>(x.extent(0)) - 1;
  const int32_t np = arguments[index] != nullptr ? integer_argument(arguments, say, index)
                                                 : static_cast<int32_t>(last);
  const std::string shown = concat(routine.name, ":np=", std::to_string(np));
  if (np > last)
    raise(module_error(), concat("((len(x)-1)>=np) failed for 1st keyword np: ", shown));
  if (np < 1) raise(module_error(), concat("(np>=1) failed for 1st keyword np: ", shown));
  return np;
}

// The entries 0..np of a table argument: x may be longer, and only those are written.
std::span<float> table_entries(const NativeArray& table, int32_t np) {
  return table.elements<float>().first(static_cast<size_t>(np) + 1);
}

// --- the network state read by sampling_criterion and save_sub_net

[[noreturn]] void refuse_state(const Routine& routine, const std::string& reason) {
  raise(module_error(), concat(routine.name, ": ", reason));
}

void require_not_negative(const Routine& routine, const char* name, int32_t value) {
  if (value >= 0) return;
  refuse_state(routine, concat("globalvar.", name, " = ", std::to_string(value), " is negative"));
}

// At least `count` entries (counted by the scalar `count_name`); unallocated only when none are
// needed.
template <class T>
void require_entries(const Routine& routine, const AllocatableArray<T>& array, size_t count,
                     const char* count_name) {
  if (array.size() >= count) return;
  const std::string needed = concat(count_name, " = ", std::to_string(count));
  if (!array.allocated()) {
    refuse_state(routine, concat("globalvar.", array.name(), " is not allocated; it needs ", needed,
                                 " entries"));
  }
  refuse_state(routine, concat("globalvar.", array.name(), " has ", std::to_string(array.size()),
                               " entries, fewer than ", needed));
}

// Exactly order x order (the core reads it column by column with that stride); unallocated only
// when the order is 0.
void require_square(const Routine& routine, const AllocatableArray<int32_t>& matrix, size_t order,
                    const char* order_name) {
  if (!matrix.allocated() && order == 0) return;
  const std::string wanted = std::to_string(order);
  const std::string square = concat(order_name, " x ", order_name, " = ", wanted, " x ", wanted);
  if (!matrix.allocated()) {
    refuse_state(routine,
                 concat("globalvar.", matrix.name(), " is not allocated; it must be ", square));
  }
  if (matrix.extent(0) == order && matrix.extent(1) == order) return;
  refuse_state(routine,
               concat("globalvar.", matrix.name(), " is ", std::to_string(matrix.extent(0)), " x ",
                      std::to_string(matrix.extent(1)), ", not ", square));
}

// Module sizes of 0 or more that cover at most the n nodes of key_prob.
void require_module_sizes(const Routine& routine, std::span<const int32_t> sizes, size_t n) {
  uint64_t covered = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] < 0) {
      refuse_state(routine, concat("globalvar.modsize(", std::to_string(i + 1),
                                   ") = ", std::to_string(sizes[i]), " is negative"));
    }
    covered += static_cast<uint64_t>(sizes[i]);
  }
  if (covered <= n) return;
  refuse_state(routine, concat("the module sizes in globalvar.modsize add up to ",
                               std::to_string(covered), ", more than n = ", std::to_string(n)));
}

// Criteria up to 5 weigh nodes 1..n and need at least one; a criterion above 5 only divides
// key_prob(1..n) by its last entry, so n = 0 leaves it nothing to read. The module arrays are
// checked under every criterion, since the core takes their first imods entries in any case.
void refuse_unreadable_criterion_state(const Routine& routine, int32_t icrit) {
  const NetworkState& s = state();
  const int32_t fewest_nodes = icrit <= 5 ? 1 : 0;
  if (s.n < fewest_nodes) {
    refuse_state(routine,
                 concat("globalvar.n = ", std::to_string(s.n), "; criterion ",
                        std::to_string(icrit), " needs n >= ", std::to_string(fewest_nodes)));
  }
  const auto n = static_cast<size_t>(s.n);
  require_entries(routine, s.key_prob, n, "n");
  require_not_negative(routine, "imods", s.imods);
  const auto imods = static_cast<size_t>(s.imods);
  require_entries(routine, s.modsize, imods, "imods");
  require_entries(routine, s.module_status, imods, "imods");
  require_module_sizes(routine, s.modsize.elements().first(imods), n);
  if (icrit == 4) require_square(routine, s.a, n, "n");
}

// The core leaves key_prob(n) NaN when the total weight is 0 or not finite: no node can be
// drawn from such a distribution, which the caller is told on sys.stderr.
void warn_without_distribution(int32_t icrit) {
  const NetworkState& s = state();
  if (icrit > 5 || !std::isnan(s.key_prob(static_cast<size_t>(s.n)))) return;
  const std::string warning =
      concat("Orvelle: warning: sampling criterion ", std::to_string(icrit),
             " gave no key-node distribution: the total weight is 0 or not finite");
  PySys_FormatStderr("%s\n", warning.c_str());
}

void require_name(const Routine& routine, const char* name, const NameField& field) {
  if (!trimmed_name(field).empty()) return;
  refuse_state(routine, concat("globalvar.", name, " is blank"));
}

// idx(1..n), a_aux n x n and jj mnew x mnew, and three file names that are not blank.
void refuse_unreadable_sample(const Routine& routine) {
  const NetworkState& s = state();
  require_not_negative(routine, "n", s.n);
  require_not_negative(routine, "mnew", s.mnew);
  const auto n = static_cast<size_t>(s.n);
  require_entries(routine, s.idx, n, "n");
  require_square(routine, s.a_aux, n, "n");
  require_square(routine, s.jj, static_cast<size_t>(s.mnew), "mnew");
  require_name(routine, "name_sampled", s.name_sampled);
  require_name(routine, "name_nodes", s.name_nodes);
  require_name(routine, "name_links", s.name_links);
}

}  // namespace

PyObject* call_sampling_criterion(const Routine& routine, const Arguments& arguments) {
  const Messages say(routine);
  const int32_t icrit = integer_argument(arguments, say, 0);
  refuse_unreadable_criterion_state(routine, icrit);
  orvelle::sampling_criterion(icrit);
  warn_without_distribution(icrit);
  return finish_call();
}

PyObject* call_save_sub_net(const Routine& routine, const Arguments&) {
  refuse_unreadable_sample(routine);
  orvelle::save_sub_net();
  return finish_call();
}

PyObject* call_lognormal(const Routine& routine, const Arguments& arguments) {
  const Messages say(routine);
  const float av = positive_argument(routine, arguments, say, 0, "(av>0)");
  const NativeArray x = float_array(arguments, say, 2, free_axes(1));
  const float sigma = positive_argument(routine, arguments, say, 1, "(sigma>0)");
  const int32_t np = intervals_argument(routine, arguments, say, x);
  const NativeArray rhoc = float_array(arguments, say, 3, fixed_extent(npy_intp{np} + 1));
  orvelle::lognormal(np, av, sigma, table_entries(x, np), table_entries(rhoc, np));
  return finish_call();
}

PyObject* call_fisherlog(const Routine& routine, const Arguments& arguments) {
  const Messages say(routine);
  const NativeArray x = float_array(arguments, say, 1, free_axes(1));
  const float y = series_parameter(routine, arguments, say);
  const int32_t np = intervals_argument(routine, arguments, say, x);
  const NativeArray rhoc = float_array(arguments, say, 2, fixed_extent(npy_intp{np} + 1));
  orvelle::fisherlog(np, y, table_entries(x, np), table_entries(rhoc, np));
  return finish_call();
}

}  // namespace orvelle::python
