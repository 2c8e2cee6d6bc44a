// The routine wrappers and the routine table. A wrapper converts its arguments in the
// routine's conversion order, refuses what the core cannot read safely, calls the core
// routine and returns None; a failing step raises before the core is called.
#include <string>

#include "core/export.hpp"
#include "core/graph_search.hpp"
#include "core/random.hpp"
#include "python/convert.hpp"
#include "python/py_error.hpp"
#include "python/routine_table.hpp"
#include "python/text.hpp"

namespace orvelle::python {
namespace {

std::string ordinal(size_t position) {
  static const char* const kSuffixes[] = {"th", "st", "nd", "rd"};
  const size_t last = position % 10;
  const bool teen = position % 100 >= 11 && position % 100 <= 13;
  return std::to_string(position) + (last <= 3 && !teen ? kSuffixes[last] : "th");
}

// The conversion messages of one routine's arguments, by position in the Python call.
class Messages {
 public:
  explicit Messages(const Routine& routine) : routine_(routine) {}

  std::string integer(size_t index) const { return scalar(index, "int"); }
  std::string real(size_t index) const { return scalar(index, "float"); }
  std::string text(size_t index) const {
    return concat("string_from_pyobj failed in converting ", target(index), " to ", kTextForm);
  }
  std::string array(size_t index) const {
    return concat("failed in converting ", target(index), " to ", kArrayForm);
  }
  // "3rd argument `n' of Orvelle.findtree"
  std::string target(size_t index) const {
    return concat(place(index), " `", name(index), "' of ", qualified());
  }
  std::string qualified() const { return concat("Orvelle.", routine_.name); }

 private:
  bool is_optional(size_t index) const { return index == routine_.required.size(); }
  std::string place(size_t index) const {
    return is_optional(index) ? "1st keyword" : ordinal(index + 1) + " argument";
  }
  std::string name(size_t index) const {
    return is_optional(index) ? routine_.optional->name : routine_.required[index].name;
  }
  std::string scalar(size_t index, const char* kind) const {
    return concat(qualified(), "() ", place(index), " (", name(index), ") can't be converted to ",
                  kind);
  }

  const Routine& routine_;
};

int32_t integer_argument(const Arguments& arguments, const Messages& say, size_t index) {
  return to_int32(arguments[index], say.integer(index));
}

NativeArray integer_array(const Arguments& arguments, const Messages& say, size_t index,
                          const DeclaredShape& shape) {
  return to_array(arguments[index], ElementType::integer, shape, say.target(index),
                  say.array(index));
}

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

PyObject* finish_call() {
  if (PyErr_Occurred()) throw PythonErrorSet();
  Py_RETURN_NONE;
}

PyObject* call_numbstr(const Routine& routine, const Arguments& arguments) {
  const Messages say(routine);
  const int32_t number = integer_argument(arguments, say, 1);
  TextField text = to_text(arguments[2], std::nullopt, say.text(2));
  const int32_t id = integer_argument(arguments, say, 0);
  orvelle::numbstr(id, number, text.chars());
  return finish_call();
}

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

PyObject* call_init_random_seed(const Routine&, const Arguments&) {
  orvelle::init_random_seed();
  return finish_call();
}

// The routines whose core is not there yet: their arguments are parsed, then refused.
PyObject* not_available(const Routine& routine, const Arguments&) {
  raise(PyExc_NotImplementedError, concat("Orvelle.", routine.name, "() is not available yet"));
}

constexpr const char* kInt = "input int";
constexpr const char* kFloat = "input float";
constexpr const char* kName = "input string(len=40)";
constexpr const char* kTable = "input rank-1 array('f') with bounds (np + 1)";
constexpr const char* kMatrix = "input rank-2 array('i') with bounds (nf,nf)";
constexpr OptionalParameter kTableLength{"np", "(len(x)-1)"};
// clusters is overloaded; the routine is the dense-matrix one.
constexpr void (*kDenseClusters)(std::span<const int32_t>, int32_t, int32_t&,
                                 int32_t&) = &orvelle::clusters;
constexpr OptionalParameter kOrder{"nf", "shape(jj,0)"};

const std::vector<Routine>& table() {
  static const std::vector<Routine> routines = {
      {"subsampling",
       {{"net_name", kName},
        {"out_name", kName},
        {"crit", "input rank-1 array('i') with bounds (2)"},
        {"key_nodes", "input rank-1 array('i') with bounds (4)"},
        {"anfn", kFloat},
        {"numb_hidden", kInt},
        {"hidden_modules", "input rank-1 array('i') with bounds (10)"}},
       std::nullopt,
       nullptr,
       not_available},
      {"sampling_criterion", {{"icrit", kInt}}, std::nullopt, nullptr, not_available},
      {"save_sub_net", {}, std::nullopt, nullptr, not_available},
      {"lognormal",
       {{"av", kFloat}, {"sigma", kFloat}, {"x", kTable}, {"rhoc", kTable}},
       kTableLength,
       nullptr,
       not_available},
      {"fisherlog",
       {{"y", kFloat}, {"x", kTable}, {"rhoc", kTable}},
       kTableLength,
       nullptr,
       not_available},
      {"numbstr",
       {{"id", kInt}, {"number", kInt}, {"str", "input string(len=-1)"}},
       std::nullopt,
       entry_point(&orvelle::numbstr),
       call_numbstr},
      {"clusters",
       {{"jj", kMatrix}, {"maxsize", kInt}, {"icount", kInt}},
       kOrder,
       entry_point(kDenseClusters),
       call_clusters},
      {"findtree",
       {{"jj", kMatrix},
        {"vm", "input rank-1 array('i') with bounds (nf + 1)"},
        {"n", kInt},
        {"nvm", "input rank-1 array('i') with bounds (1)"}},
       kOrder,
       entry_point(&orvelle::findtree),
       call_findtree},
      {"findneighbors",
       {{"jj", kMatrix},
        {"n", kInt},
        {"v", "input rank-1 array('i') with bounds (nf)"},
        {"m", kInt}},
       kOrder,
       entry_point(&orvelle::findneighbors),
       call_findneighbors},
      {"init_random_seed",
       {},
       std::nullopt,
       entry_point(&orvelle::init_random_seed),
       call_init_random_seed},
  };
  return routines;
}

}  // namespace

std::span<const Routine> routine_table() {
  return table();
}

}  // namespace orvelle::python
