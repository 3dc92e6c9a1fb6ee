#include "platform/http_types.h"

namespace platform {

void HttpResponseInfo::WriteContent() {
  if (written_) return;
  written_ = true;  // before the write, so that a failing write is never retried
  if (writer_) writer_(*this);
}

}  // namespace platform
