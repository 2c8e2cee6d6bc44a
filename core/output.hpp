// The core's one screen channel. Every progress line of the core goes through write_record, so
// the host decides where screen output lands (the Python module routes it to sys.stdout).
#pragma once

#include <functional>
#include <string_view>

namespace orvelle {

// Receives text exactly as it is to appear, line breaks included.
using OutputSink = std::function<void(std::string_view text)>;

// Replaces the sink; an empty sink restores the default (the C standard output stream).
void set_output_sink(OutputSink sink);

// Writes one record: the text followed by a line break.
void write_record(std::string_view text);

}  // namespace orvelle
