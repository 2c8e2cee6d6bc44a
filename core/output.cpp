#include "core/output.hpp"

#include <cstdio>
#include <string>
#include <utility>

namespace orvelle {
namespace {

OutputSink& current_sink() {
  static OutputSink sink;
  return sink;
}

}  // namespace

void set_output_sink(OutputSink sink) {
  current_sink() = std::move(sink);
}

void write_record(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  if (current_sink()) {
    current_sink()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace orvelle
