// Shared utilities: the trace hook, the version text, the executable's names, field splitting,
// text cleaners and the log file. No function keeps state; all are safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The delimited-text reading, without escaping: fields end at the delimiter or at a byte from 0
// to 32 (blank included); such bytes around a delimiter and at either end are dropped; two
// delimiters in a row and a delimiter at the end give empty fields; a '"' where a field begins
// protects delimiters and low bytes up to the next lone '"' ("" inside stands for one '"'). An
// empty or blank text gives no field.
std::vector<std::string> SplitDelimited(std::string_view text, char delimiter);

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
