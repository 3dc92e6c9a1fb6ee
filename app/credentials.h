// The credentials of basic authentication as the -a value gives them.
#pragma once

#include <string>
#include <utility>

namespace app {

// "user:password": the user name is the text before the first ':' and the password everything
// after it, byte for byte (further colons, quotes, blanks and control characters included). A
// value without ':' goes through the field splitting: the first field is the user name, the
// second the password, and a value of one field gives that field and a line feed as the password.
std::pair<std::string, std::string> SplitCredentials(const std::string& value);

}  // namespace app
