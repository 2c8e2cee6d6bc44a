#include "core/record_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/error.hpp"

namespace orvelle {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the process's umask
constexpr int kTemporaryNameAttempts = 100;

int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::keep:
      return O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    case OpenMode::replace:
    case OpenMode::replace_with_records:
      return O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    case OpenMode::rewrite:
      break;
  }
  return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
}

std::unique_ptr<char[]> obtain_buffer(const std::string& name) {
  try {
    return std::make_unique_for_overwrite<char[]>(OutputFile::kBufferSize);
  } catch (const std::bad_alloc&) {
    throw FatalError("out of memory allocating the output buffer of " + name);
  }
}

// Writes all `size` bytes, going on after partial writes; false with errno set on failure.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A name for the replacement of `name` in the same directory, unique to this process and call:
// "dir/.base.PID-K.tmp".
std::string temporary_name(const std::string& name) {
  static std::atomic<unsigned> calls{0};
  const size_t slash = name.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(0, base) + "." + name.substr(base) + "." + std::to_string(::getpid()) + "-" +
         std::to_string(calls.fetch_add(1)) + ".tmp";
}

// The process number in the name of a replacement's temporary file (see temporary_name), or
// nullopt for a name of any other form.
std::optional<pid_t> temporary_owner(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  const size_t dot = name.rfind('.');
  const size_t dash = name.rfind('-');
  // ".NAME" before the last dot, "PID-K" after it
  if (dot < 2 || dash == std::string_view::npos || dash < dot) return std::nullopt;
  const std::string_view pid = name.substr(dot + 1, dash - dot - 1);
  const std::string_view call = name.substr(dash + 1);
  const auto digits = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid) || !digits(call)) return std::nullopt;
  pid_t number = 0;
  const bool read = std::from_chars(pid.data(), pid.data() + pid.size(), number).ec == std::errc();
  if (!read || number < 1) return std::nullopt;
  return number;
}

// Whether no process has the number `pid`; a process of another user, which may not be
// signalled, exists.
bool process_gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A replacement is refused at once where the file itself could not be opened for writing: a
// blank name, or a directory of that name. Returns the error number, or 0.
int replacement_refusal(const std::string& name) {
  if (name.empty()) return ENOENT;
  struct stat existing{};
  return ::stat(name.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode) ? EISDIR : 0;
}

[[noreturn]] void fail_with_errno(int error, std::string message) {
  if (error != 0) message += std::string(": ") + std::strerror(error);
  throw FatalError(message);
}

std::string shown(const std::string& name) {
  return name.empty() ? "the file with a blank name" : name;
}

// Opens a new temporary file beside `name` for its replacement and sets `temporary` to its name;
// fatal, naming `name`, when none can be opened.
FileDescriptor open_temporary(const std::string& name, std::string& temporary) {
  int error = replacement_refusal(name);
  for (int attempt = 0; error == 0 && attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = temporary_name(name);
    FileDescriptor file(::open(temporary.c_str(), open_flags(OpenMode::replace), kNewFileMode));
    if (file) return file;
    error = errno == EEXIST ? 0 : errno;
  }
  temporary.clear();
  fail_with_errno(error == 0 ? EEXIST : error, "cannot open " + shown(name) + " for writing");
}

// Closes `file`; fatal, naming `name`, when that fails, after removing the temporary file (if
// any) and forgetting its name.
void close_file(FileDescriptor& file, std::string& temporary, const std::string& name) {
  errno = 0;
  if (::close(file.release()) == 0) return;
  const int error = errno;
  if (!temporary.empty()) ::unlink(temporary.c_str());
  temporary.clear();
  fail_with_errno(error, "cannot close " + shown(name));
}

// Renames `temporary` over `name`, removing it when that fails; fatal, naming `name`, on failure.
void rename_temporary(const std::string& temporary, const std::string& name) {
  if (std::rename(temporary.c_str(), name.c_str()) == 0) return;
  const int error = errno;
  ::unlink(temporary.c_str());
  fail_with_errno(error, "cannot replace " + shown(name) + " by its new contents");
}

}  // namespace

OutputFile::OutputFile(std::string name, OpenMode mode)
    : name_(std::move(name)), buffer_(obtain_buffer(name_)) {
  errno = 0;
  if (mode == OpenMode::replace || mode == OpenMode::replace_with_records) {
    file_ = open_temporary(name_, temporary_);
    publish_when_given_up_ = mode == OpenMode::replace_with_records;
    return;
  }
  file_ = FileDescriptor(::open(name_.c_str(), open_flags(mode), kNewFileMode));
  if (!file_) fail("open " + shown_name() + " for writing");
}

OutputFile::~OutputFile() {
  if (!file_) return;
  if (temporary_.empty()) {
    if (used_ > 0) write_all(file_.get(), buffer_.get(), used_);
    return;
  }
  if (publish_when_given_up_) {
    try {
      close();
      return;
    } catch (...) {
      if (!file_) return;  // close() failed after closing, and removed the temporary file
    }
  }
  file_ = FileDescriptor();
  ::unlink(temporary_.c_str());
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
  close_file(file_, temporary_, name_);
  if (temporary_.empty()) return;
  FileDescriptor old(::open(name_.c_str(), O_PATH | O_CLOEXEC));
  rename_temporary(std::exchange(temporary_, {}), name_);
  let_go(std::move(old));
}

void OutputFile::flush() {
  errno = 0;
  if (used_ > 0 && !write_all(file_.get(), buffer_.get(), used_)) {
    publish_when_given_up_ = false;
    fail("write " + shown_name());
  }
  used_ = 0;
}

std::string OutputFile::shown_name() const {
  return shown(name_);
}

void OutputFile::fail(std::string_view what) const {
  fail_with_errno(errno, "cannot " + std::string(what));
}

PieceFile::PieceFile(std::string name)
    : name_(std::move(name)), file_(open_temporary(name_, temporary_)) {}

PieceFile::~PieceFile() {
  file_ = FileDescriptor();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void PieceFile::write_at(size_t offset, std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t written =
        ::pwrite(file_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      fail_with_errno(errno, "cannot write " + shown(name_));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    offset += static_cast<size_t>(written);
  }
}

void PieceFile::set_size(size_t size) const {
  if (::ftruncate(file_.get(), static_cast<off_t>(size)) != 0) {
    fail_with_errno(errno, "cannot write " + shown(name_));
  }
}

void PieceFile::close() {
  ::sync_file_range(file_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  close_file(file_, temporary_, name_);
}

FileDescriptor PieceFile::publish() {
  FileDescriptor old(::open(name_.c_str(), O_PATH | O_CLOEXEC));
  rename_temporary(std::exchange(temporary_, {}), name_);
  return old;
}

void let_go(FileDescriptor file) {
  if (!file) return;
  try {
    std::thread([held = std::move(file)]() mutable { held = FileDescriptor(); }).detach();
  } catch (const std::system_error&) {
    // The thread's function, and with it the descriptor, is gone: the file is closed.
  }
}

void remove_stale_temporaries(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<pid_t> owner = temporary_owner(entry->path().filename().native());
    if (owner && entry->symlink_status(error).type() == fs::file_type::regular &&
        process_gone(*owner)) {
      fs::remove(entry->path(), error);
    }
    error.clear();
  }
}

void append_whole_line(const std::string& name, std::string_view line) {
  errno = 0;
  const FileDescriptor log(::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!log) fail_with_errno(errno, "cannot open " + name + " for appending");
  ssize_t written = 0;
  do {
    written = ::write(log.get(), line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(line.size())) return;
  int error = errno;
  if (written > 0) {
    // The rest once more, only to learn why the file took part of the line; what it writes is
    // cut away below with the part.
    errno = 0;
    const ssize_t rest = ::write(log.get(), line.data() + written, line.size() - written);
    error = errno;
    written += std::max<ssize_t>(rest, 0);
    // The offset after an append is the end of what this process wrote: the line began
    // `written` bytes before it. A line another process appended after the cut one is lost
    // with it, on a file system that has just refused this one.
    const off_t end = ::lseek(log.get(), 0, SEEK_CUR);
    if (end < written || ::ftruncate(log.get(), end - written) != 0) {
      fail_with_errno(errno, "cannot append to " + name +
                                 ", and the part of the line it took cannot be cut away");
    }
  }
  fail_with_errno(error, "cannot append to " + name);
}

}  // namespace orvelle
