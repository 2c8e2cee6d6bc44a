#include "python/output_channel.hpp"

#include <cstdio>
#include <string_view>

#include "core/output.hpp"
#include "python/py_error.hpp"

namespace orvelle::python {
namespace {

// Writes text with sys.<name>.write, or on the C stream when sys.<name> is missing or None.
void write_to_sys_stream(const char* name, std::FILE* fallback, std::string_view text) {
  PyObject* stream = PySys_GetObject(name);
  if (stream == nullptr || stream == Py_None) {
    std::fwrite(text.data(), 1, text.size(), fallback);
    return;
  }
  const PyRef line =
      checked(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  checked(PyObject_CallMethod(stream, "write", "(O)", line.get()));
}

}  // namespace

void route_core_output_to_sys_streams() {
  set_output_sink([](std::string_view text) { write_to_sys_stream("stdout", stdout, text); });
  set_warning_sink([](std::string_view text) { write_to_sys_stream("stderr", stderr, text); });
}

}  // namespace orvelle::python
