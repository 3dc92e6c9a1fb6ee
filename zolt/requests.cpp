/*
 * Builds the four requests as byte vectors. Scan and discover are bare TPacket headers. Subscribe
 * and control copy TPacket's long header into a larger record and fill their own tail.
 */
#include "zolt/requests.h"

#include <algorithm>

namespace zolt {

TIdBytes MakeScanRequest() {
  return TPacket(cmdScan).GetBytes();
}

TIdBytes MakeDiscoverRequest(const TMacAddress& mac_address) {
  return TPacket(mac_address, cmdDiscover).GetBytes();
}

TIdBytes MakeSubscribeRequest(const TMacAddress& mac_address) {
  TSubscribePacket packet;
  packet.Header = TPacket(mac_address, cmdSubscribe).LongHeader;
  std::reverse_copy(mac_address.begin(), mac_address.end(), packet.ReversedMacAddress.begin());
  packet.Padding = kPadding;
  return BytesOf(packet);
}

TIdBytes MakeControlRequest(const TMacAddress& mac_address, std::int32_t state) {
  TControlPacket packet;
  packet.Header = TPacket(mac_address, cmdControl).LongHeader;
  // state & 0xFF keeps only the low byte: 256 goes out as 0.
  packet.Payload = {0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(state & 0xFF)};
  return BytesOf(packet);
}

}  // namespace zolt
