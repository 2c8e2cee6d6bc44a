#include "python/output_channel.hpp"

#include <cstdio>
#include <string_view>

#include "core/output.hpp"
#include "python/py_error.hpp"

namespace orvelle::python {
namespace {

void write_to_sys_stdout(std::string_view text) {
  PyObject* stream = PySys_GetObject("stdout");
  if (stream == nullptr || stream == Py_None) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  const PyRef line =
      checked(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  checked(PyObject_CallMethod(stream, "write", "(O)", line.get()));
}

}  // namespace

void route_core_output_to_sys_stdout() {
  set_output_sink(write_to_sys_stdout);
}

}  // namespace orvelle::python
