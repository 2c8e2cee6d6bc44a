// Building message texts from pieces without chains of temporary strings.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::python {

template <class... Pieces>
std::string concat(const Pieces&... pieces) {
  std::string text;
  (text.append(std::string_view(pieces)), ...);
  return text;
}

}  // namespace orvelle::python
