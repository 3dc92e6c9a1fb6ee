/*
 * Simulated socket workers report what they do into a shared Journal, and a FakeTime clock moves
 * only when something sleeps. Each FakeWorker starts a listener thread when it is built. That
 * thread takes raised events from pending_ one at a time and runs them against the owner's events
 * with the lock released. Start launches a second thread that waits for stopped_, then closes the
 * listener once pending replies drain, calls OnDestroy and journals "end". Both threads share one
 * mutex and condition variable. FakeWorkers numbers each worker in creation order, and FakeTime
 * makes the main thread's sleeps wait for all listeners to go idle.
 */
#include "fake_worker.h"

#include <algorithm>
#include <utility>

namespace app_test {

void Journal::Add(const std::string& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
}

std::vector<std::string> Journal::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t Journal::Count(const std::string& line) const {
  std::lock_guard lock(mutex_);
  // std::count returns a signed difference, but it is never negative, so the cast loses nothing.
  return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}

// ---- FakeWorker ----

FakeWorker::FakeWorker(int number_made, std::string mac_address_given, app::WorkerEvents events,
                       bool verbose_given, Journal& journal)
    : number(number_made),
      mac_address(std::move(mac_address_given)),
      verbose(verbose_given),
      events_(std::move(events)),
      journal_(journal) {
  // For example, worker 0 with an empty MAC journals "make 0 scan", and with "7A" it journals
  // "make 0 7A".
  journal_.Add("make " + std::to_string(number) +
               (mac_address.empty() ? " scan" : " " + mac_address));
  // The listener runs from construction, so Raise works before Start and after it; the destructor
  // always joins it.
  listener_ = std::thread([this] { Listen(); });
}

FakeWorker::~FakeWorker() {
  // Nothing more reaches the owner, which may be gone: what is pending goes unhandled.
  {
    std::lock_guard lock(mutex_);
    // Setting stopped_ as well frees a started worker thread even if Stop was never called.
    listener_closed_ = true;
    pending_.clear();
    stopped_ = true;
  }
  changed_.notify_all();
  // thread_ exists only after Start, while listener_ always exists.
  if (thread_.joinable()) thread_.join();
  listener_.join();
}

// The flag is tested and set under the lock, so among concurrent callers only the first returns
// true and journals; the journal has its own mutex.
bool FakeWorker::Once(bool& flag, const std::string& what) {
  {
    std::lock_guard lock(mutex_);
    if (flag) return false;
    flag = true;
  }
  journal_.Add(what + " " + std::to_string(number));
  return true;
}

void FakeWorker::Signal(bool& flag) {
  {
    std::lock_guard lock(mutex_);
    flag = true;
  }
  changed_.notify_all();
}

void FakeWorker::Start() {
  // A repeated Start returns here without making a second thread, and on_start runs on the
  // caller's thread.
  if (!Once(started_, "start")) return;
  if (on_start) on_start(*this);
  // The new thread cannot take mutex_ until this assignment is done and Start returns.
  std::lock_guard lock(mutex_);
  thread_ = std::thread([this] {
    {
      std::unique_lock wait_lock(mutex_);
      changed_.wait(wait_lock, [this] { return stopped_; });
    }
    // An unset future is not valid(), so no wait happens unless the script set one.
    if (end_held_until.valid()) end_held_until.wait();
    // Finished reports true before the listener closes and while OnDestroy runs.
    finished_ = true;
    CloseListener();  // as the real worker: a reply still being handled finishes first
    if (events_.OnDestroy) events_.OnDestroy(this);
    journal_.Add("end " + std::to_string(number));
    // This releases WaitFor.
    Signal(ended_);
  });
}

void FakeWorker::Stop() {
  // Every call is counted, including repeats that Once rejects: calling Stop twice gives a
  // StopCount of 2 but only one "stop N" line.
  ++stops_;
  if (!Once(stop_requested_, "stop")) return;
  // Before the worker's own thread sees the stop, so that what it raises is under way.
  if (on_stop) on_stop(*this);
  Signal(stopped_);
}

void FakeWorker::WaitFor() const {
  std::unique_lock lock(mutex_);
  // Returns at once for a worker never started; otherwise it waits until its thread has journaled
  // "end".
  changed_.wait(lock, [this] { return !started_ || ended_; });
}

void FakeWorker::TurnOn() {
  journal_.Add("on " + std::to_string(number));
  // The state is 1 here and 0 in TurnOff, and the script runs after the journal line.
  if (on_control) on_control(*this, 1);
}

void FakeWorker::TurnOff() {
  journal_.Add("off " + std::to_string(number));
  if (on_control) on_control(*this, 0);
}

void FakeWorker::Raise(Event event) {
  {
    std::lock_guard lock(mutex_);
    // Once closed, the event is dropped without a trace.
    if (listener_closed_) return;
    pending_.push_back(std::move(event));
  }
  changed_.notify_all();
}

void FakeWorker::WaitIdle() {
  std::unique_lock lock(mutex_);
  // listener_closed_ lets this return even while events are still queued.
  changed_.wait(lock, [this] { return listener_closed_ || (pending_.empty() && !handling_); });
}

void FakeWorker::Listen() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return listener_closed_ || !pending_.empty(); });
    // Closed with events still queued, the loop keeps handling them; it leaves only when the queue
    // is empty.
    if (pending_.empty()) return;  // closed, and nothing left under way
    Event event = std::move(pending_.front());
    pending_.pop_front();
    // handling_ keeps WaitIdle and CloseListener from seeing idle between the pop and the end of
    // the handler.
    handling_ = true;
    // Unlocked so a handler may call Raise or other locking members without deadlock.
    lock.unlock();
    event(events_);
    lock.lock();
    handling_ = false;
    // Wakes WaitIdle and CloseListener, which wait on the same condition.
    changed_.notify_all();
  }
}

void FakeWorker::CloseListener() {
  std::unique_lock lock(mutex_);
  // The replies already raised are handled first; none comes after.
  changed_.wait(lock, [this] { return pending_.empty() && !handling_; });
  // From here Raise drops every event.
  listener_closed_ = true;
  changed_.notify_all();
}

// ---- FakeWorkers ----

app::WorkerFactory FakeWorkers::Factory() {
  // The port is ignored, and the number is the worker's index in made_, so the first worker is 0.
  return [this](const std::string& MacAddress, std::int32_t /*Port*/, app::WorkerEvents events,
                bool Verbose) {
    std::shared_ptr<FakeWorker> worker;
    {
      // Reading the size and pushing under one lock keeps two concurrent calls from getting the
      // same number.
      std::lock_guard lock(mutex_);
      worker = std::make_shared<FakeWorker>(static_cast<int>(made_.size()), MacAddress,
                                            std::move(events), Verbose, journal);
      made_.push_back(worker);
    }
    // Runs outside the lock and before the controller sees the worker, so on_start and the other
    // hooks are set before any Start.
    if (script) script(*worker);
    return std::shared_ptr<app::SocketWorker>(worker);
  };
}

std::shared_ptr<FakeWorker> FakeWorkers::At(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // An index at or past Count gives null.
  return index < made_.size() ? made_[index] : nullptr;
}

std::size_t FakeWorkers::Count() const {
  std::lock_guard lock(mutex_);
  return made_.size();
}

void FakeWorkers::Settle() const {
  std::vector<std::shared_ptr<FakeWorker>> workers;
  {
    std::lock_guard lock(mutex_);
    // The copy is taken under the lock, but the waiting is done outside it, so the factory can
    // keep making workers; those made later are not waited for.
    workers = made_;
  }
  for (const auto& worker : workers) worker->WaitIdle();
}

// ---- FakeTime ----

app::Clock::time_point FakeTime::Now() const {
  // Time begins one hour past the clock's epoch: after Sleep(250ms) twice, Now is epoch plus 1h
  // 500ms.
  return app::Clock::time_point{} + std::chrono::hours(1) +
         std::chrono::milliseconds(elapsed_ms_.load());
}

void FakeTime::Sleep(std::chrono::milliseconds pause) {
  elapsed_ms_ += pause.count();
  // Only the thread that built FakeTime waits; a sleep on any other thread just advances time.
  if (std::this_thread::get_id() == main_thread_) workers_.Settle();
}

app::TZoltCtlParts FakeTime::Parts(FakeWorkers& workers, app::AnswerSink* answers) {
  // The lambdas capture this, and the factory captures workers, so both must outlive the parts.
  app::TZoltCtlParts parts = app::TZoltCtlParts::Program();
  parts.CreateWorker = workers.Factory();
  parts.Now = [this] { return Now(); };
  parts.Sleep = [this](std::chrono::milliseconds pause) { Sleep(pause); };
  parts.Answers = answers;
  return parts;
}

}  // namespace app_test
