// A 32-bit port value names the port of its low 16 bits.
#include "platform/port_bits.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(LowPortBits, KeepsTheLowSixteenBits) {
  const struct {
    std::int32_t value;
    std::uint16_t port;
  } cases[] = {
      {0, 0},
      {80, 80},
      {65535, 65535},
      {65536, 0},
      {65616, 80},
      {-1, 65535},
      {-65456, 80},
      {std::numeric_limits<std::int32_t>::min(), 0},
      {std::numeric_limits<std::int32_t>::max(), 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::LowPortBits(c.value), c.port) << c.value;
}

}  // namespace
