#include "platform/thread.h"

#include <cstring>
#include <string>

#include "platform/exception.h"
#include <pthread.h>

namespace platform {

bool ThreadHandle::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void ThreadHandle::WaitFor() const {
  std::unique_lock lock(mutex_);
  ended_changed_.wait(lock, [this] { return ended_; });
}

void ThreadHandle::MarkEnded() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ended_changed_.notify_all();
}

namespace {

struct ThreadStart {
  std::function<void()> body;
  std::shared_ptr<ThreadHandle> handle;
};

void* RunThread(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  try {
    start->body();
  } catch (...) {
    // Kept nowhere, as a thread's exception is: the thread just ends.
  }
  start->body = nullptr;  // the body's captures go before the thread counts as ended
  start->handle->MarkEnded();
  return nullptr;
}

}  // namespace

std::shared_ptr<ThreadHandle> StartThread(std::function<void()> body, std::size_t stack_size) {
  auto handle = std::make_shared<ThreadHandle>();
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body), handle});

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_size);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attr, RunThread, start.get());
  pthread_attr_destroy(&attr);
  if (error != 0)
    throw EThread(std::string("Failed to create new thread: ") + std::strerror(error));
  start.release();  // the new thread owns it now
  return handle;
}

}  // namespace platform
