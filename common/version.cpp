// The version text of the running executable.
#include "common/utils.h"
#include "common/version_resource.h"

namespace utils {

// Read from the file on every call: nothing is cached, and concurrent calls share nothing.
std::string GetFileVersion() {
  return detail::FileVersionOfExecutable("/proc/self/exe");
}

}  // namespace utils
