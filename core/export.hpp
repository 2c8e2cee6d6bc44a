// Node labels and the three files that describe one sampled sub-network.
#pragma once

#include <cstdint>
#include <span>

namespace orvelle {

// Writes the id lowest decimal digits of number into characters 1..id of text, zero-padded on
// the left; characters after id are untouched, nothing is written for id <= 0, and no character
// beyond the text is ever written (when id exceeds it, the text receives the leading digits of
// the id-wide label). A negative number is written by its magnitude.
void numbstr(int32_t id, int32_t number, std::span<char> text);

}  // namespace orvelle
