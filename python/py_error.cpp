#include "python/py_error.hpp"

namespace orvelle::python {
namespace {

// Never released: the class lives as long as the process, and no static destructor may touch
// the interpreter after it has finalised.
PyObject* module_error_class = nullptr;

}  // namespace

SavedError::SavedError() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  type_ = PyRef::steal(type);
  value_ = PyRef::steal(value);
  traceback_ = PyRef::steal(traceback);
}

void SavedError::restore() {
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

PyRef checked(PyObject* new_reference) {
  if (new_reference == nullptr) throw PythonErrorSet();
  return PyRef::steal(new_reference);
}

void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw PythonErrorSet();
}

void raise_with_pending_class(const std::string& message) {
  PyObject* pending = PyErr_Occurred();
  const PyRef type = PyRef::borrow(pending != nullptr ? pending : module_error());
  PyErr_Clear();
  const PyRef text = checked(PyUnicode_FromString(message.c_str()));
  // A class that cannot be made from the message alone (UnicodeEncodeError takes five
  // arguments) gives way to its nearest base class that can.
  for (auto* base = reinterpret_cast<PyTypeObject*>(type.get()); base != nullptr;
       base = base->tp_base) {
    auto* cls = reinterpret_cast<PyObject*>(base);
    const PyRef error = PyRef::steal(PyObject_CallOneArg(cls, text.get()));
    if (error) {
      PyErr_SetObject(cls, error.get());
      throw PythonErrorSet();
    }
    PyErr_Clear();
  }
  raise(type.get(), message);
}

PyObject* module_error() {
  return module_error_class;
}

void create_module_error() {
  module_error_class = checked(PyErr_NewException("Orvelle.error", nullptr, nullptr)).release();
}

}  // namespace orvelle::python
