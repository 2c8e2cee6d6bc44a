// The state object globalvar: the thirteen variables of the network state as attributes.
#pragma once

#include "python/routine_object.hpp"

namespace orvelle::python {

// Registers the state variables and creates the state object with the views of the fixed ones.
PyRef create_state_object();

PyRef state_attribute(NativeObject* self, PyObject* name);
void set_state_attribute(NativeObject* self, PyObject* name, PyObject* value);

}  // namespace orvelle::python
