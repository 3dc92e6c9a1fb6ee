// The four requests, byte for byte as the sockets expect them on the wire.
#include <gtest/gtest.h>

#include "loopback_peer.h"
#include "zolt/packet.h"
#include "zolt/requests.h"

namespace {

using zolt_test::Bytes;
using zolt_test::Hex;

// kMacB has all-different bytes, so the reversed copy in a subscribe is easy to check.
constexpr zolt::TMacAddress kMacA{0x7A, 0x76, 0x19, 0x0B, 0x94, 0x28};
constexpr zolt::TMacAddress kMacB{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

struct RequestCase {
  const char* name;
  Bytes actual;
  const char* expected;
};

// Every request starts with 68 64, then a big-endian length word equal to the datagram's size, two
// command bytes, the MAC and six 0x20 bytes; subscribe adds the MAC reversed and six more 0x20,
// control adds four zeros and the state byte.
TEST(Datagrams, RequestsMatchTheProtocolTable) {
  const RequestCase cases[] = {
      {"scan", zolt::MakeScanRequest(), "68 64 00 06 71 61"},
      {"discover A", zolt::MakeDiscoverRequest(kMacA),
       "68 64 00 12 71 67 7A 76 19 0B 94 28 20 20 20 20 20 20"},
      {"subscribe A", zolt::MakeSubscribeRequest(kMacA),
       "68 64 00 1E 63 6C 7A 76 19 0B 94 28 20 20 20 20 20 20 28 94 0B 19 76 7A 20 20 20 20 20 20"},
      {"control on A", zolt::MakeControlRequest(kMacA, 1),
       "68 64 00 17 64 63 7A 76 19 0B 94 28 20 20 20 20 20 20 00 00 00 00 01"},
      {"control off A", zolt::MakeControlRequest(kMacA, 0),
       "68 64 00 17 64 63 7A 76 19 0B 94 28 20 20 20 20 20 20 00 00 00 00 00"},
      {"control 257 sends its low byte", zolt::MakeControlRequest(kMacA, 257),
       "68 64 00 17 64 63 7A 76 19 0B 94 28 20 20 20 20 20 20 00 00 00 00 01"},
      {"discover B", zolt::MakeDiscoverRequest(kMacB),
       "68 64 00 12 71 67 00 11 22 33 44 55 20 20 20 20 20 20"},
      {"subscribe B", zolt::MakeSubscribeRequest(kMacB),
       "68 64 00 1E 63 6C 00 11 22 33 44 55 20 20 20 20 20 20 55 44 33 22 11 00 20 20 20 20 20 20"},
      {"control on B", zolt::MakeControlRequest(kMacB, 1),
       "68 64 00 17 64 63 00 11 22 33 44 55 20 20 20 20 20 20 00 00 00 00 01"},
      {"control off B", zolt::MakeControlRequest(kMacB, 0),
       "68 64 00 17 64 63 00 11 22 33 44 55 20 20 20 20 20 20 00 00 00 00 00"},
  };
  // The case name is streamed so a mismatch tells which request failed.
  for (const auto& c : cases) {
    EXPECT_EQ(c.actual, Hex(c.expected)) << c.name;
  }
}

TEST(Datagrams, PacketPicksItsHeaderByCommandAlone) {
  // A scan packet has only the six-byte header form.
  EXPECT_EQ(zolt::TPacket(zolt::cmdScan).GetBytes(), Hex("68 64 00 06 71 61"));
  EXPECT_EQ(zolt::TPacket(kMacB, zolt::cmdSubscribe).GetBytes(),
            Hex("68 64 00 1E 63 6C 00 11 22 33 44 55 20 20 20 20 20 20"));
  // A packet built for one form and asked for the other gives that form's untouched zeros.
  EXPECT_EQ(zolt::TPacket(kMacA, zolt::cmdScan).GetBytes(), Bytes(6, 0));
  // A control command without a MAC gives its 18-byte MAC form, all zeros, since nothing was
  // written into it.
  EXPECT_EQ(zolt::TPacket(zolt::cmdControl).GetBytes(), Bytes(18, 0));
}

TEST(Datagrams, LengthWordOfEachCommand) {
  // These match the length words above: 18 is 0x12, 30 is 0x1E, 23 is 0x17.
  EXPECT_EQ(zolt::TPacket::GetLength(zolt::cmdDiscover), 18);
  EXPECT_EQ(zolt::TPacket::GetLength(zolt::cmdSubscribe), 30);
  EXPECT_EQ(zolt::TPacket::GetLength(zolt::cmdControl), 23);
  // The state command has the same length as control.
  EXPECT_EQ(zolt::TPacket::GetLength(zolt::cmdState), 23);
  EXPECT_EQ(zolt::TPacket::GetLength(zolt::cmdScan), 6);
}

}  // namespace
