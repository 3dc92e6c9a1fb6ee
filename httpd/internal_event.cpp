#include "httpd/internal_event.h"

#include <mutex>

namespace httpd::internal_event {
namespace {

std::mutex mutex;  // guards INTERNALEVENT itself, not the event's state
std::shared_ptr<platform::EventObject> INTERNALEVENT;

}  // namespace

void Replace() {
  auto fresh = std::make_shared<platform::EventObject>();
  std::lock_guard lock(mutex);
  INTERNALEVENT = std::move(fresh);
}

void Set() {
  std::lock_guard lock(mutex);
  if (INTERNALEVENT) INTERNALEVENT->SetEvent();
}

std::shared_ptr<platform::EventObject> Current() {
  std::lock_guard lock(mutex);
  return INTERNALEVENT;
}

}  // namespace httpd::internal_event
