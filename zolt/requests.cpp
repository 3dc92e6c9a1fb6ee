#include "zolt/requests.h"

#include <algorithm>
#include <cstring>

namespace zolt {

namespace {

// The long header of a packet built for command, as the head of a longer record.
THeader HeaderFor(const TMacAddress& mac_address, TCommand command) {
  const TIdBytes bytes = TPacket(mac_address, command).GetBytes();
  THeader header;
  static_assert(sizeof(header) == 18);
  std::memcpy(&header, bytes.data(), sizeof(header));
  return header;
}

}  // namespace

TIdBytes MakeScanRequest() {
  return TPacket(cmdScan).GetBytes();
}

TIdBytes MakeDiscoverRequest(const TMacAddress& mac_address) {
  return TPacket(mac_address, cmdDiscover).GetBytes();
}

TIdBytes MakeSubscribeRequest(const TMacAddress& mac_address) {
  TSubscribePacket packet;
  packet.Header = HeaderFor(mac_address, cmdSubscribe);
  std::reverse_copy(mac_address.begin(), mac_address.end(), packet.ReversedMacAddress.begin());
  packet.Padding = kPadding;
  return BytesOf(packet);
}

TIdBytes MakeControlRequest(const TMacAddress& mac_address, std::int32_t state) {
  TControlPacket packet;
  packet.Header = HeaderFor(mac_address, cmdControl);
  packet.Payload = {0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(state & 0xFF)};
  return BytesOf(packet);
}

}  // namespace zolt
