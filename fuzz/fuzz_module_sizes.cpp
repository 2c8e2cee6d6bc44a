// Any bytes as a module-size file: read_module_sizes must return exactly the sizes that the
// reading rules give, or fail with the FatalError that names the file and the line of a
// negative size. Anything else is a finding.
#include "core/error.hpp"
#include "core/network_input.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace orvelle::fuzz;

struct Expected {
  std::vector<int32_t> sizes;
  std::string fatal;  // the whole message when the read must fail
};

Expected read_by_the_rules(std::string_view text, const std::string& path) {
  Expected expected;
  size_t line_number = 0;
  for (std::string_view line : lines_of(text)) {
    ++line_number;
    const auto values = values_of(line);
    if (values.empty()) continue;
    const auto size = integer_of(values[0]);
    if (!size) break;
    if (*size < 0) {
      expected.fatal = "negative module size " + std::to_string(*size) + " in module-size file " +
                       path + " at line " + std::to_string(line_number);
      return expected;
    }
    expected.sizes.push_back(*size);
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = write_scratch_file(data, size);
  const Expected expected = read_by_the_rules({reinterpret_cast<const char*>(data), size}, path);
  try {
    const std::vector<int32_t> sizes = orvelle::read_module_sizes(path).sizes;
    expect(expected.fatal.empty(), "sizes read where the rules say: " + expected.fatal);
    expect(sizes == expected.sizes, "sizes differ from the reading rules");
  } catch (const orvelle::FatalError& error) {
    expect_fatal(error.what(), expected.fatal);
  }
  return 0;
}
