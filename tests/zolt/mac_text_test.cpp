// How the worker reads the MAC text it is made with, seen in the requests it sends: the worker
// subscribes to a loopback socket that sends it a discovery reply, and the subscribe request
// carries the MAC bytes at 6..11 and reversed at 18..23.
#include "zolt/mac_text.h"

#include <gtest/gtest.h>

#include "loopback_peer.h"
#include "platform/exception.h"
#include "worker_harness.h"

namespace {

using zolt_test::Bytes;
using zolt_test::Hex;
using zolt_test::LoopbackPeer;

constexpr char kSocketIp[] = "127.0.0.2";
constexpr char kWorkerIp[] = "127.0.0.1";
const char* const kDiscoveryReply = "68 64 00 06 71 67";

// The subscribe request that a worker made with mac_text sends after a discovery reply.
Bytes SubscribeOf(const std::string& mac_text, std::shared_ptr<zolt::TZolt>* keep = nullptr,
                  std::unique_ptr<LoopbackPeer>* keep_peer = nullptr) {
  std::uint16_t port = 0;
  auto worker = zolt_test::CreateOnFreePort(mac_text, port);
  auto peer = std::make_unique<LoopbackPeer>(kSocketIp, port);
  peer->SendTo(kWorkerIp, port, Hex(kDiscoveryReply));
  const auto received = peer->Receive();
  if (keep != nullptr) *keep = worker;
  if (keep_peer != nullptr) *keep_peer = std::move(peer);
  return received ? received->bytes : Bytes{};
}

Bytes SubscribeFor(const char* mac_hex) {
  const Bytes mac = Hex(mac_hex);
  Bytes request = Hex("68 64 00 1E 63 6C");
  request.insert(request.end(), mac.begin(), mac.end());
  request.insert(request.end(), 6, 0x20);
  request.insert(request.end(), mac.rbegin(), mac.rend());
  request.insert(request.end(), 6, 0x20);
  return request;
}

TEST(MacText, GroupsBecomeTheRequestBytes) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"7A-76-19-0B-94-28", "7A 76 19 0B 94 28"},
      {"7A:76:19:0B:94:28", "7A 76 19 0B 94 28"},
      {"7a-76-19-0b-94-28", "7A 76 19 0B 94 28"},
      {"7A 76 19 0B 94 28", "7A 76 19 0B 94 28"},
      {" 7A - 76\t19,0B:94-28 ", "7A 76 19 0B 94 28"},
      {"00-11-22-33-44-55", "00 11 22 33 44 55"},
      {"7A-76-19", "7A 76 19 00 00 00"},
      {"1FF-76-19-0B-94-28", "FF 76 19 0B 94 28"},
      {"007A-76-19-0B-94-28", "7A 76 19 0B 94 28"},
      {"\"7A\"-76-19-0B-94-28", "7A 76 19 0B 94 28"},
      {"FFFFFFFF-76-19-0B-94-28", "FF 76 19 0B 94 28"},
      // More than six groups: the further ones are checked but not stored.
      {"7A-76-19-0B-94-28-55-66", "7A 76 19 0B 94 28"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SubscribeOf(c.text), SubscribeFor(c.bytes)) << c.text;
  }
}

TEST(MacText, ControlSendsTheLowByteOfItsState) {
  std::shared_ptr<zolt::TZolt> worker;
  std::unique_ptr<LoopbackPeer> peer;
  ASSERT_EQ(SubscribeOf("00-11-22-33-44-55", &worker, &peer), SubscribeFor("00 11 22 33 44 55"));
  const Bytes head = Hex("68 64 00 17 64 63 00 11 22 33 44 55 20 20 20 20 20 20 00 00 00 00");
  for (const auto& [send, last] :
       {std::pair<std::function<void()>, std::uint8_t>{[&] { worker->TurnOn(); }, 0x01},
        {[&] { worker->TurnOff(); }, 0x00},
        {[&] { worker->Control(257); }, 0x01},
        {[&] { worker->Control(-1); }, 0xFF}}) {
    send();
    Bytes expected = head;
    expected.push_back(last);
    const auto received = peer->Receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->bytes, expected);
  }
}

TEST(MacText, BadGroupsRaiseConvertErrorAndFreeThePort) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"7A--76-19-0B-94-28", "\"$\" is an invalid integer"},
      {"7G-76-19-0B-94-28", "\"$7G\" is an invalid integer"},
      {"7A-76-19-0B-94-", "\"$\" is an invalid integer"},
      {"7A-76-19-0B-94-28-XY", "\"$XY\" is an invalid integer"},
      {"+7A-76", "\"$+7A\" is an invalid integer"},
      {"100000000-76", "\"$100000000\" is an invalid integer"},
  };
  for (const auto& c : cases) {
    const std::uint16_t port = zolt_test::FreePort();
    try {
      zolt::TZolt::Create(c.text, port);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const platform::EConvertError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.text;
      EXPECT_EQ(error.ClassName(), "EConvertError");
    }
    EXPECT_TRUE(zolt_test::PortIsFree(port)) << c.text;
  }
}

TEST(MacText, ScanWorkerOnlyForATextWithoutGroups) {
  // A blank text is a scan worker: its subscribe carries six zero bytes.
  EXPECT_EQ(SubscribeOf(" \t "), SubscribeFor("00 00 00 00 00 00"));
  EXPECT_TRUE(zolt::ParseMacText("").bytes == zolt::TMacAddress{});
  EXPECT_FALSE(zolt::ParseMacText(" ").has_groups);
  // Zero bytes still make a discover worker.
  EXPECT_TRUE(zolt::ParseMacText("00-00-00-00-00-00").has_groups);
}

}  // namespace
