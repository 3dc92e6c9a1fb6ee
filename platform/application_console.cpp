/*
 * Writes whole lines to standard output under one process-wide lock.
 */
#include "platform/application_console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {

void WriteLine(std::string_view text) {
  static std::mutex output_mutex;
  std::string line(text);
  line.push_back('\n');
  // The line is built before locking, so the lock covers only the write and the flush.
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
