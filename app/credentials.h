// The credentials of basic authentication as the -a value gives them.
#pragma once

#include <string>
#include <utility>

namespace app {

// "user:password": the user name is the text before the first ':' and the password everything
// after it, byte for byte (further colons, quotes, blanks and control characters included). A
// value without ':' names the user alone: the password is then the value and a line feed, as the
// field splitting gives it.
std::pair<std::string, std::string> SplitCredentials(const std::string& value);

}  // namespace app
