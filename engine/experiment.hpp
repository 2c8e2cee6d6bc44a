// The engine's bindings of core/experiment.hpp.
#pragma once

#include <nanobind/nanobind.h>

namespace orvelle::engine {

void bind_experiment(nanobind::module_& module);

}  // namespace orvelle::engine
