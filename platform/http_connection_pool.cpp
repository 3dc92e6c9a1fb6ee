#include "platform/http_connection_pool.h"

#include "platform/http_connection.h"

namespace platform {

HttpConnectionPool::HttpConnectionPool(HttpCommandHandler handler, HttpServerLimits limits)
    : handler_(std::move(handler)), limits_(limits) {}

HttpConnectionPool::~HttpConnectionPool() {
  std::vector<std::shared_ptr<ThreadHandle>> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Worker& worker : workers_) {
      worker.stream.Close();
      worker.wake.notify_one();
      threads.push_back(worker.thread);
    }
  }
  for (const auto& thread : threads) thread->WaitFor();
}

bool HttpConnectionPool::Serve(int socket) {
  std::unique_lock lock(mutex_);
  if (stopping_ || Busy() >= limits_.max_connections) return false;
  if (idle_.empty() && workers_.size() >= limits_.max_connections) {
    // Every thread there may be is taken, some by drains whose clients have seen the end: one of
    // those drains ends now and its thread serves this connection.
    for (Worker& worker : workers_) {
      if (!worker.draining) continue;
      worker.stream.Close();
      break;
    }
    went_idle_.wait(lock, [&] { return !idle_.empty() || stopping_; });
    if (stopping_) return false;
  }
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->stream.Attach(socket);
    worker->has_connection = true;
    worker->wake.notify_one();
    return true;
  }
  idle_.reserve(workers_.size() + 1);  // so that a finishing worker never needs memory to idle
  Worker& worker = workers_.emplace_back();
  worker.stream.Attach(socket);
  worker.has_connection = true;
  try {
    worker.thread = StartThread([this, &worker] { RunWorker(worker); });
  } catch (...) {
    worker.stream.Detach();
    workers_.pop_back();
    return false;
  }
  return true;
}

void HttpConnectionPool::RunWorker(Worker& worker) {
  std::unique_lock lock(mutex_, std::defer_lock);
  for (;;) {
    HttpConnection connection(worker.stream, handler_, limits_);
    auto ending = HttpConnection::Ending::kClose;
    try {
      ending = connection.Run();
    } catch (...) {
      // Whatever went wrong ends this connection only.
    }

    lock.lock();
    if (ending == HttpConnection::Ending::kDrainThenClose) {
      // The client sees the end of its answer now, and its place is free from here on.
      worker.stream.ShutdownSend();
      worker.draining = true;
      lock.unlock();
      connection.DrainRefused();
      lock.lock();
      worker.draining = false;
    }
    // Closed and idle in one step: the place is free once the client can see the end. The
    // descriptor is freed at once too.
    worker.stream.ShutdownAndClose();
    worker.has_connection = false;
    idle_.push_back(&worker);
    went_idle_.notify_one();

    worker.wake.wait(lock, [&] { return worker.has_connection || stopping_; });
    if (!worker.has_connection) return;
    lock.unlock();
  }
}

}  // namespace platform
