// The pieces of the log-file writer, apart so that they can be exercised on a path of the
// caller's choosing and a fixed time.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace utils::detail {

// "[yyyy-mm-dd hh:nn:ss.zzz] " for a broken-down local time and its milliseconds (0 to 999).
std::string FormatLogStamp(const std::tm& local_time, int milliseconds);

// Appends the current local time stamp, text and LF to the file at path, creating the file if
// it is missing. The file is open only during the call. Throws platform::EInOutError.
void AppendLogLine(const std::string& path, std::string_view text);

}  // namespace utils::detail
