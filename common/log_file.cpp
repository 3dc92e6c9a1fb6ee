// The time-stamped log file beside the executable. Each call opens and closes the file itself,
// so a line is on disk when the call returns and nothing is held between calls. No lock is
// taken: a caller that logs from several threads serialises its calls.
#include "common/log_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/path_parts.h"
#include "common/utils.h"
#include "platform/exception.h"

namespace utils {

namespace detail {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void ThrowIoError(const char* what, const std::string& path, int error) {
  throw platform::EInOutError(std::string(what) + " " + path + ": " + std::strerror(error));
}

std::string CurrentLogStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local_time{};
  ::localtime_r(&seconds, &local_time);
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const auto milliseconds = static_cast<int>(((since_epoch % 1000) + 1000) % 1000);
  return FormatLogStamp(local_time, milliseconds);
}

}  // namespace

std::string FormatLogStamp(const std::tm& local_time, int milliseconds) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ",
                local_time.tm_year + 1900, local_time.tm_mon + 1, local_time.tm_mday,
                local_time.tm_hour, local_time.tm_min, local_time.tm_sec, milliseconds);
  return stamp;
}

void AppendLogLine(const std::string& path, std::string_view text) {
  const std::string line = CurrentLogStamp() + std::string(text) + '\n';
  // "a" creates a missing file and appends to an existing one; "e" keeps it from child processes.
  FilePtr file(std::fopen(path.c_str(), "ae"));
  if (!file) ThrowIoError("Cannot open log file", path, errno);
  if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size()) {
    ThrowIoError("Cannot write log file", path, errno);  // the file closes on the way out
  }
  if (std::fclose(file.release()) != 0) ThrowIoError("Cannot close log file", path, errno);
}

}  // namespace detail

std::string LogPathOf(std::string_view executable_path) {
  std::string path = std::string(executable_path);
  constexpr std::string_view kLongPathPrefix = "\\\\?\\";
  if (const std::size_t prefix = path.find(kLongPathPrefix); prefix != std::string::npos) {
    path.erase(prefix, kLongPathPrefix.size());
  }
  if (const auto extension = detail::ExtensionOffset(path)) path.erase(*extension);
  return path + ".log";
}

void WriteLog(std::string_view text) {
  detail::AppendLogLine(LogPathOf(ExecutablePath()), text);
}

}  // namespace utils
