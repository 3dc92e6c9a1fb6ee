// AnswerGate: which socket worker may hand its answer to the HTTP server.
//
// Every command request starts a new generation before it ends the previous worker, and each
// command worker is told the generation it belongs to. Only a worker of the current generation
// delivers; the test and the delivery happen under one lock that Next also takes, so a worker
// that is being ended can never answer the request that is ending it. Generation 0 belongs to no
// request (the start-up scan) and never delivers.
//
// Any thread: Next on an HTTP connection thread, Deliver on the workers' listener threads.
#pragma once

#include <cstdint>
#include <mutex>

namespace app {

class AnswerGate {
 public:
  static constexpr std::uint64_t kNoRequest = 0;

  // A new command begins: answers of every earlier generation go nowhere from now on.
  std::uint64_t Next() {
    std::lock_guard lock(mutex_);
    return ++current_;
  }

  // Calls deliver() if generation is the current one; true when it did. deliver must not call
  // Next (it runs under the gate's lock).
  template <typename Deliver>
  bool DeliverIfCurrent(std::uint64_t generation, Deliver&& deliver) {
    std::lock_guard lock(mutex_);
    if (generation == kNoRequest || generation != current_) return false;
    deliver();
    return true;
  }

 private:
  std::mutex mutex_;
  std::uint64_t current_ = kNoRequest;
};

}  // namespace app
