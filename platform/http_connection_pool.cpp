#include "platform/http_connection_pool.h"

#include "platform/http_connection.h"

namespace platform {

HttpConnectionPool::HttpConnectionPool(HttpCommandHandler handler, HttpServerLimits limits)
    : handler_(std::move(handler)), limits_(limits) {}

HttpConnectionPool::~HttpConnectionPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The listener has ended, so workers_ changes no more and is read here without the lock.
  for (Worker& worker : workers_) {
    worker.stream.Close();
    worker.wake.notify_one();
  }
  for (Worker& worker : workers_) worker.thread->WaitFor();
}

bool HttpConnectionPool::Serve(int socket) {
  Worker* worker = nullptr;
  {
    std::unique_lock lock(mutex_);
    if (stopping_ || Busy() >= limits_.max_connections) return false;
    if (idle_.empty() && workers_.size() >= limits_.max_connections) {
      // Every thread there may be is taken, some by connections whose clients have seen the end
      // already: the first of them to finish serves this one. A drain under way ends now for
      // it, and one that would begin while it waits is skipped (BeginDrain).
      listener_waits_ = true;
      const auto draining = std::ranges::find(workers_, Phase::kDraining, &Worker::phase);
      if (draining != workers_.end()) {
        lock.unlock();
        draining->stream.Close();
        lock.lock();
      }
      went_idle_.wait(lock, [&] { return !idle_.empty() || stopping_; });
      listener_waits_ = false;
      if (stopping_) return false;
    }
    if (!idle_.empty()) {
      worker = idle_.back();
      idle_.pop_back();
    } else {
      idle_.reserve(workers_.size() + 1);  // so that a finishing worker never needs memory to idle
      worker = &workers_.emplace_back();
    }
    worker->stream.Attach(socket);
    worker->phase = Phase::kServing;
  }
  if (worker->thread) {  // an idle worker's; only Serve sets it
    worker->wake.notify_one();
    return true;
  }
  try {
    worker->thread = StartThread([this, worker] { RunWorker(*worker); });
  } catch (...) {
    std::lock_guard lock(mutex_);
    worker->stream.Detach();
    workers_.pop_back();  // still the last: only Serve adds workers
    return false;
  }
  return true;
}

void HttpConnectionPool::RunWorker(Worker& worker) {
  for (;;) {
    ServeConnection(worker);
    std::unique_lock lock(mutex_);
    worker.phase = Phase::kIdle;
    idle_.push_back(&worker);
    went_idle_.notify_one();
    worker.wake.wait(lock, [&] { return worker.phase != Phase::kIdle || stopping_; });
    if (worker.phase == Phase::kIdle) return;
  }
}

void HttpConnectionPool::ServeConnection(Worker& worker) {
  HttpConnection connection(worker.stream, handler_, limits_,
                            [this, &worker] { ReleasePlace(worker); });
  auto ending = HttpConnection::Ending::kClose;
  try {
    ending = connection.Run();
  } catch (...) {
    // Whatever went wrong ends this connection only.
  }
  // Without an answer, the client sees the end with the close.
  ReleasePlace(worker);
  if (ending == HttpConnection::Ending::kDrainThenClose) {
    worker.stream.ShutdownSend();
    if (BeginDrain(worker)) connection.DrainRefused();
  }
  worker.stream.ShutdownAndClose();
}

void HttpConnectionPool::ReleasePlace(Worker& worker) {
  std::lock_guard lock(mutex_);
  if (worker.phase == Phase::kServing) worker.phase = Phase::kEnding;
}

bool HttpConnectionPool::BeginDrain(Worker& worker) {
  std::lock_guard lock(mutex_);
  if (listener_waits_) return false;
  worker.phase = Phase::kDraining;
  return true;
}

}  // namespace platform
