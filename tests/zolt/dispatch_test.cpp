// The reply dispatch over real loopback UDP. A created worker's listener already dispatches, and
// nothing is sent until Start, so these tests never start the worker (no broadcast leaves).
//
// The worker listens on 0.0.0.0:P. The simulated sockets A and B are plain sockets bound to
// 127.0.0.2:P and 127.0.0.3:P: their replies come from port P, and the worker's unicast requests
// to their addresses reach them. A stranger sends from 127.0.0.2 at another port. Each case ends
// with a sentinel scan reply from A; since the listener takes datagrams in order, every event of
// the case is logged before the sentinel's.
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "loopback_peer.h"
#include "worker_harness.h"

namespace {

using zolt_test::Bytes;
using zolt_test::Hex;
using zolt_test::LoopbackPeer;

constexpr char kIpA[] = "127.0.0.2";
constexpr char kIpB[] = "127.0.0.3";
constexpr char kWorkerIp[] = "127.0.0.1";
constexpr char kMac[] = "7A-76-19-0B-94-28";
const char* const kSubscribe =
    "68 64 00 1E 63 6C 7A 76 19 0B 94 28 20 20 20 20 20 20 28 94 0B 19 76 7A 20 20 20 20 20 20";
const char* const kSentinel = "68 64 00 0D 71 61 00 FF FF FF FF FF FF";
const char* const kSentinelEvent = "scanned 127.0.0.2 FF-FF-FF-FF-FF-FF 255";

enum From { kA, kB, kStranger };

struct Step {
  From from;
  const char* hex;
};

struct DispatchCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> events;
  std::string ip_after;  // IpAddress once the case's datagrams are dispatched
  int subscribes_to_a = 0;
  int subscribes_to_b = 0;
  const char* mac = kMac;  // "" for a scan worker
};

class Dispatch : public ::testing::Test {
 protected:
  // Runs one case on a fresh worker.
  void Run(const DispatchCase& c, bool watch_discovered = true) {
    SCOPED_TRACE(c.name);
    std::uint16_t port = 0;
    zolt_test::EventLog log;
    const auto worker = zolt_test::CreateOnFreePort(c.mac, port);
    log.Watch(*worker);
    if (!watch_discovered) worker->OnDiscovered = nullptr;
    LoopbackPeer a(kIpA, port);
    LoopbackPeer b(kIpB, port);
    LoopbackPeer stranger(kIpA, 0);

    for (const Step& step : c.steps) {
      const LoopbackPeer& sender = step.from == kA ? a : step.from == kB ? b : stranger;
      sender.SendTo(kWorkerIp, port, Hex(step.hex));
    }
    a.SendTo(kWorkerIp, port, Hex(kSentinel));
    bool found = false;
    EXPECT_EQ(log.LinesBefore(kSentinelEvent, found), c.events);
    EXPECT_TRUE(found) << "the sentinel was not dispatched";
    EXPECT_EQ(worker->IpAddress(), c.ip_after);

    // Every subscribe went out before its OnDiscovered, so they are all queued by now.
    std::uint16_t client_port = 0;
    for (auto [peer, expected] : {std::pair{&a, c.subscribes_to_a}, {&b, c.subscribes_to_b}}) {
      for (int i = 0; i < expected; ++i) {
        const auto received = peer->Receive();
        ASSERT_TRUE(received) << "subscribe " << i << " missing";
        EXPECT_EQ(received->bytes, Hex(c.mac[0] ? kSubscribe : kZeroMacSubscribe));
        EXPECT_EQ(received->from_ip, kWorkerIp);
        if (client_port == 0) client_port = received->from_port;
        EXPECT_EQ(received->from_port, client_port) << "requests leave from one local port";
        EXPECT_NE(received->from_port, port);
      }
      EXPECT_FALSE(peer->Receive(std::chrono::milliseconds(100))) << "an extra datagram";
    }
  }

  static constexpr const char* kZeroMacSubscribe =
      "68 64 00 1E 63 6C 00 00 00 00 00 00 20 20 20 20 20 20 00 00 00 00 00 00 20 20 20 20 20 20";
};

// Lets A answer the discovery and has the worker send its control request to A.
void DiscoverAndTurnOn(zolt::TZolt& worker, zolt_test::EventLog& log, const LoopbackPeer& a,
                       std::uint16_t port) {
  a.SendTo(kWorkerIp, port, Hex("68 64 00 06 71 67"));
  bool found = false;
  log.LinesBefore("discovered 127.0.0.2", found);
  ASSERT_TRUE(found) << "the discovery reply was not dispatched";
  worker.TurnOn();
}

TEST_F(Dispatch, RepliesRaiseTheirEvents) {
  const DispatchCase cases[] = {
      {"from another port: ignored, whatever it holds", {{kStranger, "68 64 00 06 71 67"}}, {}, ""},
      {"empty and 5-byte datagrams: ignored", {{kA, ""}, {kA, "68 64 00 06 64"}}, {}, ""},
      {"scan reply of 12 bytes: ignored", {{kA, "68 64 00 0C 71 61 00 0A 0B 0C 0D 0E"}}, {}, ""},
      {"scan reply of 13 bytes: MAC from bytes 7..12, state its last byte",
       {{kB, "00 00 00 00 71 61 00 0A 0B 0C 0D 0E 0F"}},
       {"scanned 127.0.0.3 0A-0B-0C-0D-0E-0F 15"},
       ""},
      {"letters compare exactly: QA and aq are no scan reply",
       {{kA, "68 64 00 0D 51 41 00 0A 0B 0C 0D 0E 0F"},
        {kA, "68 64 00 0D 61 71 00 0A 0B 0C 0D 0E 0F"}},
       {},
       ""},
      {"control reply before any control request: no result",
       {{kA, "68 64 00 06 64 63"}, {kA, "68 64 00 06 71 67"}, {kA, "68 64 00 07 64 63 01"}},
       {"discovered 127.0.0.2"},
       kIpA,
       1},
      {"state reply always passes 0", {{kA, "68 64 00 07 73 66 01"}}, {"state  0"}, ""},
      {"subscription reply before any discovery: empty address",
       {{kB, "68 64 00 06 63 6C"}},
       {"subscribed "},
       ""},
      {"two discovery replies: two subscribes, the second address kept",
       {{kA, "68 64 00 06 71 67"}, {kB, "68 64 00 06 71 67"}},
       {"discovered 127.0.0.2", "discovered 127.0.0.3"},
       kIpB,
       1,
       1},
      {"a scan worker takes discovery replies too",
       {{kA, "68 64 00 06 71 67"}},
       {"discovered 127.0.0.2"},
       kIpA,
       1,
       0,
       ""},
      {"unknown letters: no event",
       {{kA, "68 64 00 1E 78 79 00 01 02 03 04 05 06 07 08 09 0A 0B"}},
       {},
       ""},
  };
  for (const auto& c : cases) Run(c);
}

// A confirmation counts only once the worker has asked for one, and only from the socket asked.
TEST_F(Dispatch, ControlRepliesCountOnlyFromTheSocketThatWasAsked) {
  struct Case {
    const char* name;
    std::vector<Step> replies;  // sent after A's discovery reply and the worker's control request
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"from the socket asked: its last byte is the state",
       {{kA, "68 64 00 07 64 63 01"}},
       {"controlled 127.0.0.2 1"}},
      {"a 6-byte reply: the state is its own letter c",
       {{kA, "68 64 00 06 64 63"}},
       {"controlled 127.0.0.2 99"}},
      {"from another host: nothing", {{kB, "68 64 00 07 64 63 01"}}, {}},
      {"from another port of the socket's host: nothing",
       {{kStranger, "68 64 00 07 64 63 01"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint16_t port = 0;
    zolt_test::EventLog log;
    const auto worker = zolt_test::CreateOnFreePort(kMac, port);
    log.Watch(*worker);
    LoopbackPeer a(kIpA, port);
    LoopbackPeer b(kIpB, port);
    LoopbackPeer stranger(kIpA, 0);
    DiscoverAndTurnOn(*worker, log, a, port);
    for (const Step& step : c.replies) {
      const LoopbackPeer& sender = step.from == kA ? a : step.from == kB ? b : stranger;
      sender.SendTo(kWorkerIp, port, Hex(step.hex));
    }
    a.SendTo(kWorkerIp, port, Hex(kSentinel));
    bool found = false;
    std::vector<std::string> expected{"discovered 127.0.0.2"};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    EXPECT_EQ(log.LinesBefore(kSentinelEvent, found), expected);
    EXPECT_TRUE(found) << "the sentinel was not dispatched";
  }
}

// A confirmation counts only when it arrived after the request it confirms went out. Each
// discovery handler here holds the listener the way the controller's pause before its request
// does: what comes meanwhile waits in the receive queue and is dispatched only once the handler
// has returned, the request included.
TEST_F(Dispatch, ControlRepliesCountOnlyWhenTheyArriveAfterTheRequest) {
  struct Act {
    enum { kTurnOn, kSend } what;
    From from = kA;
    const char* hex = nullptr;
  };
  const Act turn_on{Act::kTurnOn};
  const Act a_off{Act::kSend, kA, "68 64 00 07 64 63 00"};
  const Act a_on{Act::kSend, kA, "68 64 00 07 64 63 01"};
  const Act b_on{Act::kSend, kB, "68 64 00 07 64 63 01"};
  struct Case {
    const char* name;
    std::vector<From> discoveries;         // who answers the discovery, in this order
    std::vector<std::vector<Act>> during;  // what each discovery handler does, in order
    std::vector<Step> after;               // sent once every handler has returned
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"still queued when the request went: nothing", {kA}, {{a_on, turn_on}}, {}, {}},
      {"arrived after the request, while the handler still ran: counts",
       {kA},
       {{turn_on, a_on}},
       {},
       {"controlled 127.0.0.2 1"}},
      {"one before and one after the request: only the later one",
       {kA},
       {{a_off, turn_on, a_on}},
       {},
       {"controlled 127.0.0.2 1"}},
      {"between the first request and a re-send to the same address: counts",
       {kA},
       {{turn_on, a_on, turn_on}},
       {},
       {"controlled 127.0.0.2 1"}},
      {"a repeated discovery reply pauses again; its re-send keeps the first moment",
       {kA, kA},
       {{turn_on}, {a_on, turn_on}},
       {},
       {"controlled 127.0.0.2 1"}},
      {"a new address starts anew: what came before the request to it does not count",
       {kA, kB},
       {{turn_on}, {b_on, turn_on}},
       {{kB, "68 64 00 07 64 63 00"}},
       {"controlled 127.0.0.3 0"}},
  };
  const zolt_test::ArrivalStampsOn stamps;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint16_t port = 0;
    zolt_test::EventLog log;
    // The peers outlive the worker, whose end waits for a handler that still uses them.
    std::optional<LoopbackPeer> a;
    std::optional<LoopbackPeer> b;
    const auto worker = zolt_test::CreateOnFreePort(kMac, port);
    log.Watch(*worker);
    const LoopbackPeer& peer_a = a.emplace(kIpA, port);
    const LoopbackPeer& peer_b = b.emplace(kIpB, port);
    std::size_t handled = 0;  // the listener thread's alone
    worker->OnDiscovered = [&, raw = worker.get()](const std::string& ip) {
      for (const Act& act : c.during.at(handled)) {
        if (act.what == Act::kTurnOn) {
          raw->TurnOn();
        } else {
          (act.from == kA ? peer_a : peer_b).SendTo(kWorkerIp, port, Hex(act.hex));
        }
        // On loopback a datagram is stamped and queued before sendto returns; the pause puts a
        // clear gap between each step and the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ++handled;
      log.Add("handler " + std::to_string(handled) + " returned: discovered " + ip);
    };
    std::vector<std::string> expected;
    for (const From from : c.discoveries) {
      (from == kA ? peer_a : peer_b).SendTo(kWorkerIp, port, Hex("68 64 00 06 71 67"));
      expected.push_back("handler " + std::to_string(expected.size() + 1) +
                         " returned: discovered " + (from == kA ? kIpA : kIpB));
    }
    bool found = false;
    log.LinesBefore(expected.back(), found);
    ASSERT_TRUE(found) << "the discovery handlers did not return";
    for (const Step& step : c.after) {
      (step.from == kA ? peer_a : peer_b).SendTo(kWorkerIp, port, Hex(step.hex));
    }
    peer_a.SendTo(kWorkerIp, port, Hex(kSentinel));
    // A confirmation dispatched after a handler is logged after that handler's line.
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    EXPECT_EQ(log.LinesBefore(kSentinelEvent, found), expected);
    EXPECT_TRUE(found) << "the sentinel was not dispatched";
  }
}

TEST_F(Dispatch, DiscoveryWithoutHandlerStillSubscribes) {
  Run({"qg with OnDiscovered unassigned", {{kA, "68 64 00 06 71 67"}}, {}, kIpA, 1, 0},
      /*watch_discovered=*/false);
}

TEST_F(Dispatch, AThrowingHandlerDoesNotStopTheListener) {
  std::uint16_t port = 0;
  zolt_test::EventLog log;
  const auto worker = zolt_test::CreateOnFreePort(kMac, port);
  log.Watch(*worker);
  worker->OnControlled = [&log](const std::string&, std::int32_t) {
    log.Add("controlled, throwing");
    throw std::runtime_error("handler failure");
  };
  LoopbackPeer a(kIpA, port);
  DiscoverAndTurnOn(*worker, log, a, port);
  a.SendTo(kWorkerIp, port, Hex("68 64 00 06 64 63"));
  a.SendTo(kWorkerIp, port, Hex("68 64 00 06 64 63"));
  a.SendTo(kWorkerIp, port, Hex(kSentinel));
  bool found = false;
  EXPECT_EQ(log.LinesBefore(kSentinelEvent, found),
            (std::vector<std::string>{"discovered 127.0.0.2", "controlled, throwing",
                                      "controlled, throwing"}));
  EXPECT_TRUE(found);
}

TEST_F(Dispatch, PortBeyondSixteenBitsBindsItsLowBitsButAcceptsNothing) {
  const std::uint16_t low = zolt_test::FreePort();
  const std::int32_t port = 0x10000 + low;
  zolt_test::EventLog log;
  const auto worker = zolt::TZolt::Create(port);
  log.Watch(*worker);
  EXPECT_FALSE(zolt_test::PortIsFree(low));
  LoopbackPeer a(kIpA, low);
  a.SendTo(kWorkerIp, low, Hex("68 64 00 06 63 6C"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
