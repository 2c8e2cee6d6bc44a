// The module initialiser: NumPy's C API, the module's attributes, its error class, one
// routine object per routine-table row and the state object, in this order.
#define ORVELLE_IMPORTS_NUMPY
#include "python/python_api.hpp"

#include <string>

#include "python/fatal.hpp"
#include "python/globalvar.hpp"
#include "python/output_channel.hpp"
#include "python/py_error.hpp"
#include "python/routine_object.hpp"
#include "python/routine_table.hpp"
#include "python/text.hpp"

namespace orvelle::python {
namespace {

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "Orvelle", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::string module_doc() {
  std::string text =
      "This module 'Orvelle' was generated from the Orvelle routine table.\nFunctions:\n";
  for (const Routine& routine : routine_table())
    text += concat("  ", signature_with_default(routine), "\n");
  return text +
         "Network state (module data):\n"
         "  globalvar --- a,a_aux,jj,idx,module_status,mnew,n,key_prob,modsize,name_sampled,"
         "name_nodes,name_links,imods.";
}

// NumPy's import routine checks its table, binary interface, feature level and byte order.
bool import_numpy() {
  if (_import_array() < 0) {
    PyErr_Print();
    PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
    return false;
  }
  if (PyErr_Occurred()) {
    PyErr_SetString(PyExc_ImportError, "can't initialize module Orvelle (failed to import numpy)");
    return false;
  }
  return true;
}

void add(PyObject* module, const char* name, PyRef value) {
  if (PyDict_SetItemString(PyModule_GetDict(module), name, value.get()) < 0) throw PythonErrorSet();
}

void fill_module(PyObject* module) {
  add(module, "__version__", checked(PyUnicode_FromString("$Revision: $")));
  add(module, "__doc__", checked(PyUnicode_FromString(module_doc().c_str())));
  create_module_error();
  create_native_type();
  for (const Routine& routine : routine_table())
    add(module, routine.name, new_routine_object(routine));
  add(module, "globalvar", create_state_object());
  route_core_output_to_sys_streams();
}

}  // namespace
}  // namespace orvelle::python

PyMODINIT_FUNC PyInit_Orvelle() {
  using namespace orvelle::python;
  PyRef module = PyRef::steal(PyModule_Create(&module_definition));
  if (!module || !import_numpy()) return nullptr;
  const bool filled = guarded([&] {
    fill_module(module.get());
    return true;
  });
  return filled ? module.release() : nullptr;
}
