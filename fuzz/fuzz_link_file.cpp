// Any bytes as a link file: read_link_file must return exactly the links that the reading
// rules give and say where the reading stopped early, or fail with the FatalError that names the
// file (and the line, for a node number below 1 or a first line that stops the reading).
// Anything else is a finding.
#include <algorithm>

#include "core/error.hpp"
#include "core/network_input.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace orvelle::fuzz;

struct Expected {
  orvelle::LinkLines links;
  std::string fatal;  // the whole message when the read must fail
};

// The stop at line `number` of `lines`: its first 40 characters, bytes other than printable
// ASCII shown as '?', and the non-blank lines after it.
orvelle::ReadingStop stop_at(const std::vector<std::string_view>& lines, size_t number) {
  orvelle::ReadingStop stop;
  stop.line = number;
  const std::string_view line = lines[number - 1];
  for (char c : line.substr(0, 40)) stop.start.push_back(c >= ' ' && c <= '~' ? c : '?');
  if (line.size() > 40) stop.start += "...";
  for (size_t k = number; k < lines.size(); ++k)
    stop.lines_left += values_of(lines[k]).empty() ? 0 : 1;
  return stop;
}

Expected read_by_the_rules(std::string_view text, const std::string& path) {
  Expected expected;
  const std::vector<std::string_view> lines = lines_of(text);
  size_t line_number = 0;
  for (std::string_view line : lines) {
    ++line_number;
    const auto values = values_of(line);
    if (values.empty()) continue;
    const auto i = integer_of(values[0]);
    const auto j = values.size() < 2 ? std::nullopt : integer_of(values[1]);
    if (!i || !j) {
      expected.links.stop = stop_at(lines, line_number);
      break;
    }
    if (*i < 1 || *j < 1) {
      expected.fatal =
          "node number below 1 in link file " + path + " at line " + std::to_string(line_number);
      return expected;
    }
    expected.links.first.push_back(*i);
    expected.links.second.push_back(*j);
    expected.links.largest_node = std::max({expected.links.largest_node, *i, *j});
  }
  if (expected.links.first.empty()) {
    expected.fatal = "link file " + path + " holds no link";
    if (const auto& stop = expected.links.stop) {
      expected.fatal += ": its line " + std::to_string(stop->line) + " (\"" + stop->start +
                        "\") does not give two integers";
    }
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = write_scratch_file(data, size);
  const Expected expected = read_by_the_rules({reinterpret_cast<const char*>(data), size}, path);
  try {
    const orvelle::LinkLines links = orvelle::read_link_file(path);
    expect(expected.fatal.empty(), "links read where the rules say: " + expected.fatal);
    expect(links.first == expected.links.first && links.second == expected.links.second,
           "links differ from the reading rules");
    expect(links.largest_node == expected.links.largest_node, "wrong largest node number");
    const auto& stop = expected.links.stop;
    expect(links.stop.has_value() == stop.has_value(), "reading stopped where the rules go on");
    expect(!stop || (links.stop->line == stop->line && links.stop->start == stop->start &&
                     links.stop->lines_left == stop->lines_left),
           "reading stopped elsewhere than the rules say");
  } catch (const orvelle::FatalError& error) {
    expect_fatal(error.what(), expected.fatal);
  }
  return 0;
}
