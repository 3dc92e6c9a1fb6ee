// A detached POSIX thread with a stack of its own size. The body may free the object that started
// it; the handle, held apart by whoever needs it, outlives the body and tells when it has returned.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

inline constexpr std::size_t kThreadStackSize = 4 * 1024 * 1024;

class ThreadHandle {
 public:
  // True once the body has returned.
  bool Ended() const;
  // Blocks until the body has returned. Must not be called from the body itself.
  void WaitFor() const;
  // Called by the thread itself once the body has returned.
  void MarkEnded();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_changed_;
  bool ended_ = false;
};

// Starts body on a new detached thread. An exception that escapes body is dropped.
// Throws EThread when the thread cannot be created.
std::shared_ptr<ThreadHandle> StartThread(std::function<void()> body,
                                          std::size_t stack_size = kThreadStackSize);

}  // namespace platform
