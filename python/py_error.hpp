// Python errors seen from C++: one exception type meaning "a Python error is already set",
// and the module's own error class (Orvelle.error), which the module does not store.
#pragma once

#include <exception>
#include <string>

#include "python/py_ref.hpp"

namespace orvelle::python {

// Thrown after a Python error has been set; the boundary of the entry point returns nullptr.
class PythonErrorSet : public std::exception {
 public:
  const char* what() const noexcept override { return "a Python error is set"; }
};

// Takes the pending Python error aside, so that other Python calls can be made, and drops it
// unless it is restored.
class SavedError {
 public:
  SavedError();
  void restore();

 private:
  PyRef type_;
  PyRef value_;
  PyRef traceback_;
};

// A new reference from the C API, or PythonErrorSet when the call failed (nullptr).
PyRef checked(PyObject* new_reference);

// Sets `type` with `message` and throws PythonErrorSet.
[[noreturn]] void raise(PyObject* type, const std::string& message);

// Raises `message` with the class of the pending error, or with the module's error class when
// none is pending (the pending error itself is dropped).
[[noreturn]] void raise_with_pending_class(const std::string& message);

// The class Orvelle.error, created once at initialisation and kept for the life of the process.
PyObject* module_error();
void create_module_error();

}  // namespace orvelle::python
