#include "platform/exception.h"

namespace platform {

// Not inlined, so that the return address is the throw site's.
__attribute__((noinline)) Exception::Exception(std::string class_name, const std::string& message)
    : std::runtime_error(message),
      class_name_(std::move(class_name)),
      address_(__builtin_extract_return_addr(__builtin_return_address(0))) {}

}  // namespace platform
