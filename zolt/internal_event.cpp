#include "zolt/internal_event.h"

namespace zolt {

namespace {

// Made at first use; at program end its destructor is the unit's finalization.
struct TUnitVariable {
  std::shared_ptr<TInternalEvent> holder = std::make_shared<TInternalEvent>();
  ~TUnitVariable() { holder->Finalize(); }
};

}  // namespace

std::shared_ptr<TInternalEvent> TInternalEvent::Unit() {
  static TUnitVariable variable;
  return variable.holder;
}

std::shared_ptr<platform::EventObject> TInternalEvent::Renew() {
  auto event = std::make_shared<platform::EventObject>();
  std::lock_guard lock(mutex_);
  event_ = event;
  return event;
}

void TInternalEvent::Release(const std::shared_ptr<platform::EventObject>& own) {
  std::lock_guard lock(mutex_);
  if (event_ == own) event_.reset();
}

std::shared_ptr<platform::EventObject> TInternalEvent::Current() const {
  std::lock_guard lock(mutex_);
  return event_;
}

void TInternalEvent::Finalize() {
  std::lock_guard lock(mutex_);
  event_.reset();
}

}  // namespace zolt
