// What the libFuzzer targets share: a scratch file for the fuzz input, the reading rules of the
// input files written out the plain way (the oracle the readers are compared with), and the
// one way a target reports a finding.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::fuzz {

// Ends the target with a message; libFuzzer keeps the input that led here.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

inline void expect(bool holds, const std::string& what) {
  if (!holds) finding(what);
}

// A reader's fatal message must be exactly the one the reading rules give.
inline void expect_fatal(const char* message, const std::string& expected) {
  expect(message == expected,
         std::string("fatal error \"") + message + "\" where the rules say \"" + expected + "\"");
}

// Writes the fuzz input to a file of this process's own and returns its name.
inline const std::string& write_scratch_file(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/orvelle_fuzz_" + std::to_string(::getpid()) + ".txt";
  }();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) finding("cannot create the scratch file " + path);
  if (size > 0 && std::fwrite(data, 1, size, file) != size) finding("cannot write " + path);
  std::fclose(file);
  return path;
}

inline bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '\r';
}

// The lines of a text: broken at every '\n'; a text that ends without one has a last line.
inline std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t stop = text.find('\n');
    if (stop == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, stop));
    text.remove_prefix(stop + 1);
  }
  return lines;
}

inline std::vector<std::string_view> values_of(std::string_view line) {
  std::vector<std::string_view> values;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_separator(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !is_separator(line[i])) ++i;
    if (i > start) values.push_back(line.substr(start, i - start));
  }
  return values;
}

// An integer value: at most one sign, then decimal digits only, within 32 bits.
inline std::optional<int32_t> integer_of(std::string_view value) {
  bool negative = false;
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
    negative = value[0] == '-';
    value.remove_prefix(1);
  }
  if (value.empty()) return std::nullopt;
  int64_t magnitude = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > int64_t{1} << 31) return std::nullopt;
  }
  const int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(result);
}

}  // namespace orvelle::fuzz
