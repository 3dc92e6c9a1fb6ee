// The UDP components the worker runs on, against plain loopback sockets.
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "loopback_peer.h"
#include "platform/exception.h"
#include "platform/udp_client.h"
#include "platform/udp_server.h"

namespace {

using namespace std::chrono_literals;
using zolt_test::Bytes;
using zolt_test::Hex;
using zolt_test::LoopbackPeer;

using Steady = std::chrono::steady_clock;

struct Delivery {
  Bytes bytes;
  std::string ip;
  std::uint16_t port;
  // A steady-clock time derived from the datagram's receive stamp, so it can be compared with
  // Steady::now() values.
  Steady::time_point arrival;
  Steady::time_point dispatched;  // when the handler ran
};

// Collects what a server hands over.
class Deliveries {
 public:
  // The handler holds this, so the Deliveries must outlive the server; each test declares it
  // before its server.
  platform::UdpReadHandler Handler() {
    return [this](std::span<const std::uint8_t> data, const platform::UdpPeer& peer) {
      // Taken before the lock, so waiting for the mutex does not delay the dispatch time.
      const Steady::time_point dispatched = Steady::now();
      std::lock_guard lock(mutex_);
      items_.push_back(
          {Bytes(data.begin(), data.end()), peer.address, peer.port, peer.arrival, dispatched});
      changed_.notify_all();
    };
  }
  // Waits at most 5 s and returns a copy of whatever has arrived, possibly fewer than count;
  // callers check the size.
  std::vector<Delivery> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return items_.size() >= count; });
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Delivery> items_;
};

// The receive stamp counts whole microseconds, and the system clock may be slewed a little
// between the moments compared; a millisecond covers both.
constexpr std::int64_t kStampSlackUs = 1000;

// Microseconds from since to t, readable in a failure message.
std::int64_t MicrosecondsFrom(Steady::time_point since, Steady::time_point t) {
  // Signed: negative when t comes before since, which the slack checks rely on.
  return std::chrono::duration_cast<std::chrono::microseconds>(t - since).count();
}

TEST(UdpServer, HandsOverExactBytesAndSender) {
  Deliveries deliveries;
  // Port 0 lets the system choose a port; LocalPort reports the one it chose.
  platform::UdpServer server(0, deliveries.Handler());
  const std::uint16_t port = server.LocalPort();
  ASSERT_NE(port, 0);
  LoopbackPeer peer("127.0.0.2", 0);
  const Steady::time_point before_send = Steady::now();
  peer.SendTo("127.0.0.1", port, Hex("68 64 00 06 71 61"));
  // An empty datagram is still delivered, as an empty span.
  peer.SendTo("127.0.0.1", port, {});
  const auto items = deliveries.WaitFor(2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].bytes, Hex("68 64 00 06 71 61"));
  EXPECT_EQ(items[0].ip, "127.0.0.2");
  EXPECT_EQ(items[0].port, peer.LocalPort());
  EXPECT_TRUE(items[1].bytes.empty());
  for (const Delivery& item : items) {
    // The arrival may not precede the send by more than the stamp slack.
    EXPECT_GE(MicrosecondsFrom(before_send, item.arrival), -kStampSlackUs);
    EXPECT_TRUE(item.arrival <= item.dispatched)
        << "arrived " << MicrosecondsFrom(item.dispatched, item.arrival) << " us after dispatch";
  }
}

// A datagram that waits in the receive queue while the handler runs keeps the moment it came.
TEST(UdpServer, AQueuedDatagramKeepsItsArrival) {
  // Held for the whole test so the second datagram is stamped as it arrives, not as it is read.
  const zolt_test::ArrivalStampsOn stamps;
  Deliveries deliveries;
  auto record = deliveries.Handler();
  platform::UdpServer server(0,
                             [&](std::span<const std::uint8_t> data, const platform::UdpPeer& p) {
                               record(data, p);
                               // Only the one-byte datagram sleeps, so the two-byte one waits in
                               // the queue for about 300 ms.
                               if (data.size() == 1) std::this_thread::sleep_for(300ms);
                             });
  LoopbackPeer peer("127.0.0.1", 0);
  peer.SendTo("127.0.0.1", server.LocalPort(), Hex("01"));
  // On loopback the datagram is stamped before sendto returns.
  const Steady::time_point before_send = Steady::now();
  peer.SendTo("127.0.0.1", server.LocalPort(), Hex("02 02"));
  const Steady::time_point after_send = Steady::now();
  const auto items = deliveries.WaitFor(2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_GE(MicrosecondsFrom(before_send, items[1].arrival), -kStampSlackUs);
  // The arrival lies between the moments around the second send, within a millisecond either way.
  EXPECT_LE(MicrosecondsFrom(after_send, items[1].arrival), kStampSlackUs);
  // 250 ms rather than 300 ms leaves margin for timer and stamp error.
  EXPECT_GE(MicrosecondsFrom(items[1].arrival, items[1].dispatched), 250'000)
      << "the first handler held it back";
}

TEST(UdpServer, SteadyArrivalCountsTheStampsAgeBackFromTheRead) {
  using System = std::chrono::system_clock;
  // Fixed times make every expected value exact; only the differences from these points matter.
  const System::time_point system_now = System::time_point(1'700'000'000s);
  const Steady::time_point steady_now = Steady::time_point(5000s);
  const struct {
    const char* name;
    System::time_point stamp;
    Steady::time_point arrival;
  } cases[] = {
      {"stamped as it was read", system_now, steady_now},
      {"stamped 250 ms before the read", system_now - 250ms, steady_now - 250ms},
      {"stamped 3 us before the read", system_now - 3us, steady_now - 3us},
      {"a stamp from after the read (the clock stepped back): the read", system_now + 2s,
       steady_now},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::SteadyArrival(c.stamp, system_now, steady_now), c.arrival);
  }
}

TEST(UdpServer, AThrowingHandlerCostsOnlyItsDatagram) {
  Deliveries deliveries;
  auto record = deliveries.Handler();
  platform::UdpServer server(0,
                             [&](std::span<const std::uint8_t> data, const platform::UdpPeer& p) {
                               record(data, p);
                               // The one-byte datagram's handler throws after recording it; the
                               // two-byte one must still be delivered.
                               if (data.size() == 1) throw std::runtime_error("handler failure");
                             });
  LoopbackPeer peer("127.0.0.1", 0);
  peer.SendTo("127.0.0.1", server.LocalPort(), Hex("01"));
  peer.SendTo("127.0.0.1", server.LocalPort(), Hex("02 02"));
  EXPECT_EQ(deliveries.WaitFor(2).size(), 2u);
}

TEST(UdpServer, DeactivateWaitsForARunningHandlerThenFreesThePort) {
  std::promise<void> entered;
  std::atomic<bool> handler_done{false};
  platform::UdpServer server(0, [&](std::span<const std::uint8_t>, const platform::UdpPeer&) {
    entered.set_value();
    std::this_thread::sleep_for(500ms);
    handler_done = true;
  });
  const std::uint16_t port = server.LocalPort();
  LoopbackPeer peer("127.0.0.1", 0);
  peer.SendTo("127.0.0.1", port, Hex("01"));
  peer.SendTo("127.0.0.1", port, Hex("02"));  // must never reach the handler
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
  // Deactivate returns only after the running handler has finished and the socket is closed, as
  // the next two checks show.
  server.Deactivate();
  EXPECT_TRUE(handler_done);
  EXPECT_TRUE(zolt_test::PortIsFree(port));
  server.Deactivate();  // idempotent
}

TEST(UdpServer, DestroyedByItsOwnHandlerEndsCleanly) {
  std::promise<void> done;
  std::mutex server_mutex;
  std::unique_ptr<platform::UdpServer> server;
  std::uint16_t port = 0;
  {
    // Held while the server is built and stored, so a handler cannot take the pointer before it is
    // set.
    std::lock_guard lock(server_mutex);
    server = std::make_unique<platform::UdpServer>(
        0, [&](std::span<const std::uint8_t>, const platform::UdpPeer&) {
          std::unique_ptr<platform::UdpServer> dying;
          {
            std::lock_guard inner(server_mutex);
            // Taken under the lock, so the handler never reads server while the outer block is
            // still assigning it.
            dying = std::move(server);
          }
          dying.reset();  // on the listener thread itself
          done.set_value();
        });
    port = server->LocalPort();
  }
  LoopbackPeer("127.0.0.1", 0).SendTo("127.0.0.1", port, Hex("01"));
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  // The listener ends on its own and closes the socket.
  for (int i = 0; i < 100 && !zolt_test::PortIsFree(port); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(zolt_test::PortIsFree(port));
}

TEST(UdpServer, BindFailureLeavesThePortFree) {
  const std::uint16_t port = zolt_test::FreePort();
  {
    LoopbackPeer holder("0.0.0.0", port, /*reuse=*/false);
    try {
      // A null handler is enough: the bind fails before any datagram could reach it.
      platform::UdpServer server(port, nullptr);
      ADD_FAILURE() << "bound a port that is held";
    } catch (const platform::EIdCouldNotBindSocket& error) {
      EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
      EXPECT_EQ(error.ClassName(), "EIdCouldNotBindSocket");
    }
  }
  // After the holder goes the port is free: the failed server kept nothing bound.
  EXPECT_TRUE(zolt_test::PortIsFree(port));
}

TEST(UdpServer, ServersAskingForReuseShareThePort) {
  platform::UdpServer first(0, nullptr);
  // Both servers ask for port reuse, so the second binds the first one's port without a throw.
  EXPECT_NO_THROW(platform::UdpServer second(first.LocalPort(), nullptr));
}

TEST(UdpClient, SendsFromOneLocalPortMadeAtTheFirstSend) {
  LoopbackPeer peer("127.0.0.1", 0);
  platform::UdpClient client;
  // Zero before any send, when the client has no socket yet.
  EXPECT_EQ(client.LocalPort(), 0);
  // The first two sends race: the socket must still be made once.
  std::thread other([&] { client.Send("127.0.0.1", peer.LocalPort(), Hex("01")); });
  client.Send("127.0.0.1", peer.LocalPort(), Hex("02"));
  other.join();
  // Only the low 16 bits of the port count.
  client.Send("127.0.0.1", 0x30000 + peer.LocalPort(), Hex("03"));
  std::set<std::uint16_t> ports;
  for (int i = 0; i < 3; ++i) {
    const auto received = peer.Receive();
    ASSERT_TRUE(received);
    ports.insert(received->from_port);
  }
  // All three datagrams, including the two from racing threads, came from the client's one port.
  EXPECT_EQ(ports, std::set<std::uint16_t>{client.LocalPort()});
}

TEST(UdpClient, FailuresAreSocketErrors) {
  platform::UdpClient client;
  // An empty host and port 0 both fail as EIdSocketError.
  EXPECT_THROW(client.Send("", 10000, Hex("01")), platform::EIdSocketError);
  EXPECT_THROW(client.Send("127.0.0.1", 0, Hex("01")), platform::EIdSocketError);
}

}  // namespace
