// What every routine wrapper shares: the conversion messages of its arguments, the typed
// conversions by argument position, and the end of a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "python/convert.hpp"
#include "python/routine_table.hpp"
#include "python/text.hpp"

namespace orvelle::python {

// "1st", "2nd", "3rd", "4th", ..., "11th", "21st".
std::string ordinal(size_t position);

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

int32_t integer_argument(const Arguments& arguments, const Messages& say, size_t index);
float float_argument(const Arguments& arguments, const Messages& say, size_t index);

NativeArray integer_array(const Arguments& arguments, const Messages& say, size_t index,
                          const DeclaredShape& shape);
NativeArray float_array(const Arguments& arguments, const Messages& say, size_t index,
                        const DeclaredShape& shape);

// Returns None, or fails with the Python error that the core call left pending.
PyObject* finish_call();

}  // namespace orvelle::python
