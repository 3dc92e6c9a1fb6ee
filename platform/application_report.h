// The exception report that the run loop writes when an exception leaves a step:
//   "Exception at " <address> ": " <class name> ":" LF <message> ["."]
// The address is upper-case hexadecimal, zero-padded to the pointer width (16 digits on a 64-bit
// build, 8 on a 32-bit one); the "." is added unless the text already ends with one; the whole
// text is cut to 255 characters. The caller ends it with a line feed.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kExceptionReportLimit = 255;

std::string FormatExceptionReport(const void* address, std::string_view class_name,
                                  std::string_view message);

// The report of an exception object: class name and throw address of a platform::Exception;
// for any other std::exception the demangled name of its type and a null address.
std::string ExceptionReportOf(const std::exception& error);

// The report of the exception being handled when it is no std::exception (call inside catch).
std::string CurrentForeignExceptionReport();

}  // namespace platform
