// Wrappers of the abundance tables. They refuse parameters outside the domain of the tables.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/abundance.hpp"
#include "core/format.hpp"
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

}  // namespace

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
