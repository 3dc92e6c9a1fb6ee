// An auto-reset event: initially unsignalled; a wait that finds it set clears it.
// Safe to set and wait on from any threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

enum class TWaitResult { wrSignaled, wrTimeout };

class EventObject {
 public:
  EventObject() = default;
  EventObject(const EventObject&) = delete;
  EventObject& operator=(const EventObject&) = delete;

  void SetEvent();
  // Waits at most timeout_ms milliseconds, measured on the monotonic clock.
  TWaitResult WaitFor(std::uint64_t timeout_ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace platform
