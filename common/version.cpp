// The version text of the running executable.
#include "common/utils.h"
#include "common/version_resource.h"

namespace utils {

// Read from the loaded record on every call: nothing is cached, and concurrent calls only read
// memory that never changes.
std::string GetFileVersion() {
  return detail::FileVersionOfResources(detail::ProgramResources());
}

}  // namespace utils
