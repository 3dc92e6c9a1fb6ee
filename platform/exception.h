// The failures the system reports. Every one carries the class name that the exception report
// shows and the address at which it was raised.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
 public:
  Exception(std::string class_name, const std::string& message);

  const std::string& ClassName() const noexcept { return class_name_; }
  // Code address of the throw site (the caller of the constructor).
  const void* Address() const noexcept { return address_; }

 private:
  std::string class_name_;
  const void* address_;
};

#define ZOLT_DECLARE_EXCEPTION(Name)                                         \
  class Name : public Exception {                                            \
   public:                                                                   \
    explicit Name(const std::string& message) : Exception(#Name, message) {} \
  };

// A text that is not a number ("\"$7G\" is an invalid integer").
ZOLT_DECLARE_EXCEPTION(EConvertError)
// A resource missing from the executable ("Resource \"1\" not found").
ZOLT_DECLARE_EXCEPTION(EResNotFound)
// A file that cannot be created, opened, written or closed.
ZOLT_DECLARE_EXCEPTION(EInOutError)
// A UDP or TCP port that cannot be bound.
ZOLT_DECLARE_EXCEPTION(EIdCouldNotBindSocket)
// Any other socket failure (send, resolve, unreachable network).
ZOLT_DECLARE_EXCEPTION(EIdSocketError)
// A thread that cannot be created.
ZOLT_DECLARE_EXCEPTION(EThread)

#undef ZOLT_DECLARE_EXCEPTION

inline constexpr const char* kCouldNotBindMessage =
    "Could not bind socket. Address and port are already in use.";

}  // namespace platform
