// Text of numbers for the core's records, written straight into character buffers (no streams).
// Free-format items are the shortest text that reads back as the same value; fixed-width
// fields serve the statistics table and the run-log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orvelle {

// Room that one free-format item may need: the longest shortest-round-trip float
// ("-1.17549435e-38", 15 characters) and the longest 64-bit integer (20 characters).
inline constexpr size_t kMaxItemChars = 24;

// Writes the shortest decimal text that reads back as exactly `value` ("1", "0.2", "1e-05",
// "nan", "inf") at the start of `out` and returns its length. Requires out.size() >=
// kMaxItemChars. Cost O(1).
size_t format_float(float value, std::span<char> out);

// Writes `value` in decimal at the start of `out` and returns its length. Requires out.size() >=
// kMaxItemChars. Cost O(1).
size_t format_integer(int64_t value, std::span<char> out);

// Appends `value` as a field of `width` characters with 2 decimals: rounded to the nearest
// hundredth (halves away from zero), right-aligned, "0." before the point below 1 in magnitude,
// a minus sign for every negative value (-0.001 reads "-0.00"). A NaN reads "NaN" right-aligned;
// a value that does not fit, an infinity included, fills the field with asterisks. Cost O(width).
void append_real_field(std::string& line, size_t width, float value);

// Appends `value` right-aligned in a field of `width` characters, or `width` asterisks when its
// decimal text is longer. Cost O(width).
void append_integer_field(std::string& line, size_t width, int64_t value);

}  // namespace orvelle
