// The auto-reset event: one set wakes one wait, a timed wait lasts at least its time-out.
#include "platform/event.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

using platform::EventObject;
using platform::TWaitResult;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous: the machine may run several builds' tests at once.
constexpr auto kLongWait = milliseconds(10'000);

// A zero time-out returns at once, giving the state without blocking.
TEST(EventObject, StartsUnsignalled) {
  EventObject event;
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
}

TEST(EventObject, SetBeforeWaitIsKeptForOneWait) {
  EventObject event;
  event.SetEvent();
  const auto start = Clock::now();
  // The 5 s bound, half of kLongWait, shows the wait returned because the event was set and not
  // because it timed out.
  EXPECT_EQ(event.WaitFor(kLongWait.count()), TWaitResult::wrSignaled);
  EXPECT_LT(Clock::now() - start, milliseconds(5'000));
  // The wait that found it set has cleared it.
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
}

// Sets do not accumulate: the second one only repeats the first.
TEST(EventObject, TwoSetsWakeOnlyOneWait) {
  EventObject event;
  event.SetEvent();
  event.SetEvent();
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(event.WaitFor(50), TWaitResult::wrTimeout);
}

TEST(EventObject, TimedWaitLastsAtLeastItsTimeout) {
  EventObject event;
  const auto start = Clock::now();
  // The lower bound of 300 ms is the point; the upper bound only catches a hung wait.
  EXPECT_EQ(event.WaitFor(300), TWaitResult::wrTimeout);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_LT(waited, milliseconds(5'000));
}

TEST(EventObject, SetFromAnotherThreadWakesTheWaiter) {
  EventObject event;
  std::atomic<bool> waiting{false};
  auto waiter = std::async(std::launch::async, [&] {
    waiting = true;
    const auto start = Clock::now();
    const TWaitResult result = event.WaitFor(kLongWait.count());
    return std::make_pair(result, Clock::now() - start);
  });
  while (!waiting) std::this_thread::yield();
  // The flag only shows the task began; the pause makes it likely WaitFor is already blocked,
  // though a set made earlier would be kept anyway.
  std::this_thread::sleep_for(milliseconds(50));
  event.SetEvent();
  const auto [result, waited] = waiter.get();
  EXPECT_EQ(result, TWaitResult::wrSignaled);
  EXPECT_LT(waited, milliseconds(5'000));
  // The woken wait cleared the event.
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
}

TEST(EventObject, OneSetWakesOneOfTwoWaiters) {
  EventObject event;
  // Each waiter gives up after 3 s, so the one not woken returns a timeout and the sum is exactly
  // 1.
  auto wait = [&] { return event.WaitFor(3'000); };
  auto first = std::async(std::launch::async, wait);
  auto second = std::async(std::launch::async, wait);
  std::this_thread::sleep_for(milliseconds(100));
  event.SetEvent();
  const int signalled = (first.get() == TWaitResult::wrSignaled ? 1 : 0) +
                        (second.get() == TWaitResult::wrSignaled ? 1 : 0);
  EXPECT_EQ(signalled, 1);
}

// The event is already set, so a time-out converted without wrapping lets the wait return
// signalled at once.
TEST(EventObject, HugeTimeoutDoesNotOverflow) {
  EventObject event;
  event.SetEvent();
  EXPECT_EQ(event.WaitFor(UINT64_MAX), TWaitResult::wrSignaled);
}

}  // namespace
