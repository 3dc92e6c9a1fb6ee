// Shared utilities: the trace hook, the version text, the executable's names, field splitting,
// text cleaners and the log file. No function keeps state; all are safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace utils {

// The diagnostic trace hook. It produces no output and never evaluates its arguments' format.
template <typename... Args>
inline void DebugLog(std::string_view /*format*/, const Args&... /*args*/) noexcept {}

// The running executable's file version "major.minor.release.build", read anew on every call
// from the version record embedded in the executable. Throws platform::EResNotFound without one.
std::string GetFileVersion();

// The running executable's path as /proc/self/exe resolves it.
std::string ExecutablePath();
// The file-name part of a path (after its last '/' or '\').
std::string FileNameOf(std::string_view path);
// The file name with the first occurrence of its extension removed (x.bin.b gives xin.b).
std::string DisplayNameOf(std::string_view path);
// DisplayNameOf(ExecutablePath()) + " v" + GetFileVersion().
std::string TitleText();

// Field splitting with blanks and CR LF pairs kept inside their field.
std::string EscapeText(std::string_view text);
std::string UnescapeText(std::string_view text);
std::string GetField(std::string_view text, std::int32_t index, char delimiter);
std::int32_t FieldCount(std::string_view text, char delimiter);

// Text cleaners and the log file beside the executable; nothing in the program calls them.
std::string StripNbsp(std::string_view text);
std::string SanitizeText(std::string_view text);
std::string LogPathOf(std::string_view executable_path);
void WriteLog(std::string_view text);

}  // namespace utils
