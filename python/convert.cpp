#include "python/convert.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "python/py_error.hpp"
#include "python/text.hpp"

namespace orvelle::python {
namespace {

// After int() or float() failed: a complex number gives its real part, a text gives nothing
// (its error stays pending), any other sequence its first element (or the error of an empty
// one). The error of the failed conversion is dropped when a value is found.
PyRef fallback_value(PyObject* value) {
  SavedError conversion_failure;
  if (PyComplex_Check(value)) {
    return PyRef::steal(PyFloat_FromDouble(PyComplex_RealAsDouble(value)));
  }
  if (!PyBytes_Check(value) && !PyUnicode_Check(value) && PySequence_Check(value)) {
    return PyRef::steal(PySequence_GetItem(value, 0));
  }
  conversion_failure.restore();
  return {};
}

// Applies `step` to the value, then to what the fallback finds in it, until one succeeds.
// Every failure leaves a Python error pending.
template <class Step>
auto with_fallback(PyObject* value, Step step) -> decltype(step(value)) {
  if (auto direct = step(value)) return direct;
  const PyRef found = fallback_value(value);
  if (!found) return std::nullopt;
  if (Py_EnterRecursiveCall(" while converting an argument")) return std::nullopt;
  auto result = with_fallback(found.get(), step);
  Py_LeaveRecursiveCall();
  return result;
}

std::optional<unsigned long long> low_bits(PyObject* integer) {
  const unsigned long long bits = PyLong_AsUnsignedLongLongMask(integer);
  if (bits == ULLONG_MAX && PyErr_Occurred()) return std::nullopt;
  return bits;
}

std::optional<unsigned long long> integer_step(PyObject* value) {
  if (PyLong_Check(value)) return low_bits(value);
  const PyRef integer = PyRef::steal(PyNumber_Long(value));
  if (!integer) return std::nullopt;
  return low_bits(integer.get());
}

std::optional<double> real_step(PyObject* value) {
  if (PyFloat_Check(value)) return PyFloat_AS_DOUBLE(value);
  const PyRef real = PyRef::steal(PyNumber_Float(value));
  if (!real) return std::nullopt;
  return PyFloat_AS_DOUBLE(real.get());
}

// Round to nearest; from halfway above FLT_MAX on, the result is an infinity.
float nearest_float(double value) {
  constexpr double kInfinityBound = 0x1.ffffffp127;
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (value >= kInfinityBound) return kInfinity;
  if (value <= -kInfinityBound) return -kInfinity;
  return static_cast<float>(std::clamp(value, -double{FLT_MAX}, double{FLT_MAX}));
}

// The bytes a text is made of; `holder` keeps them alive.
std::string_view text_content(PyObject* value, PyRef& holder, const std::string& message) {
  if (value == Py_None) return {};
  if (PyArray_Check(value)) {
    auto* array = reinterpret_cast<PyArrayObject*>(value);
    if (!PyArray_ISONESEGMENT(array)) raise(PyExc_ValueError, message);
    return {static_cast<const char*>(PyArray_DATA(array)),
            static_cast<size_t>(PyArray_NBYTES(array))};
  }
  if (PyBytes_Check(value)) {
    return {PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value))};
  }
  holder = PyRef::steal(PyObject_Str(value));
  if (!holder) raise_with_pending_class(message);
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(holder.get(), &size);
  if (utf8 == nullptr) raise_with_pending_class(message);
  return {utf8, static_cast<size_t>(size)};
}

TextField new_text_field(size_t length, const std::string& message) {
  try {
    return TextField(length);
  } catch (const std::bad_alloc&) {
    raise(PyExc_MemoryError, message);
  } catch (const std::length_error&) {
    raise(PyExc_MemoryError, message);
  }
}

bool usable_in_place(PyArrayObject* array, ElementType type) {
  const PyArray_Descr* descr = PyArray_DESCR(array);
  const bool same_kind = (type == ElementType::integer && PyTypeNum_ISINTEGER(descr->type_num) &&
                          PyDataType_ELSIZE(descr) == 4) ||
                         (type == ElementType::real && descr->type_num == NPY_FLOAT32);
  return same_kind && PyArray_ISALIGNED(array) && PyArray_ISWRITEABLE(array) &&
         PyArray_IS_F_CONTIGUOUS(array) && PyArray_ISNOTSWAPPED(array);
}

// A new column-ordered array of the element type, cast from the value without restriction.
PyRef copy_of(PyObject* value, ElementType type) {
  constexpr int kRequirements =
      NPY_ARRAY_FARRAY | NPY_ARRAY_FORCECAST | NPY_ARRAY_ENSURECOPY | NPY_ARRAY_ENSUREARRAY;
  return checked(PyArray_FromAny(value, new_descr(type), 0, 0, kRequirements, nullptr));
}

// A text seen as one-character elements: one element per byte of its UTF-8 form.
PyRef characters_of(PyObject* text) {
  const PyRef bytes =
      PyUnicode_Check(text) ? checked(PyUnicode_AsUTF8String(text)) : PyRef::borrow(text);
  npy_intp length = PyBytes_GET_SIZE(bytes.get());
  PyRef array =
      checked(PyArray_NewFromDescr(&PyArray_Type, new_descr(ElementType::character), 1, &length,
                                   nullptr, nullptr, NPY_ARRAY_F_CONTIGUOUS, nullptr));
  std::memcpy(PyArray_DATA(as_array(array)), PyBytes_AS_STRING(bytes.get()),
              static_cast<size_t>(length));
  return array;
}

std::pair<PyRef, bool> native_form(PyObject* value, ElementType type) {
  if (PyArray_Check(value) && usable_in_place(reinterpret_cast<PyArrayObject*>(value), type)) {
    return {PyRef::borrow(value), true};
  }
  if (type == ElementType::character && (PyUnicode_Check(value) || PyBytes_Check(value))) {
    return {characters_of(value), false};
  }
  return {copy_of(value, type), false};
}

// Drops axes of length 1 (first ones first) or appends them until the declared number of axes
// is reached; every fixed extent must then match.
std::optional<std::array<size_t, 2>> fit_shape(std::span<const npy_intp> dims,
                                               const DeclaredShape& declared) {
  std::vector<npy_intp> shape(dims.begin(), dims.end());
  while (shape.size() > declared.rank) {
    const auto unit_axis = std::find(shape.begin(), shape.end(), npy_intp{1});
    if (unit_axis == shape.end()) return std::nullopt;
    shape.erase(unit_axis);
  }
  shape.resize(declared.rank, 1);
  std::array<size_t, 2> extents{0, 0};
  for (size_t axis = 0; axis < declared.rank; ++axis) {
    const npy_intp wanted = declared.extents[axis];
    if (wanted != DeclaredShape::kFree && wanted != shape[axis]) return std::nullopt;
    extents[axis] = static_cast<size_t>(shape[axis]);
  }
  return extents;
}

std::string shape_text(std::span<const npy_intp> dims) {
  std::string text = "(";
  for (size_t axis = 0; axis < dims.size(); ++axis) {
    if (axis > 0) text += ", ";
    text += std::to_string(dims[axis]);
  }
  return text + (dims.size() == 1 ? ",)" : ")");
}

std::string bounds_text(const DeclaredShape& declared) {
  std::string text = concat("rank-", std::to_string(declared.rank), " array");
  if (declared.rank == 0) return text;
  text += " with bounds (";
  for (size_t axis = 0; axis < declared.rank; ++axis) {
    if (axis > 0) text += ",";
    const npy_intp extent = declared.extents[axis];
    text += extent == DeclaredShape::kFree ? "*" : std::to_string(extent);
  }
  return text + ")";
}

void write_shape_diagnostic(std::span<const npy_intp> dims, const DeclaredShape& declared,
                            const std::string& target) {
  const std::string line = concat("Orvelle: an array of shape ", shape_text(dims), " does not fit ",
                                  target, ", a ", bounds_text(declared));
  PySys_FormatStderr("%s\n", line.c_str());
}

}  // namespace

PyArray_Descr* new_descr(ElementType type) {
  PyArray_Descr* descr = nullptr;
  switch (type) {
    case ElementType::integer:
      descr = PyArray_DescrFromType(NPY_INT32);
      break;
    case ElementType::real:
      descr = PyArray_DescrFromType(NPY_FLOAT32);
      break;
    case ElementType::character:
      descr = PyArray_DescrNewFromType(NPY_STRING);
      if (descr != nullptr) PyDataType_SET_ELSIZE(descr, 1);
      break;
  }
  if (descr == nullptr) throw PythonErrorSet();
  return descr;
}

int32_t to_int32(PyObject* value, const std::string& message) {
  const auto bits = with_fallback(value, integer_step);
  if (!bits) raise_with_pending_class(message);
  return static_cast<int32_t>(static_cast<uint32_t>(*bits));
}

float to_float32(PyObject* value, const std::string& message) {
  const auto real = with_fallback(value, real_step);
  if (!real) raise_with_pending_class(message);
  return nearest_float(*real);
}

TextField to_text(PyObject* value, std::optional<size_t> length, const std::string& message) {
  PyRef holder;
  const std::string_view content = text_content(value, holder, message);
  TextField field = new_text_field(length.value_or(content.size()), message);
  const auto usable = content.substr(0, field.length());
  const auto end = std::find(usable.begin(), usable.end(), '\0');
  const auto chars = field.chars();
  const auto copied = std::copy(usable.begin(), end, chars.begin());
  std::fill(copied, chars.end(), ' ');
  return field;
}

DeclaredShape free_axes(size_t rank) {
  return DeclaredShape{rank, {DeclaredShape::kFree, DeclaredShape::kFree}};
}

DeclaredShape fixed_extent(npy_intp extent) {
  return DeclaredShape{1, {extent, DeclaredShape::kFree}};
}

NativeArray::NativeArray(PyRef array, bool in_place, size_t rank, std::array<size_t, 2> extents)
    : array_(std::move(array)),
      in_place_(in_place),
      rank_(rank),
      extents_(extents),
      data_(PyArray_DATA(as_array(array_))) {}

std::optional<NativeArray> try_array(PyObject* value, ElementType type, const DeclaredShape& shape,
                                     const std::string& target) {
  auto [array, in_place] = native_form(value, type);
  PyArrayObject* converted = as_array(array);
  const std::span<const npy_intp> dims(PyArray_DIMS(converted),
                                       static_cast<size_t>(PyArray_NDIM(converted)));
  const auto extents = fit_shape(dims, shape);
  if (!extents) {
    write_shape_diagnostic(dims, shape, target);
    return std::nullopt;
  }
  return NativeArray(std::move(array), in_place, shape.rank, *extents);
}

NativeArray to_array(PyObject* value, ElementType type, const DeclaredShape& shape,
                     const std::string& target, const std::string& message) {
  auto converted = try_array(value, type, shape, target);
  if (!converted) raise(module_error(), message);
  return std::move(*converted);
}

}  // namespace orvelle::python
