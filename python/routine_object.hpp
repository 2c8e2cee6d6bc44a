// The object type of the routine objects and of the state object: a dictionary of its own and
// either a routine-table row (a routine object) or none (the state object, globalvar).
#pragma once

#include "python/py_ref.hpp"
#include "python/routine_table.hpp"

namespace orvelle::python {

struct NativeObject {
  PyObject_HEAD PyObject* dict;  // owned
  const Routine* routine;        // nullptr for the state object
};

// Creates the type once, at module initialisation.
void create_native_type();

PyRef new_routine_object(const Routine& routine);
PyRef new_state_object(PyRef dict);

// Attribute helpers shared by both kinds of object.
bool is_named(PyObject* name, const char* text);
PyRef lookup_in_dict(NativeObject* self, PyObject* name);
PyRef cache_in_dict(NativeObject* self, PyObject* name, PyRef value);
// "__dict__", then the type's own attributes; AttributeError for anything else.
PyRef fallback_attribute(NativeObject* self, PyObject* name);
// Stores the value in the dictionary, or deletes the entry when value is nullptr.
void store_in_dict(NativeObject* self, PyObject* name, PyObject* value);

}  // namespace orvelle::python
