#include "core/format.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace orvelle {
namespace {

// Floats of this magnitude or more are integers, so their hundredths are always zero.
constexpr float kIntegralFloats = 0x1p24f;

void append_right_aligned(std::string& line, size_t width, std::string_view text) {
  if (text.size() > width) {
    line.append(width, '*');
    return;
  }
  line.append(width - text.size(), ' ');
  line.append(text);
}

// Text of a finite value with 2 decimals, halves rounded away from zero. The product by 100 is
// exact in double precision, so the rounding sees the float's exact value.
size_t format_hundredths(float value, std::span<char, 64> out) {
  char* cursor = out.data();
  char* const end = out.data() + out.size();
  if (value < 0.0f) *cursor++ = '-';
  const double magnitude = std::fabs(static_cast<double>(value));
  uint64_t fraction = 0;
  if (magnitude >= kIntegralFloats) {
    cursor = std::to_chars(cursor, end, magnitude, std::chars_format::fixed, 0).ptr;
  } else {
    const auto hundredths = static_cast<uint64_t>(std::round(magnitude * 100.0));
    cursor = std::to_chars(cursor, end, hundredths / 100).ptr;
    fraction = hundredths % 100;
  }
  *cursor++ = '.';
  *cursor++ = static_cast<char>('0' + fraction / 10);
  *cursor++ = static_cast<char>('0' + fraction % 10);
  return static_cast<size_t>(cursor - out.data());
}

}  // namespace

size_t format_float(float value, std::span<char> out) {
  return static_cast<size_t>(std::to_chars(out.data(), out.data() + out.size(), value).ptr -
                             out.data());
}

size_t format_integer(int64_t value, std::span<char> out) {
  return static_cast<size_t>(std::to_chars(out.data(), out.data() + out.size(), value).ptr -
                             out.data());
}

void append_real_field(std::string& line, size_t width, float value) {
  if (std::isnan(value)) {
    append_right_aligned(line, width, "NaN");
  } else if (std::isinf(value)) {
    line.append(width, '*');
  } else {
    std::array<char, 64> text;
    append_right_aligned(line, width, {text.data(), format_hundredths(value, text)});
  }
}

void append_integer_field(std::string& line, size_t width, int64_t value) {
  std::array<char, kMaxItemChars> text;
  append_right_aligned(line, width, {text.data(), format_integer(value, text)});
}

}  // namespace orvelle
