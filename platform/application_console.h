// Console output of the application: whole lines on standard output.
#pragma once

#include <string_view>

namespace platform {

// Writes text and a line feed to standard output as one piece and flushes it, so that lines of
// different threads never mix and a reader of a pipe sees each line as soon as it is written.
// Any thread.
void WriteLine(std::string_view text);

}  // namespace platform
