// Ports arrive as 32-bit option values; a UDP or TCP port is 16 bits wide.
#pragma once

#include <cstdint>

namespace platform {

// Only the low 16 bits of the value count: 65616 is port 80 and -1 is port 65535.
constexpr std::uint16_t LowPortBits(std::int32_t port) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(port) & 0xFFFFu);
}

}  // namespace platform
