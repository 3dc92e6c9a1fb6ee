/*
 * Every method takes the one mutex, so Deliver's generation test and its hand-over to the sink
 * cannot interleave with Next, Open or Close.
 */
#include "app/answer_gate.h"

namespace app {

void AnswerGate::Open(AnswerSink& sink) {
  std::lock_guard lock(mutex_);
  sink_ = &sink;
}

void AnswerGate::Close() {
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
}

std::uint64_t AnswerGate::Next() {
  std::lock_guard lock(mutex_);
  // Pre-increment: the first command gets 1, the next 2, which leaves 0 to kNoRequest.
  return ++current_;
}

bool AnswerGate::Deliver(std::uint64_t generation, const std::string& text,
                         const std::optional<std::string>& mac_address) {
  std::lock_guard lock(mutex_);
  if (sink_ == nullptr) return false;
  if (mac_address) sink_->SetMacAddress(*mac_address);
  if (generation == kNoRequest || generation != current_) return false;
  sink_->SetResponse(text);
  return true;
}

}  // namespace app
