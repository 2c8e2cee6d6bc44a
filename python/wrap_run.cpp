// Wrappers of the subsampling run.
#include "python/py_error.hpp"
#include "python/text.hpp"
#include "python/wrappers.hpp"

namespace orvelle::python {
namespace {

PyObject* not_available(const Routine& routine) {
  raise(PyExc_NotImplementedError, concat("Orvelle.", routine.name, "() is not available yet"));
}

}  // namespace

PyObject* call_subsampling(const Routine& routine, const Arguments&) {
  return not_available(routine);
}

}  // namespace orvelle::python
