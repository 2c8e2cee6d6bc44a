// Conversions of Python values into the native forms of the core: 32-bit integers, 32-bit
// floats, blank-padded text fields and typed arrays stored column by column.
// A failed conversion raises a Python error and throws PythonErrorSet; it never changes the
// value it was given, and whatever it obtained is released.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "python/py_ref.hpp"

namespace orvelle::python {

// The array object of a reference known to hold a NumPy array.
inline PyArrayObject* as_array(const PyRef& array) {
  return reinterpret_cast<PyArrayObject*>(array.get());
}

// The closing phrases of the text and array conversion messages.
inline constexpr const char* kTextForm = "a native text field";
inline constexpr const char* kArrayForm = "a native array";

// Low 32 bits of the value's integer, read as two's complement. Failure: `message`, with the
// class of the error left pending by the last step tried, else the module's error class.
int32_t to_int32(PyObject* value, const std::string& message);

// The value's float rounded to the nearest 32-bit float (beyond the range: an infinity).
float to_float32(PyObject* value, const std::string& message);

// length() characters padded with blanks, followed by a zero byte.
class TextField {
 public:
  explicit TextField(size_t length) : bytes_(length + 1, '\0') {}
  size_t length() const { return bytes_.size() - 1; }
  std::span<char> chars() { return {bytes_.data(), length()}; }
  // The characters followed by the zero byte.
  const char* c_str() const { return bytes_.data(); }

 private:
  std::vector<char> bytes_;
};

// Text of `length` characters, or of the value's own length when none is given.
TextField to_text(PyObject* value, std::optional<size_t> length, const std::string& message);

enum class ElementType { integer, real, character };

// Number of axes and, per axis, a fixed extent (0 or more) or a free one (kFree).
struct DeclaredShape {
  static constexpr npy_intp kFree = -1;
  size_t rank = 0;
  std::array<npy_intp, 2> extents{kFree, kFree};
};
DeclaredShape free_axes(size_t rank);
DeclaredShape fixed_extent(npy_intp extent);

// A value converted to a declared element type and shape: either the caller's own NumPy array
// (in place: what the core writes there is visible to the caller) or a temporary copy.
class NativeArray {
 public:
  NativeArray(PyRef array, bool in_place, size_t rank, std::array<size_t, 2> extents);

  bool in_place() const { return in_place_; }
  size_t rank() const { return rank_; }
  size_t extent(size_t axis) const { return extents_[axis]; }
  size_t size() const { return rank_ == 0 ? 1 : extents_[0] * (rank_ == 2 ? extents_[1] : 1); }
  const void* data() const { return data_; }

  template <class T>
  std::span<T> elements() const {
    return {static_cast<T*>(data_), size()};
  }

 private:
  PyRef array_;
  bool in_place_;
  size_t rank_;
  std::array<size_t, 2> extents_;
  void* data_;
};

// The array conversion. A shape that does not fit writes one diagnostic line on sys.stderr
// naming `target` and returns nullopt with no Python error pending; NumPy's own failures
// (a value it cannot cast) throw PythonErrorSet with NumPy's exception.
std::optional<NativeArray> try_array(PyObject* value, ElementType type, const DeclaredShape& shape,
                                     const std::string& target);

// A new descriptor of the element type: int32, float32 or one-byte characters ('S1').
PyArray_Descr* new_descr(ElementType type);

// try_array for a routine argument: a refused shape raises the module's error with `message`.
NativeArray to_array(PyObject* value, ElementType type, const DeclaredShape& shape,
                     const std::string& target, const std::string& message);

}  // namespace orvelle::python
