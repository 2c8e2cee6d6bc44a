// Real-to-integer conversion of the core: truncation toward zero, saturated to the 32-bit range
// so that no value (an infinity, a NaN, a huge count) converts outside it. NaN gives 0.
#pragma once

#include <cstdint>
#include <limits>

namespace orvelle {

inline int32_t truncate_to_int(float value) {
  if (value != value) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace orvelle
