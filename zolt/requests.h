// The four requests as the worker sends them, each built through TPacket and its record.
#pragma once

#include <cstdint>

#include "zolt/packet.h"

namespace zolt {

TIdBytes MakeScanRequest();                                     // 6 bytes
TIdBytes MakeDiscoverRequest(const TMacAddress& mac_address);   // 18 bytes
TIdBytes MakeSubscribeRequest(const TMacAddress& mac_address);  // 30 bytes
// Only the low 8 bits of state travel, as byte 22.
TIdBytes MakeControlRequest(const TMacAddress& mac_address, std::int32_t state);  // 23 bytes

}  // namespace zolt
