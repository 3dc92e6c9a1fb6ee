/*
 * Builds request headers. Each constructor fills one header with MAGIC_KEY, the length from
 * GetLength and the command word, all big-endian through TWordBE. GetBytes then picks which header
 * to serialise.
 */
#include "zolt/packet.h"

namespace zolt {

namespace {

TWordBE WordOf(TCommand command) {
  return TWordBE::From(static_cast<std::uint16_t>(command));
}

TWordBE LengthOf(TCommand command) {
  return TWordBE::From(static_cast<std::uint16_t>(TPacket::GetLength(command)));
}

}  // namespace

TPacket::TPacket(TCommand command) : Command(command) {
  ShortHeader.Magic = TWordBE::From(MAGIC_KEY);
  // Length is the size of the whole request, not of this header; the 6-byte scan header says 6.
  ShortHeader.Length = LengthOf(command);
  ShortHeader.Command = WordOf(command);
}

TPacket::TPacket(const TMacAddress& mac_address, TCommand command) : Command(command) {
  LongHeader.Magic = TWordBE::From(MAGIC_KEY);
  // A subscribe header is 18 bytes but says 30, the size of the TSubscribePacket it heads.
  LongHeader.Length = LengthOf(command);
  LongHeader.Command = WordOf(command);
  LongHeader.MacAddress = mac_address;
  LongHeader.Padding = kPadding;
}

TIdBytes TPacket::GetBytes() const {
  return Command == cmdScan ? BytesOf(ShortHeader) : BytesOf(LongHeader);
}

std::int32_t TPacket::GetLength(TCommand command) {
  switch (command) {
    case cmdDiscover:
      return 18;
    case cmdSubscribe:
      return 30;
    case cmdScan:
      return 6;
    default:
      return 23;
  }
}

}  // namespace zolt
