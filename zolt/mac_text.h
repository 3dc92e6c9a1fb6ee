// Reading a MAC address typed by the user ("7A-76-19-0B-94-28", "7A:76:19:0B:94:28", ...).
#pragma once

#include <cstdint>
#include <string_view>

#include "zolt/packet.h"

namespace zolt {

struct TParsedMac {
  TMacAddress bytes{};      // bytes without a group stay 0
  bool has_groups = false;  // no group at all means a scan worker
};

// ':' and '-' both separate groups, as do ',' and blanks. Each group is read as a hexadecimal
// number and its low 8 bits are stored, the first group into byte 0. Groups past the sixth are
// still checked but not stored. Throws platform::EConvertError ("\"$<group>\" is an invalid
// integer") for a group that is empty, holds anything but hexadecimal digits, or exceeds 32 bits.
TParsedMac ParseMacText(std::string_view text);

// "$" + group read as a hexadecimal number of at most 32 bits; throws platform::EConvertError.
std::uint32_t HexGroupToInt(std::string_view group);

}  // namespace zolt
