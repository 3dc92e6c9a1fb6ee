// INTERNALEVENT: the one wake-up event of this unit through which a waiting command request
// learns that its answer has been handed over. Each command request replaces it by a fresh one;
// SetResponse and Stop set it. Replacing and setting exclude each other, so nobody sets an event
// that is being freed; a waiter keeps its own reference, so a replacement never frees it under it.
#pragma once

#include <memory>

#include "platform/event.h"

namespace httpd::internal_event {

// Frees the current event, if any, and creates a fresh one (auto-reset, unsignalled).
void Replace();
// Sets the current event, if one exists.
void Set();
// The current event, or none before the first command request.
std::shared_ptr<platform::EventObject> Current();

}  // namespace httpd::internal_event
