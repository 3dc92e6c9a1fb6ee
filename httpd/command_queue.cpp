#include "httpd/command_queue.h"

namespace httpd {

std::optional<CommandQueue::Turn> CommandQueue::WaitForTurn() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return shut_down_ || now_serving_ == ticket; });
  if (shut_down_) return std::nullopt;
  return std::optional<Turn>(std::in_place, *this);
}

void CommandQueue::Release() {
  {
    std::lock_guard lock(mutex_);
    ++now_serving_;
  }
  changed_.notify_all();
}

void CommandQueue::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
  }
  changed_.notify_all();
}

}  // namespace httpd
