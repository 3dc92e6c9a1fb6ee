/*
 * Checks and queries the argument list against two option texts. CheckOptions walks the arguments
 * once, looks each letter or long name up with FindLetter or FindLongName, and reports the first
 * fault through Describe. HasOption and GetOptionValue ignore the option texts: they match whole
 * single-option arguments, with IsLongOptionOf deciding whether an argument is the long name alone
 * or followed by '='.
 */
#include "platform/options.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace platform {

namespace {

// How an option text declares one letter or long name.
enum class Takes { kNothing, kValue };

// Letters: every character except blanks and ':'; a ':' right after a letter marks a value.
std::optional<Takes> FindLetter(std::string_view letters, char letter) {
  // ':' and ' ' are syntax in the letter text. Without this check, "-:" would pass against "o:"
  // because the ':' found at its end is followed by nothing.
  if (letter == ':' || letter == ' ') return std::nullopt;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (letters[i] != letter) continue;
    // In "h o:" the 'o' at index 2 is followed by ':' and takes a value; the 'h' at 0 is followed
    // by a blank and does not.
    const bool value = i + 1 < letters.size() && letters[i + 1] == ':';
    return value ? Takes::kValue : Takes::kNothing;
  }
  return std::nullopt;
}

// Long names: entries separated by blanks; an entry ending in ':' takes a value.
std::optional<Takes> FindLongName(std::string_view long_names, std::string_view name) {
  std::size_t pos = 0;
  while (pos < long_names.size()) {
    // After the last entry, find gives npos, which min turns into the text's end; pos then passes
    // the end and the loop stops.
    const std::size_t end = std::min(long_names.find(' ', pos), long_names.size());
    std::string_view entry = long_names.substr(pos, end - pos);
    pos = end + 1;
    // Runs of blanks give empty entries, which are skipped.
    if (entry.empty()) continue;
    Takes takes = Takes::kNothing;
    if (entry.back() == ':') {
      entry.remove_suffix(1);
      takes = Takes::kValue;
    }
    // An entry that is ':' alone becomes empty and matches nothing, not even the empty name of a
    // bare "--".
    if (!entry.empty() && entry == name) return takes;
  }
  return std::nullopt;
}

std::string Describe(std::size_t index, std::string_view what, std::string_view argument) {
  // index + 1, so the first argument after the program name is reported as 1.
  return "Argument " + std::to_string(index + 1) + " (\"" + std::string(argument) +
         "\"): " + std::string(what);
}

bool IsLongOptionOf(std::string_view argument, std::string_view long_name) {
  if (!argument.starts_with("--")) return false;
  argument.remove_prefix(2);
  if (!argument.starts_with(long_name)) return false;
  argument.remove_prefix(long_name.size());
  // The name must end at the argument's end or at '=', so "--one" does not count as "--on".
  return argument.empty() || argument.front() == '=';
}

}  // namespace

CommandLine::CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

std::string CommandLine::CheckOptions(std::string_view letters, std::string_view long_names) const {
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    const std::string_view argument = arguments_[i];
    if (argument.empty() || argument.front() != '-') continue;
    if (argument == "-") return Describe(i, "a lone \"-\" is no option", argument);

    if (argument.starts_with("--")) {
      const std::string_view rest = argument.substr(2);
      const std::size_t equals = rest.find('=');
      // With no '=', substr up to npos keeps the whole rest as the name.
      const std::string_view name = rest.substr(0, equals);
      const bool has_value = equals != std::string_view::npos;
      const auto takes = FindLongName(long_names, name);
      if (!takes) return Describe(i, "unknown option", argument);
      if (*takes == Takes::kValue && !has_value) return Describe(i, "needs \"=value\"", argument);
      if (*takes == Takes::kNothing && has_value) return Describe(i, "takes no value", argument);
      continue;
    }

    const std::string_view group = argument.substr(1);
    for (std::size_t k = 0; k < group.size(); ++k) {
      const auto takes = FindLetter(letters, group[k]);
      if (!takes) return Describe(i, "unknown option letter", argument);
      if (*takes == Takes::kNothing) continue;
      // With letters "h o:", "-ho x" passes while "-oh x" is a fault.
      if (k + 1 != group.size()) return Describe(i, "a value letter must come last", argument);
      if (i + 1 >= arguments_.size()) return Describe(i, "missing value", argument);
      const std::string_view value = arguments_[i + 1];
      // A value beginning with '-' is taken for another option, so "-t -5" fails, while
      // "--timeout=-5" can carry a negative number.
      if (value.empty() || value.front() == '-') return Describe(i, "missing value", argument);
      ++i;  // the value is no option
    }
  }
  return {};
}

bool CommandLine::HasOption(char letter, std::string_view long_name) const {
  const std::string short_form{'-', letter};
  for (const std::string& argument : arguments_) {
    if (argument == short_form || IsLongOptionOf(argument, long_name)) return true;
  }
  return false;
}

std::string CommandLine::GetOptionValue(char letter, std::string_view long_name) const {
  const std::string short_form{'-', letter};
  // Searched from the end, so the last one wins: "-t 5 -t 9" gives "9", and a trailing "-t" gives
  // an empty text.
  for (std::size_t i = arguments_.size(); i-- > 0;) {
    if (arguments_[i] != short_form) continue;
    return i + 1 < arguments_.size() ? arguments_[i + 1] : std::string{};
  }
  for (std::size_t i = arguments_.size(); i-- > 0;) {
    const std::string& argument = arguments_[i];
    if (!IsLongOptionOf(argument, long_name)) continue;
    // The first '=' ends the name, so "--on=a=b" gives "a=b".
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) continue;  // "--name" alone carries no value
    return argument.substr(equals + 1);
  }
  return {};
}

}  // namespace platform
