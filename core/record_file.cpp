#include "core/record_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/error.hpp"

namespace orvelle {
namespace {

const char* mode_text(OpenMode mode) {
  switch (mode) {
    case OpenMode::keep:
      return "ab";
    case OpenMode::append_existing:
      return "r+b";
    case OpenMode::rewrite:
      break;
  }
  return "wb";
}

const char* purpose_text(OpenMode mode) {
  return mode == OpenMode::append_existing ? "appending" : "writing";
}

std::unique_ptr<char[]> obtain_buffer(const std::string& name) {
  try {
    return std::make_unique_for_overwrite<char[]>(OutputFile::kBufferSize);
  } catch (const std::bad_alloc&) {
    throw FatalError("out of memory allocating the output buffer of " + name);
  }
}

}  // namespace

OutputFile::OutputFile(std::string name, OpenMode mode)
    : name_(std::move(name)), buffer_(obtain_buffer(name_)) {
  errno = 0;
  file_.reset(std::fopen(name_.c_str(), mode_text(mode)));
  if (!file_) fail(std::string("open ") + shown_name() + " for " + purpose_text(mode));
  // The buffer above is the only one: stdio passes every chunk straight to the system.
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  if (mode == OpenMode::append_existing && std::fseek(file_.get(), 0, SEEK_END) != 0) {
    fail("seek to the end of " + shown_name());
  }
}

OutputFile::~OutputFile() {
  if (file_ && used_ > 0) std::fwrite(buffer_.get(), 1, used_, file_.get());
}

void OutputFile::write_text(std::string_view text) {
  while (!text.empty()) {
    const size_t count = std::min(text.size(), kBufferSize);
    std::memcpy(claim(count).data(), text.data(), count);
    text.remove_prefix(count);
  }
}

void OutputFile::close() {
  if (!file_) return;
  flush();
  errno = 0;
  if (std::fclose(file_.release()) != 0) fail("close " + shown_name());
}

void OutputFile::flush() {
  errno = 0;
  if (used_ > 0 && std::fwrite(buffer_.get(), 1, used_, file_.get()) != used_) {
    fail("write " + shown_name());
  }
  used_ = 0;
}

std::string OutputFile::shown_name() const {
  return name_.empty() ? "the file with a blank name" : name_;
}

void OutputFile::fail(std::string_view what) const {
  const int error = errno;
  std::string message = "cannot " + std::string(what);
  if (error != 0) message += std::string(": ") + std::strerror(error);
  throw FatalError(message);
}

}  // namespace orvelle
