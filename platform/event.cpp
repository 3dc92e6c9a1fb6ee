#include "platform/event.h"

#include <chrono>

namespace platform {

void EventObject::SetEvent() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_one();
}

TWaitResult EventObject::WaitFor(std::uint64_t timeout_ms) {
  std::unique_lock lock(mutex_);
  // Cap the wait so that the deadline cannot overflow the clock (about 292 years left).
  constexpr std::uint64_t kLongest = std::uint64_t{1} << 50;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(timeout_ms < kLongest ? timeout_ms : kLongest);
  if (!changed_.wait_until(lock, deadline, [this] { return signalled_; })) {
    return TWaitResult::wrTimeout;
  }
  signalled_ = false;
  return TWaitResult::wrSignaled;
}

}  // namespace platform
