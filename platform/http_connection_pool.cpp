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
  std::lock_guard lock(mutex_);
  if (stopping_ || Busy() >= limits_.max_connections) return false;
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
  for (;;) {
    try {
      HttpConnection(worker.stream, handler_, limits_).Run();
    } catch (...) {
      // Whatever went wrong ends this connection only.
    }
    worker.stream.ShutdownAndClose();  // the descriptor is free as soon as the connection ends

    std::unique_lock lock(mutex_);
    worker.has_connection = false;
    idle_.push_back(&worker);
    worker.wake.wait(lock, [&] { return worker.has_connection || stopping_; });
    if (!worker.has_connection) return;
  }
}

}  // namespace platform
