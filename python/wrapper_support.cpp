#include "python/wrapper_support.hpp"

#include "python/py_error.hpp"

namespace orvelle::python {

std::string ordinal(size_t position) {
  static const char* const kSuffixes[] = {"th", "st", "nd", "rd"};
  const size_t last = position % 10;
  const bool teen = position % 100 >= 11 && position % 100 <= 13;
  return std::to_string(position) + (last <= 3 && !teen ? kSuffixes[last] : "th");
}

int32_t integer_argument(const Arguments& arguments, const Messages& say, size_t index) {
  return to_int32(arguments[index], say.integer(index));
}

float float_argument(const Arguments& arguments, const Messages& say, size_t index) {
  return to_float32(arguments[index], say.real(index));
}

NativeArray integer_array(const Arguments& arguments, const Messages& say, size_t index,
                          const DeclaredShape& shape) {
  return to_array(arguments[index], ElementType::integer, shape, say.target(index),
                  say.array(index));
}

NativeArray float_array(const Arguments& arguments, const Messages& say, size_t index,
                        const DeclaredShape& shape) {
  return to_array(arguments[index], ElementType::real, shape, say.target(index), say.array(index));
}

PyObject* finish_call() {
  if (PyErr_Occurred()) throw PythonErrorSet();
  Py_RETURN_NONE;
}

}  // namespace orvelle::python
