// Workers that broadcast, against simulated S20 sockets inside the network lab. Outside the lab
// every case is skipped: nothing here may reach a real network.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "loopback_peer.h"
#include "platform/exception.h"
#include "sim_process.h"
#include "worker_harness.h"

namespace {

using namespace std::chrono_literals;
using lab::Datagram;
using zolt_test::Hex;

constexpr std::int32_t kPort = 10000;
// Each simulated socket is given as IP, MAC and a third field; all three come back, separated by
// blanks, in the worker's "scanned" log lines checked below.
constexpr char kSocketA[] = "198.18.0.2,7A-76-19-0B-94-28,0";
constexpr char kSocketB[] = "198.18.0.3,00-11-22-33-44-55,0";
constexpr char kIpB[] = "198.18.0.3";
constexpr char kMacB[] = "00-11-22-33-44-55";

// Counts OnDestroy calls and checks they name the worker.
struct DestroyWatch {
  // Atomics, so the test thread can read them without a lock whatever thread runs OnDestroy.
  std::atomic<int> calls{0};
  std::atomic<zolt::TZolt*> sender{nullptr};
  void Watch(zolt::TZolt& worker) {
    // The callback holds this, so the DestroyWatch must outlive the worker. Every test declares it
    // before its EndOnExit, so it is destroyed after the worker has ended.
    worker.OnDestroy = [this](zolt::TZolt* s) {
      sender = s;
      ++calls;
    };
  }
};

// Whatever happens in a test, its worker has ended before the test's locals go.
struct EndOnExit {
  std::shared_ptr<zolt::TZolt> worker;
  // Declared after the simulator, log and watch in each test, so it is destroyed first and ends
  // the worker while the objects its callbacks use still exist.
  ~EndOnExit() {
    worker->Stop();
    worker->WaitFor();
  }
};

class Lab : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lab::InLab()) GTEST_SKIP() << "needs the network lab (tests/lab/lab.py run --)";
  }

  // Stops the worker, waits for its end and checks that it freed itself once.
  static void StopAndWait(zolt::TZolt& worker, DestroyWatch& destroy) {
    // Stop alone is not enough for the checks: WaitFor makes Finished and the single OnDestroy
    // call observable.
    worker.Stop();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(destroy.calls, 1);
    EXPECT_EQ(destroy.sender, &worker);
  }
};

TEST_F(Lab, ScanWorkerBroadcastsAtOnceAndEverySecondUntilStopped) {
  lab::SimProcess sim({"--socket", kSocketA, "--socket", kSocketB});
  zolt_test::EventLog log;
  DestroyWatch destroy;
  auto worker = zolt::TZolt::Create(kPort);
  EndOnExit end_on_exit{worker};
  log.Watch(*worker);
  destroy.Watch(*worker);

  // Taken before Start, so the first scan's delay is measured from the moment the worker was asked
  // to run.
  const double started = lab::MonotonicNow();
  worker->Start();
  // Returns the simulator's records as they stood once three scans had arrived, or after 10 s; the
  // size check below catches the timeout.
  auto records = sim.WaitFor([](const auto& r) { return lab::Received(r, "qa").size() >= 3; }, 10s);
  StopAndWait(*worker, destroy);
  // The moment after the worker ended; any scan recorded later than this would show that the ended
  // worker still sent.
  const double stopped = lab::MonotonicNow();

  const auto scans = lab::Received(records, "qa");
  ASSERT_GE(scans.size(), 3u);
  // Well under the one-second period: the first scan does not wait a round.
  EXPECT_LT(scans[0].t - started, 0.8) << "the first scan goes out at once";
  std::set<int> source_ports;
  for (std::size_t i = 0; i < scans.size(); ++i) {
    EXPECT_EQ(scans[i].bytes, Hex("68 64 00 06 71 61"));
    EXPECT_EQ(scans[i].local_ip, "255.255.255.255");
    EXPECT_EQ(scans[i].peer_ip, lab::CtlIp());
    source_ports.insert(scans[i].peer_port);
    if (i > 0) {
      // With a one-second period the gap is about 1.0 s; the 0.9 floor allows for the simulator's
      // jitter, and the 3.0 ceiling catches a skipped round.
      const double gap = scans[i].t - scans[i - 1].t;
      EXPECT_GE(gap, 0.9)
          << "a scan waits a second after the one before (less the simulator's jitter)";
      EXPECT_LT(gap, 3.0);
    }
  }
  EXPECT_EQ(source_ports.size(), 1u) << "every request leaves from one local port";
  // The requests leave from a port other than kPort, so the socket bound to kPort does not do the
  // sending.
  EXPECT_NE(*source_ports.begin(), kPort);

  // Both sockets answered; their scan replies were reported with their own addresses.
  const auto lines = log.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "scanned 198.18.0.2 7A-76-19-0B-94-28 0"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "scanned 198.18.0.3 00-11-22-33-44-55 0"),
            lines.end());

  // Nothing goes out once the worker has ended, whatever is asked of it.
  worker->Scan();
  worker->Stop();
  std::this_thread::sleep_for(1500ms);
  for (const auto& scan : lab::Received(sim.Records(), "qa")) EXPECT_LT(scan.t, stopped);
}

TEST_F(Lab, DiscoverWorkerSubscribesToTheRepliesSenderAndSwitchesIt) {
  lab::SimProcess sim({"--socket", kSocketA, "--socket", kSocketB});
  zolt_test::EventLog log;
  DestroyWatch destroy;
  // Made with a MAC text, the worker discovers the one socket with that MAC rather than scanning.
  auto worker = zolt::TZolt::Create(kMacB, kPort);
  EndOnExit end_on_exit{worker};
  log.Watch(*worker);
  destroy.Watch(*worker);

  worker->Start();
  bool found = false;
  // Waits up to 10 s for a log line naming socket B's address and sets found when it appears.
  log.LinesBefore("discovered 198.18.0.3", found, 10s);
  ASSERT_TRUE(found);
  const double discovered = lab::MonotonicNow();
  // Only socket B has kMacB, so the address taken up must be B's and not A's.
  EXPECT_EQ(worker->IpAddress(), kIpB);

  worker->TurnOn();
  log.LinesBefore("controlled 198.18.0.3 1", found, 10s);
  EXPECT_TRUE(found);
  worker->TurnOff();
  log.LinesBefore("controlled 198.18.0.3 0", found, 10s);
  EXPECT_TRUE(found);
  std::this_thread::sleep_for(2500ms);  // long enough for two more rounds of the loop
  StopAndWait(*worker, destroy);

  const auto records = sim.Records();
  const auto discovers = lab::Received(records, "qg");
  ASSERT_FALSE(discovers.empty());
  // The discover request carries kMacB's six bytes after its header, padded with six 0x20 bytes.
  EXPECT_EQ(discovers[0].bytes, Hex("68 64 00 12 71 67 00 11 22 33 44 55 20 20 20 20 20 20"));
  EXPECT_EQ(discovers[0].local_ip, "255.255.255.255");
  // Every discover was sent no later than 0.1 s after the reply was seen: discovery does not go on
  // once the socket is known.
  for (const auto& d : discovers) EXPECT_LT(d.t, discovered + 0.1) << "discover after the reply";

  const auto subscribes = lab::Received(records, "cl");
  // Exactly one subscribe, sent to socket B's own address rather than broadcast.
  ASSERT_EQ(subscribes.size(), 1u);
  EXPECT_EQ(subscribes[0].local_ip, kIpB);
  // The subscribe carries the MAC forward and then reversed, each padded with six 0x20 bytes.
  EXPECT_EQ(subscribes[0].bytes, Hex("68 64 00 1E 63 6C 00 11 22 33 44 55 20 20 20 20 20 20 55 "
                                     "44 33 22 11 00 20 20 20 20 20 20"));

  const auto controls = lab::Received(records, "dc");
  ASSERT_EQ(controls.size(), 2u);
  const char* const control_head =
      "68 64 00 17 64 63 00 11 22 33 44 55 20 20 20 20 20 20 00 00 00 00";
  // The two controls share a head and differ only in the last byte: 01 for TurnOn, 00 for TurnOff.
  EXPECT_EQ(controls[0].bytes, Hex(std::string(control_head) + " 01"));
  EXPECT_EQ(controls[1].bytes, Hex(std::string(control_head) + " 00"));
  EXPECT_EQ(controls[0].local_ip, kIpB);

  std::set<int> source_ports;
  // Discover, subscribe and control all left from a single local port.
  for (const auto* group : {&discovers, &subscribes, &controls}) {
    for (const auto& d : *group) source_ports.insert(d.peer_port);
  }
  EXPECT_EQ(source_ports.size(), 1u) << "every request leaves from one local port";
}

TEST_F(Lab, StopBeforeStartSendsOneRequestThenEnds) {
  lab::SimProcess sim({"--socket", kSocketA});
  DestroyWatch destroy;
  auto worker = zolt::TZolt::Create(kPort);
  EndOnExit end_on_exit{worker};
  destroy.Watch(*worker);
  // Two stops before Start: Start still sends one scan, then the worker ends without waiting a
  // round.
  worker->Stop();
  worker->Stop();
  worker->Start();
  worker->WaitFor();
  EXPECT_TRUE(worker->Finished());
  EXPECT_EQ(destroy.calls, 1);
  sim.WaitFor([](const auto& r) { return lab::Received(r, "qa").size() >= 1; }, 5s);
  // Longer than a period, so a second scan would have been recorded by now.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(lab::Received(sim.Records(), "qa").size(), 1u);
}

TEST_F(Lab, AnEndedWorkerCannotStopTheNextOne) {
  lab::SimProcess sim({"--socket", kSocketA});
  // Ended by its failed first send (port 0), so it was never stopped: its Running is still set.
  auto ended = zolt::TZolt::Create(0);
  ended->Start();
  ended->WaitFor();

  auto next = zolt::TZolt::Create(kPort);
  EndOnExit end_on_exit{next};
  next->Start();
  // Two scans from the new worker show it running before the ended worker's Stop is called.
  sim.WaitFor([](const auto& r) { return lab::Received(r, "qa").size() >= 2; }, 5s);
  ended->Stop();  // an inert shell: the new worker's event is not its own
  const auto records =
      sim.WaitFor([](const auto& r) { return lab::Received(r, "qa").size() >= 4; }, 5s);
  EXPECT_GE(lab::Received(records, "qa").size(), 4u);
  EXPECT_FALSE(next->Finished());
}

TEST_F(Lab, SecondStopDoesNothingAndTheLoopEndsPromptly) {
  lab::SimProcess sim({"--socket", kSocketA});
  DestroyWatch destroy;
  auto worker = zolt::TZolt::Create(kPort);
  EndOnExit end_on_exit{worker};
  destroy.Watch(*worker);
  worker->Start();
  sim.WaitFor([](const auto& r) { return lab::Received(r, "qa").size() >= 1; }, 5s);
  const auto before = std::chrono::steady_clock::now();
  worker->Stop();
  worker->Stop();
  worker->WaitFor();
  // The stop wakes the loop out of its wait rather than after it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 900ms);
  EXPECT_EQ(destroy.calls, 1);
}

TEST_F(Lab, WorkerStoppedDuringASlowHandlerStillSendsItsControl) {
  lab::SimProcess sim({"--socket", kSocketB});
  DestroyWatch destroy;
  std::promise<void> entered;
  std::atomic<bool> handler_done{false};
  auto worker = zolt::TZolt::Create(kMacB, kPort);
  EndOnExit end_on_exit{worker};
  destroy.Watch(*worker);
  zolt::TZolt* raw = worker.get();
  // Captures the raw pointer to call TurnOn from inside the handler; the handler sleeps a second
  // so that Stop arrives while it is still running.
  worker->OnDiscovered = [&, raw](const std::string&) {
    entered.set_value();
    std::this_thread::sleep_for(1000ms);
    raw->TurnOn();
    handler_done = true;
  };
  worker->Start();
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  const double stop_time = lab::MonotonicNow();
  // Stop comes while the handler sleeps; WaitFor must not return before the handler has finished.
  worker->Stop();
  worker->WaitFor();
  EXPECT_TRUE(handler_done) << "the end waited for the handler";
  EXPECT_EQ(destroy.calls, 1);

  const auto records =
      sim.WaitFor([](const auto& r) { return lab::Received(r, "dc").size() >= 1; }, 5s);
  const auto controls = lab::Received(records, "dc");
  ASSERT_EQ(controls.size(), 1u);
  // The control is sent after Stop was called, and its last byte is 01 as for TurnOn.
  EXPECT_GT(controls[0].t, stop_time);
  EXPECT_EQ(controls[0].bytes.back(), 0x01);
}

TEST_F(Lab, AFailingBroadcastEndsTheWorker) {
  lab::SimProcess sim({"--socket", kSocketA});
  DestroyWatch destroy;
  // Port 0 binds a port of the system's choice, but no datagram can be sent to port 0.
  auto worker = zolt::TZolt::Create(0);
  EndOnExit end_on_exit{worker};
  destroy.Watch(*worker);
  const auto before = std::chrono::steady_clock::now();
  worker->Start();
  worker->WaitFor();
  // Shorter than a period: the failed send ends the loop at once.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 900ms) << "ended without waiting";
  EXPECT_TRUE(worker->Finished());
  EXPECT_EQ(destroy.calls, 1);
  // The failed send reached the simulator with nothing at all.
  EXPECT_TRUE(lab::Received(sim.Records()).empty());
}

TEST_F(Lab, HeldPortRaisesCouldNotBindAndStaysFree) {
  {
    // Bound without reuse, so the worker's bind on the same port must fail.
    zolt_test::LoopbackPeer holder("0.0.0.0", kPort, /*reuse=*/false);
    EXPECT_THROW(zolt::TZolt::Create(kPort), platform::EIdCouldNotBindSocket);
  }
  // Once the holder goes the port is free: the failed Create kept no socket bound.
  EXPECT_TRUE(zolt_test::PortIsFree(kPort));
  // The returned worker is discarded at once; only the absence of a throw is checked.
  EXPECT_NO_THROW(zolt::TZolt::Create(kPort));
}

}  // namespace
