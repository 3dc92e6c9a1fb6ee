// Which worker may answer the HTTP server: only one of the current command.
#include "app/answer_gate.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(AnswerGate, OnlyTheCurrentCommandsWorkerDelivers) {
  app::AnswerGate gate;
  int delivered = 0;
  EXPECT_FALSE(gate.DeliverIfCurrent(app::AnswerGate::kNoRequest, [&] { ++delivered; }));
  const auto first = gate.Next();
  EXPECT_TRUE(gate.DeliverIfCurrent(first, [&] { ++delivered; }));
  const auto second = gate.Next();  // e.g. the "close" after the first request
  EXPECT_NE(first, second);
  EXPECT_FALSE(gate.DeliverIfCurrent(first, [&] { ++delivered; }));
  EXPECT_TRUE(gate.DeliverIfCurrent(second, [&] { ++delivered; }));
  EXPECT_EQ(delivered, 2);
}

TEST(AnswerGate, ADeliveryUnderWayFinishesBeforeTheNextCommandBegins) {
  app::AnswerGate gate;
  const auto generation = gate.Next();
  std::atomic<bool> delivering{false};
  std::atomic<bool> delivered{false};
  std::thread worker([&] {
    gate.DeliverIfCurrent(generation, [&] {
      delivering = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      delivered = true;
    });
  });
  while (!delivering) std::this_thread::yield();
  gate.Next();  // a new request must not begin while the old answer is being handed over
  EXPECT_TRUE(delivered);
  worker.join();
}

}  // namespace
