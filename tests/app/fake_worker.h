// Stand-ins for the controller's socket workers and its clock.
//
// A FakeWorker behaves as the real worker does towards its owner: its reply listener runs on a
// thread of its own from creation on and raises the events that the test (or the worker's script)
// asks for; Start runs the worker's own thread, which waits until the worker is stopped, then
// closes the listener (after the replies already under way), marks the worker finished and calls
// OnDestroy last. Everything a worker does goes into a shared journal, in order.
//
// Threads: any thread may call every operation; the journal and the lists are behind locks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/socket_worker.h"
#include "app/zoltctl.h"

namespace app_test {

// What happened, one line each: "make 1 scan", "start 1", "stop 1", "end 1", "on 2", "off 2".
class Journal {
 public:
  void Add(const std::string& line);
  std::vector<std::string> Lines() const;
  std::size_t Count(const std::string& line) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class FakeWorker : public app::SocketWorker {
 public:
  using Event = std::function<void(const app::WorkerEvents&)>;

  FakeWorker(int number_made, std::string mac_address_given, app::WorkerEvents events,
             bool verbose_given, Journal& journal);
  ~FakeWorker() override;

  void Start() override;
  void Stop() override;
  bool Finished() const override { return finished_; }
  void WaitFor() const override;
  void TurnOn() override;
  void TurnOff() override;

  // Raises an event on the listener thread, after those raised before; nothing once the
  // listener has closed.
  void Raise(Event event);
  // Until the listener has nothing to do.
  void WaitIdle();
  int StopCount() const { return stops_; }

  const int number;
  const std::string mac_address;  // empty: a scan worker
  const bool verbose;

  // --- The worker's script, set by the factory's script before the worker is handed out. ---
  // What its first request brings back.
  std::function<void(FakeWorker&)> on_start;
  // What a control request brings back (state 1 or 0).
  std::function<void(FakeWorker&, std::int32_t state)> on_control;
  // What happens when the worker is stopped, e.g. a reply that comes while it is being ended.
  std::function<void(FakeWorker&)> on_stop;
  // Its end waits for this, when set.
  std::shared_future<void> end_held_until;

 private:
  void Listen();
  void CloseListener();
  // Sets flag under the lock; false if it was set already, else journals "<what> <number>".
  bool Once(bool& flag, const std::string& what);
  // Sets flag under the lock and wakes every waiter.
  void Signal(bool& flag);

  const app::WorkerEvents events_;
  Journal& journal_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Event> pending_;
  bool handling_ = false;
  bool listener_closed_ = false;
  bool stop_requested_ = false;
  bool stopped_ = false;
  bool started_ = false;
  bool ended_ = false;
  std::atomic<int> stops_{0};
  std::atomic<bool> finished_{false};

  std::thread listener_;
  std::thread thread_;
};

// The factory the controller is given, and every worker it made.
class FakeWorkers {
 public:
  // Runs on every new worker before the controller gets it.
  std::function<void(FakeWorker&)> script;
  Journal journal;

  app::WorkerFactory Factory();
  std::shared_ptr<FakeWorker> At(std::size_t index) const;
  std::size_t Count() const;
  // Until no worker's listener has anything to do.
  void Settle() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeWorker>> made_;
};

// A clock that only moves when somebody sleeps. The main thread's sleep (the run loop's step)
// also waits until the workers' listeners are idle, so that every step sees the replies raised
// before it.
class FakeTime {
 public:
  explicit FakeTime(const FakeWorkers& workers) : workers_(workers) {}
  app::Clock::time_point Now() const;
  void Sleep(std::chrono::milliseconds pause);
  std::chrono::milliseconds Elapsed() const { return std::chrono::milliseconds(elapsed_ms_); }
  // The controller's parts with these stand-ins (and the given answer sink, if any).
  app::TZoltCtlParts Parts(FakeWorkers& workers, app::AnswerSink* answers = nullptr);

 private:
  const FakeWorkers& workers_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  std::atomic<std::int64_t> elapsed_ms_{0};
};

}  // namespace app_test
