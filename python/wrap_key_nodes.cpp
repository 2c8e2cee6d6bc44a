// Wrappers of the key-node distributions and the sub-network files.
#include "python/py_error.hpp"
#include "python/text.hpp"
#include "python/wrappers.hpp"

namespace orvelle::python {
namespace {

PyObject* not_available(const Routine& routine) {
  raise(PyExc_NotImplementedError, concat("Orvelle.", routine.name, "() is not available yet"));
}

}  // namespace

PyObject* call_sampling_criterion(const Routine& routine, const Arguments&) {
  return not_available(routine);
}

PyObject* call_save_sub_net(const Routine& routine, const Arguments&) {
  return not_available(routine);
}

PyObject* call_lognormal(const Routine& routine, const Arguments&) {
  return not_available(routine);
}

PyObject* call_fisherlog(const Routine& routine, const Arguments&) {
  return not_available(routine);
}

}  // namespace orvelle::python
