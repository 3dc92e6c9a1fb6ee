/*
 * Every operation takes the slot's lock, so Set never overlaps a Renew or Clear swapping the held
 * event.
 */
#include "platform/event_slot.h"

namespace platform {

std::shared_ptr<EventObject> EventSlot::Renew() {
  // Made before locking, so the allocation stays outside the lock.
  auto fresh = std::make_shared<EventObject>();
  std::lock_guard lock(mutex_);
  event_ = fresh;
  return fresh;
}

void EventSlot::Set() {
  std::lock_guard lock(mutex_);
  if (event_) event_->SetEvent();
}

std::shared_ptr<EventObject> EventSlot::Current() const {
  std::lock_guard lock(mutex_);
  return event_;
}

void EventSlot::ReleaseIf(const std::shared_ptr<EventObject>& own) {
  std::lock_guard lock(mutex_);
  // Compares pointers, so a caller clears only its own event, never a later renewal.
  if (event_ == own) event_.reset();
}

void EventSlot::Clear() {
  std::lock_guard lock(mutex_);
  event_.reset();
}

}  // namespace platform
