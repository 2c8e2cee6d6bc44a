// Wrappers of the graph search: neighbours, depth-first trees and clusters of a dense matrix.
#include <string>

#include "core/graph_search.hpp"
#include "python/py_error.hpp"
#include "python/wrapper_support.hpp"
#include "python/wrappers.hpp"

namespace orvelle::python {
namespace {

// nf: the first extent of jj when omitted; when given, it must equal that extent.
int32_t order_argument(const Routine& routine, const Arguments& arguments, const Messages& say,
                       const NativeArray& jj) {
  const size_t index = routine.required.size();
  const int32_t nf = arguments[index] != nullptr ? integer_argument(arguments, say, index)
                                                 : static_cast<int32_t>(jj.extent(0));
  if (nf < 0 || static_cast<size_t>(nf) != jj.extent(0)) {
    raise(module_error(), concat("(shape(jj,0)==nf) failed for 1st keyword nf: ", routine.name,
                                 ":nf=", std::to_string(nf)));
  }
  return nf;
}

// The core reads jj as nf x nf: a matrix of another second extent must not reach it.
void refuse_non_square(const Routine& routine, const NativeArray& jj) {
  if (jj.extent(1) == jj.extent(0)) return;
  raise(module_error(), concat("(shape(jj,1)==shape(jj,0)) failed for 1st argument jj: ",
                               routine.name, ":shape(jj,1)=", std::to_string(jj.extent(1))));
}

// The core reads row n of jj: n must be a node number unless the matrix is empty.
void refuse_foreign_node(const Routine& routine, size_t index, int32_t n, int32_t nf) {
  if (nf == 0 || (n >= 1 && n <= nf)) return;
  raise(module_error(), concat("(1<=n<=nf) failed for ", ordinal(index + 1), " argument n: ",
                               routine.name, ":n=", std::to_string(n), ",nf=", std::to_string(nf)));
}

}  // namespace

PyObject* call_clusters(const Routine& routine, const Arguments& arguments) {
  const Messages say(routine);
  int32_t maxsize = integer_argument(arguments, say, 1);
  const NativeArray jj = integer_array(arguments, say, 0, free_axes(2));
  int32_t icount = integer_argument(arguments, say, 2);
  const int32_t nf = order_argument(routine, arguments, say, jj);
  refuse_non_square(routine, jj);
  orvelle::clusters(jj.elements<const int32_t>(), nf, maxsize, icount);
  return finish_call();
}

PyObject* call_findtree(const Routine& routine, const Arguments& arguments) {
  const Messages say(routine);
  const int32_t n = integer_argument(arguments, say, 2);
  const NativeArray jj = integer_array(arguments, say, 0, free_axes(2));
  const NativeArray nvm = integer_array(arguments, say, 3, fixed_extent(1));
  const int32_t nf = order_argument(routine, arguments, say, jj);
  const NativeArray vm = integer_array(arguments, say, 1, fixed_extent(npy_intp{nf} + 1));
  refuse_non_square(routine, jj);
  refuse_foreign_node(routine, 2, n, nf);
  orvelle::findtree(jj.elements<const int32_t>(), vm.elements<int32_t>(), n, nf,
                    nvm.elements<int32_t>()[0]);
  return finish_call();
}

PyObject* call_findneighbors(const Routine& routine, const Arguments& arguments) {
  const Messages say(routine);
  const NativeArray jj = integer_array(arguments, say, 0, free_axes(2));
  int32_t m = integer_argument(arguments, say, 3);
  const int32_t n = integer_argument(arguments, say, 1);
  const int32_t nf = order_argument(routine, arguments, say, jj);
  const NativeArray v = integer_array(arguments, say, 2, fixed_extent(nf));
  refuse_non_square(routine, jj);
  refuse_foreign_node(routine, 1, n, nf);
  orvelle::findneighbors(jj.elements<const int32_t>(), n, nf, v.elements<int32_t>(), m);
  return finish_call();
}

}  // namespace orvelle::python
