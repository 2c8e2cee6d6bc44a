// Any bytes as a link file: read_link_file must return exactly the links that the reading
// rules give, or fail with the FatalError that names the file (and the line, for a node number
// below 1). Anything else is a finding.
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

Expected read_by_the_rules(std::string_view text, const std::string& path) {
  Expected expected;
  size_t line_number = 0;
  for (std::string_view line : lines_of(text)) {
    ++line_number;
    const auto values = values_of(line);
    if (values.empty()) continue;
    if (values.size() < 2) break;
    const auto i = integer_of(values[0]);
    const auto j = integer_of(values[1]);
    if (!i || !j) break;
    if (*i < 1 || *j < 1) {
      expected.fatal =
          "node number below 1 in link file " + path + " at line " + std::to_string(line_number);
      return expected;
    }
    expected.links.first.push_back(*i);
    expected.links.second.push_back(*j);
    expected.links.largest_node = std::max({expected.links.largest_node, *i, *j});
  }
  if (expected.links.first.empty()) expected.fatal = "link file " + path + " holds no link";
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
  } catch (const orvelle::FatalError& error) {
    expect_fatal(error.what(), expected.fatal);
  }
  return 0;
}
