#include "platform/event.h"

#include <chrono>

namespace platform {

void EventObject::SetEvent() {
  // Notify under the lock: a waiter that wakes may free the event at once, so nothing of it may
  // be touched after the lock is released.
  std::lock_guard lock(mutex_);
  signalled_ = true;
  changed_.notify_one();
}

TWaitResult EventObject::WaitFor(std::uint64_t timeout_ms) {
  std::unique_lock lock(mutex_);
  // Cap the wait (about 35 years) so that the deadline in nanoseconds cannot overflow.
  constexpr std::uint64_t kLongest = std::uint64_t{1} << 40;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(timeout_ms < kLongest ? timeout_ms : kLongest);
  if (!changed_.wait_until(lock, deadline, [this] { return signalled_; })) {
    return TWaitResult::wrTimeout;
  }
  signalled_ = false;
  return TWaitResult::wrSignaled;
}

}  // namespace platform
