// The requests that the worker sends to the S20 sockets, laid out byte for byte.
//
// Every request opens with MAGIC_KEY, its total length and a two-letter command word. The records
// below hold each 16-bit word as two bytes, most significant first, so a record's memory is its
// wire form on every processor: no record has padding and none depends on the host's byte order.
// A TPacket lives only around one send: it is built, its bytes are taken once, and it is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace zolt {

// The byte array that the UDP components send and receive.
using TIdBytes = std::vector<std::uint8_t>;

// "hd", the two bytes that open every request.
inline constexpr std::uint16_t MAGIC_KEY = 0x6864;

// The protocol's command words: two ASCII letters, the first in the high byte, so that written
// big-endian they read in order on the wire (cmdDiscover 0x7167 is "qg").
enum TCommand : std::uint32_t {
  cmdDiscover = 0x7167,   // "qg"
  cmdSubscribe = 0x636C,  // "cl"
  cmdControl = 0x6463,    // "dc"
  cmdState = 0x7366,      // "sf", only ever received
  cmdScan = 0x7161,       // "qa"
};
static_assert(sizeof(TCommand) == 4);

// A socket's MAC address, the first group of its text form first.
using TMacAddress = std::array<std::uint8_t, 6>;

// A 16-bit word in network byte order.
struct TWordBE {
  std::array<std::uint8_t, 2> bytes{};

  static constexpr TWordBE From(std::uint16_t value) {
    return TWordBE{{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}};
  }
  constexpr std::uint16_t Value() const {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  }
};

using TPadding = std::array<std::uint8_t, 6>;
inline constexpr TPadding kPadding{0x20, 0x20, 0x20, 0x20, 0x20, 0x20};

// The whole scan request.
struct TSimpleHeader {
  TWordBE Magic;
  TWordBE Length;
  TWordBE Command;
};

// The whole discover request, and the head of the subscribe and control requests.
struct THeader {
  TWordBE Magic;
  TWordBE Length;
  TWordBE Command;
  TMacAddress MacAddress{};
  TPadding Padding{};
};

struct TSubscribePacket {
  THeader Header;
  TMacAddress ReversedMacAddress{};  // the MAC's last byte first
  TPadding Padding{};
};

struct TControlPacket {
  THeader Header;
  std::array<std::uint8_t, 5> Payload{};  // four zero bytes, then the state (1 on, 0 off)
};

static_assert(sizeof(TSimpleHeader) == 6);
static_assert(sizeof(THeader) == 18);
static_assert(sizeof(TSubscribePacket) == 30);
static_assert(sizeof(TControlPacket) == 23);
static_assert(std::is_trivially_copyable_v<TSubscribePacket> &&
              std::is_trivially_copyable_v<TControlPacket>);

// Builds the header of one request: the short one for a scan, the long one otherwise.
class TPacket {
 public:
  // Fills ShortHeader; LongHeader stays zero. Serves the scan request.
  explicit TPacket(TCommand command);
  // Fills LongHeader with the MAC address and the padding; ShortHeader stays zero.
  TPacket(const TMacAddress& mac_address, TCommand command);

  // The 6 bytes of ShortHeader for cmdScan, else the 18 bytes of LongHeader.
  TIdBytes GetBytes() const;
  // The Length word of a request: cmdDiscover 18, cmdSubscribe 30, cmdScan 6, any other 23.
  static std::int32_t GetLength(TCommand command);

  TCommand Command;
  TSimpleHeader ShortHeader{};
  THeader LongHeader{};
};

// A record's wire bytes.
template <typename Record>
TIdBytes BytesOf(const Record& record) {
  static_assert(std::is_trivially_copyable_v<Record>);
  const auto* first = reinterpret_cast<const std::uint8_t*>(&record);
  return TIdBytes(first, first + sizeof(Record));
}

}  // namespace zolt
