#include "app/credentials.h"

#include "common/utils.h"

namespace app {

std::pair<std::string, std::string> SplitCredentials(const std::string& value) {
  const std::size_t colon = value.find(':');
  // A password is a secret: it is taken as given, never run through the field splitting.
  if (colon != std::string::npos) return {value.substr(0, colon), value.substr(colon + 1)};
  return {utils::GetField(value, 0, ':'), utils::GetField(value, 1, ':')};
}

}  // namespace app
