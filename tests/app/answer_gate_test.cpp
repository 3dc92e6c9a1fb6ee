// Which worker may answer the HTTP server: only one of the current command, and only while the
// server is there.
#include "app/answer_gate.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

class RecordingSink : public app::AnswerSink {
 public:
  std::function<void()> while_answering;
  void SetResponse(const std::string& Text) override {
    if (while_answering) while_answering();
    std::lock_guard lock(mutex_);
    seen_.push_back("answer " + Text);
  }
  void SetMacAddress(const std::string& MacAddress) override {
    std::lock_guard lock(mutex_);
    seen_.push_back("mac " + MacAddress);
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST(AnswerGate, OnlyTheCurrentCommandsWorkerAnswersWhileOpen) {
  app::AnswerGate gate;
  RecordingSink sink;
  const auto before_open = gate.Next();
  EXPECT_FALSE(gate.Deliver(before_open, "early", std::string("00-00-00-00-00-01")));
  gate.Open(sink);
  EXPECT_FALSE(gate.Deliver(app::AnswerGate::kNoRequest, "start-up", std::string("01")));
  const auto first = gate.Next();
  EXPECT_TRUE(gate.Deliver(first, "first", std::nullopt));
  const auto second = gate.Next();  // e.g. the "close" after the first request
  EXPECT_NE(first, second);
  EXPECT_FALSE(gate.Deliver(first, "late", std::string("02")));
  EXPECT_TRUE(gate.Deliver(second, "second", std::string("03")));
  gate.Close();
  EXPECT_FALSE(gate.Deliver(second, "after close", std::string("04")));
  // A scan reply's MAC address is shown whoever reports it, and before its answer.
  EXPECT_EQ(sink.Seen(), (std::vector<std::string>{"mac 01", "answer first", "mac 02", "mac 03",
                                                   "answer second"}));
}

TEST(AnswerGate, AHandOverUnderWayFinishesBeforeTheNextCommandOrTheClose) {
  const std::vector<std::function<void(app::AnswerGate&)>> next_steps = {
      [](app::AnswerGate& gate) { gate.Next(); },
      [](app::AnswerGate& gate) { gate.Close(); },
  };
  for (std::size_t i = 0; i < next_steps.size(); ++i) {
    SCOPED_TRACE(i);
    app::AnswerGate gate;
    RecordingSink sink;
    std::atomic<bool> answering{false};
    std::atomic<bool> answered{false};
    sink.while_answering = [&] {
      answering = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      answered = true;
    };
    gate.Open(sink);
    const auto generation = gate.Next();
    std::thread worker([&] { gate.Deliver(generation, "answer", std::nullopt); });
    while (!answering) std::this_thread::yield();
    next_steps[i](gate);  // must not begin while the answer is being handed over
    EXPECT_TRUE(answered);
    worker.join();
  }
}

}  // namespace
