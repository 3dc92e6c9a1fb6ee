/*
 * Implements the ticket line and the answer hand-over. Every field the threads share is read and
 * written under the queue's mutex. changed_ is notified after the lock is released whenever
 * now_serving_ or shut_down_ changes.
 */
#include "httpd/command_queue.h"

#include <utility>

namespace httpd {

void CommandQueue::HandOver(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (taking_answers_ == nullptr) return;
  taking_answers_->answer_ = text;
  taking_answers_->event_->SetEvent();
}

void CommandQueue::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    if (taking_answers_ != nullptr) taking_answers_->event_->SetEvent();
  }
  changed_.notify_all();
}

CommandTurn::CommandTurn(CommandQueue& queue) : queue_(queue) {
  std::unique_lock lock(queue_.mutex_);
  const std::uint64_t ticket = queue_.next_ticket_++;
  queue_.changed_.wait(lock, [&] { return queue_.shut_down_ || queue_.now_serving_ == ticket; });
  if (queue_.shut_down_) return;
  granted_ = true;
  event_ = queue_.unit_event_->Renew();
  // The turn is registered only after its event exists, so a hand-over always has an event to set.
  queue_.taking_answers_ = this;
}

CommandTurn::~CommandTurn() {
  if (!granted_) return;
  {
    std::lock_guard lock(queue_.mutex_);
    if (queue_.taking_answers_ == this) queue_.taking_answers_ = nullptr;
    // With ticket 0 being served and tickets 1 and 2 waiting, ending ticket 0 makes only ticket
    // 1's wait condition true.
    ++queue_.now_serving_;
  }
  queue_.changed_.notify_all();
}

std::string CommandTurn::TakeAnswer(std::uint64_t wait_ms) {
  bool shut_down = false;
  {
    std::lock_guard lock(queue_.mutex_);
    shut_down = queue_.shut_down_;
  }
  // A shutdown after the test sets the event, so the wait then ends at once.
  if (wait_ms > 0 && !shut_down) event_->WaitFor(wait_ms);
  std::lock_guard lock(queue_.mutex_);
  if (queue_.taking_answers_ == this) queue_.taking_answers_ = nullptr;
  return std::exchange(answer_, {});
}

}  // namespace httpd
