// Failures of the core: one exception type whose message names the file, line, array or value.
// The core never decides what a failure does; the Python boundary ends the process with it.
#pragma once

#include <stdexcept>
#include <string>

namespace orvelle {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace orvelle
