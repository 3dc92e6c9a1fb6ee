// The life of a worker that is never started (a started one broadcasts: see the lab tests).
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "loopback_peer.h"
#include "platform/exception.h"
#include "worker_harness.h"
#include "zolt/internal_event.h"

namespace {

using namespace std::chrono_literals;
using zolt_test::Hex;
using zolt_test::LoopbackPeer;

TEST(Worker, NeverStartedWorkerIsIdleAndFreesItsPortWhenDropped) {
  std::uint16_t port = 0;
  auto worker = zolt_test::CreateOnFreePort("", port);
  EXPECT_EQ(worker->Port(), port);
  EXPECT_EQ(worker->IpAddress(), "");
  EXPECT_FALSE(worker->Finished());
  EXPECT_FALSE(zolt_test::PortIsFree(port));
  worker->WaitFor();  // returns at once: there is no thread
  worker->Stop();
  worker->Stop();
  EXPECT_FALSE(worker->Finished());
  worker.reset();
  EXPECT_TRUE(zolt_test::PortIsFree(port));
}

TEST(Worker, HeldPortRaisesCouldNotBind) {
  const std::uint16_t port = zolt_test::FreePort();
  {
    LoopbackPeer holder("0.0.0.0", port, /*reuse=*/false);
    try {
      zolt::TZolt::Create("7A-76-19-0B-94-28", port);
      ADD_FAILURE() << "bound a held port";
    } catch (const platform::EIdCouldNotBindSocket& error) {
      EXPECT_STREQ(error.what(), platform::kCouldNotBindMessage);
    }
    // The bind failure comes before the MAC text is judged.
    EXPECT_THROW(zolt::TZolt::Create("7G", port), platform::EIdCouldNotBindSocket);
  }
  EXPECT_TRUE(zolt_test::PortIsFree(port));
}

TEST(Worker, InternalEventBelongsToTheLatestWorkerAndGoesWithIt) {
  auto unit = zolt::TInternalEvent::Unit();
  std::uint16_t port = 0;
  auto worker = zolt_test::CreateOnFreePort("", port);
  const auto event = unit->Current();
  ASSERT_TRUE(event);
  // A Create that fails makes no event and takes none away.
  EXPECT_THROW(zolt::TZolt::Create("7G", zolt_test::FreePort()), platform::EConvertError);
  EXPECT_EQ(unit->Current(), event);
  worker.reset();
  EXPECT_FALSE(unit->Current());
}

TEST(Worker, DroppedFromItsOwnHandlerEndsCleanly) {
  std::uint16_t port = 0;
  std::mutex worker_mutex;
  std::shared_ptr<zolt::TZolt> worker = zolt_test::CreateOnFreePort("", port);
  std::promise<void> done;
  {
    std::lock_guard lock(worker_mutex);
    worker->OnState = [&](const std::string&, std::int32_t) {
      std::shared_ptr<zolt::TZolt> last;
      {
        std::lock_guard inner(worker_mutex);
        last = std::move(worker);
      }
      last.reset();  // the listener's own share is now the last one
      done.set_value();
    };
  }
  LoopbackPeer("127.0.0.2", port).SendTo("127.0.0.1", port, Hex("68 64 00 06 73 66"));
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  for (int i = 0; i < 100 && !zolt_test::PortIsFree(port); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(zolt_test::PortIsFree(port));
}

}  // namespace
