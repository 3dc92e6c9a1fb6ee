// Holds command requests so that one is served at a time, in the order in which they arrived
// (a ticket line: a plain mutex would let any waiter in next).
//
// Threads: connection threads take and return turns; the server's destructor shuts the line.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace httpd {

class CommandQueue {
 public:
  // The right to run one command; returned when it goes.
  class Turn {
   public:
    explicit Turn(CommandQueue& queue) : queue_(&queue) {}
    Turn(Turn&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (queue_ != nullptr) queue_->Release();
    }

   private:
    CommandQueue* queue_;
  };

  // Blocks until every command that arrived earlier has returned its turn. Nothing once the
  // queue has been shut down.
  std::optional<Turn> WaitForTurn();

  // Lets every waiter go without a turn; later calls get none either.
  void Shutdown();

 private:
  void Release();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t now_serving_ = 0;
  bool shut_down_ = false;
};

}  // namespace httpd
