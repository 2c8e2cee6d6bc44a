#include "python/state_checks.hpp"

#include "python/py_error.hpp"

namespace orvelle::python {

[[noreturn]] void refuse_state(const Routine& routine, const std::string& reason) {
  raise(module_error(), concat(routine.name, ": ", reason));
}

void require_not_negative(const Routine& routine, const char* name, int32_t value) {
  if (value >= 0) return;
  refuse_state(routine, concat("globalvar.", name, " = ", std::to_string(value), " is negative"));
}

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

}  // namespace orvelle::python
