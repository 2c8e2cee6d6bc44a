// Routes the core's screen output through Python's sys.stdout.
#pragma once

namespace orvelle::python {

// Every record of the core is written with sys.stdout.write, looked up at each write, so
// redirections of sys.stdout are followed and the order with the caller's prints is kept.
// A failing write raises its Python error through the core (PythonErrorSet).
void route_core_output_to_sys_stdout();

}  // namespace orvelle::python
