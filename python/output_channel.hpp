// Routes the core's screen output and warnings through Python's sys.stdout and sys.stderr.
#pragma once

namespace orvelle::python {

// Every record of the core is written with sys.stdout.write and every warning with
// sys.stderr.write, the stream looked up at each write, so redirections are followed and the
// order with the caller's own prints is kept. A failing write raises its Python error through
// the core (PythonErrorSet).
void route_core_output_to_sys_streams();

}  // namespace orvelle::python
