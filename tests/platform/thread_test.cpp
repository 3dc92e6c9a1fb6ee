// The detached thread with its own stack size and the handle that outlives its body.
#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/event.h"
#include <pthread.h>

namespace {

using platform::EventObject;
using platform::StartThread;
using platform::TWaitResult;

TEST(Thread, BodyRunsOnAnotherThreadAndHandleTellsItEnded) {
  EventObject release;
  std::atomic<bool> ran{false};
  std::thread::id body_thread;
  auto handle = StartThread([&] {
    body_thread = std::this_thread::get_id();
    release.WaitFor(10'000);
    ran = true;
  });
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(handle->Ended());  // the body is held until released
  release.SetEvent();
  handle->WaitFor();
  EXPECT_TRUE(handle->Ended());
  EXPECT_TRUE(ran);
  EXPECT_NE(body_thread, std::this_thread::get_id());
}

TEST(Thread, DefaultStackIsFourMebibytes) {
  std::size_t stack_size = 0;
  int error = -1;
  auto handle = StartThread([&] {
    pthread_attr_t attr;
    error = pthread_getattr_np(pthread_self(), &attr);
    if (error == 0) {
      pthread_attr_getstacksize(&attr, &stack_size);
      pthread_attr_destroy(&attr);
    }
  });
  handle->WaitFor();
  ASSERT_EQ(error, 0);
  EXPECT_GE(stack_size, platform::kThreadStackSize);
  EXPECT_EQ(platform::kThreadStackSize, std::size_t{4} * 1024 * 1024);
}

TEST(Thread, StackSizeOfTheCallersChoice) {
  std::size_t stack_size = 0;
  auto handle = StartThread(
      [&] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
          pthread_attr_getstacksize(&attr, &stack_size);
          pthread_attr_destroy(&attr);
        }
      },
      std::size_t{8} * 1024 * 1024);
  handle->WaitFor();
  EXPECT_GE(stack_size, std::size_t{8} * 1024 * 1024);
}

// A body deep in its stack: three mebibytes of locals fit in the stack the thread asked for,
// whatever the C library's default for threads is.
TEST(Thread, BodyCanUseMostOfItsStack) {
  std::atomic<int> checksum{0};
  auto handle = StartThread([&] {
    constexpr std::size_t kSize = 3 * 1024 * 1024;
    volatile unsigned char big[kSize];
    for (std::size_t i = 0; i < kSize; i += 4096) big[i] = static_cast<unsigned char>(i >> 12);
    int sum = 0;
    for (std::size_t i = 0; i < kSize; i += 4096) sum += big[i];
    checksum = sum;
  });
  handle->WaitFor();
  int expected = 0;
  for (std::size_t i = 0; i < 3 * 1024 * 1024; i += 4096)
    expected += static_cast<unsigned char>(i >> 12);
  EXPECT_EQ(checksum, expected);
}

// The body's captures, such as the object that started the thread, are gone once the handle
// tells that the thread has ended.
TEST(Thread, CapturesAreReleasedBeforeTheThreadCountsAsEnded) {
  auto owned = std::make_shared<int>(42);
  std::weak_ptr<int> watch = owned;
  auto handle = StartThread([kept = std::move(owned)] { EXPECT_EQ(*kept, 42); });
  handle->WaitFor();
  EXPECT_TRUE(watch.expired());
}

TEST(Thread, AnEscapingExceptionJustEndsTheThread) {
  auto handle = StartThread([] { throw std::runtime_error("dropped"); });
  handle->WaitFor();
  EXPECT_TRUE(handle->Ended());
}

// The starter may drop its handle at once; the thread keeps its own until the body has ended.
TEST(Thread, StarterMayDropTheHandle) {
  auto done = std::make_shared<EventObject>();  // shared: the body still touches it after setting
  std::weak_ptr<platform::ThreadHandle> watch;
  {
    auto handle = StartThread([done] { done->SetEvent(); });
    watch = handle;
  }
  EXPECT_EQ(done->WaitFor(10'000), TWaitResult::wrSignaled);
  // Once the thread has finished, nobody holds the handle any more.
  for (int i = 0; i < 1000 && !watch.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
