/*
 * Every step runs under one lock, so a Store falls wholly before an Open, which clears it, or
 * wholly after, which makes it the awaited answer.
 */
#include "httpd/pending_answer.h"

#include <utility>

#include "httpd/internal_event.h"

namespace httpd {

void PendingAnswer::Store(const std::string& text) {
  std::lock_guard lock(mutex_);
  Response = text;
  InternalEvent().Set();
}

void PendingAnswer::Open() {
  std::lock_guard lock(mutex_);
  Response.clear();
  awaited_ = true;
  InternalEvent().Renew();
}

std::string PendingAnswer::Take() {
  std::lock_guard lock(mutex_);
  awaited_ = false;
  // Leaves Response empty for the next request.
  return std::exchange(Response, {});
}

void PendingAnswer::DiscardUnlessAwaited() {
  std::lock_guard lock(mutex_);
  if (!awaited_) Response.clear();
}

}  // namespace httpd
