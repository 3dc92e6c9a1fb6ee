// INTERNALEVENT: the one wake-up event of this unit through which a waiting command request
// learns that its answer has been handed over. Each command request renews it; SetResponse and
// Stop set it; a waiter keeps its own share, so a renewal never frees the event under it.
#pragma once

#include "platform/event_slot.h"

namespace httpd {

// The unit's variable; empty before the first command request.
platform::EventSlot& InternalEvent();

}  // namespace httpd
