// The routine wrappers. A wrapper converts its arguments in the routine's conversion order,
// refuses what the core cannot read safely, calls the core routine and returns None; a failing
// step raises before the core is called.
#pragma once

#include "python/routine_table.hpp"

namespace orvelle::python {

PyObject* call_subsampling(const Routine& routine, const Arguments& arguments);
PyObject* call_sampling_criterion(const Routine& routine, const Arguments& arguments);
PyObject* call_save_sub_net(const Routine& routine, const Arguments& arguments);
PyObject* call_lognormal(const Routine& routine, const Arguments& arguments);
PyObject* call_fisherlog(const Routine& routine, const Arguments& arguments);
PyObject* call_numbstr(const Routine& routine, const Arguments& arguments);
PyObject* call_clusters(const Routine& routine, const Arguments& arguments);
PyObject* call_findtree(const Routine& routine, const Arguments& arguments);
PyObject* call_findneighbors(const Routine& routine, const Arguments& arguments);
PyObject* call_init_random_seed(const Routine& routine, const Arguments& arguments);

}  // namespace orvelle::python
