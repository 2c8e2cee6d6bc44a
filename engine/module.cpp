// orvkit._engine: experiments on networks loaded once, in the caller's process, on every core.
// One binding file per concern, each with its init_<concern>, called here in order.
#include <nanobind/nanobind.h>

namespace orvelle::engine {

void init_errors(nanobind::module_& module);
void init_network(nanobind::module_& module);
void init_experiment(nanobind::module_& module);
void init_network_input(nanobind::module_& module);
void init_designs(nanobind::module_& module);
void init_communities(nanobind::module_& module);

}  // namespace orvelle::engine

NB_MODULE(_engine, module) {
  module.doc() =
      "The engine of orvkit: networks loaded once and experiments on them on a pool of threads.";
  orvelle::engine::init_errors(module);
  orvelle::engine::init_network(module);
  orvelle::engine::init_experiment(module);
  orvelle::engine::init_network_input(module);
  orvelle::engine::init_designs(module);
  orvelle::engine::init_communities(module);
}
