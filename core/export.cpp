#include "core/export.hpp"

#include <cstdlib>

namespace orvelle {

void numbstr(int32_t id, int32_t number, std::span<char> text) {
  int64_t k = std::llabs(static_cast<int64_t>(number));
  for (int64_t position = id; position >= 1; --position) {
    if (static_cast<uint64_t>(position) <= text.size()) {
      text[static_cast<size_t>(position - 1)] = static_cast<char>('0' + k % 10);
    }
    k /= 10;
  }
}

}  // namespace orvelle
