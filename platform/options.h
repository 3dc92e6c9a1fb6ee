// The command line as the application frame sees it: the option check, the presence test and the
// value lookup. Options come in a one-letter form ("-t 30") and a long form ("--timeout=30").
//
// The two option texts name what is accepted: letters such as "h o: f: s" and long names such as
// "help on: off: scan", where a ":" after a letter or name marks one that requires a value and
// blanks only separate the entries.
//
// Rules of the check, walked from the first argument to the last, stopping at the first fault:
//  - an empty argument, or one that does not begin with "-", is no option and passes;
//  - "-" alone is a fault;
//  - "--name" / "--name=value": the name is the text up to the first "="; a value-taking name
//    needs the "=" (a long option never takes the next argument), a flag must not have one, an
//    unknown name ("--" alone included) is a fault;
//  - "-abc": every letter must be known; a value-taking letter must be the last of its argument
//    and be followed by a non-empty argument that does not begin with "-" (its value, skipped);
//  - letters and names are compared with their case.
//
// Presence and value look only at single-option arguments: "-x" exactly, or "--name" alone or
// with "=". A group such as "-qs" passes the check, but none of its letters counts as present.
//
// An object is immutable after construction, so any thread may use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class CommandLine {
 public:
  // The arguments without the program name.
  explicit CommandLine(std::vector<std::string> arguments);

  // Empty when every argument passes, otherwise a description of the first fault.
  std::string CheckOptions(std::string_view letters, std::string_view long_names) const;

  // True when some argument is exactly "-<letter>", "--<name>" or begins with "--<name>=".
  bool HasOption(char letter, std::string_view long_name) const;

  // The argument after the last exact "-<letter>"; else the text after the first "=" of the
  // last "--<name>=..."; else empty. The letter form counts first, whatever the order.
  std::string GetOptionValue(char letter, std::string_view long_name) const;

  std::int32_t ParamCount() const { return static_cast<std::int32_t>(arguments_.size()); }

 private:
  std::vector<std::string> arguments_;
};

}  // namespace platform
