// What the worker tests share: a worker on a free port and a thread-safe log of its events.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_peer.h"
#include "platform/exception.h"
#include "zolt/zolt.h"

namespace zolt_test {

// A worker on a port nobody else held a moment ago; retried in the rare case that another test
// took the port meanwhile.
inline std::shared_ptr<zolt::TZolt> CreateOnFreePort(const std::string& mac_text,
                                                     std::uint16_t& port) {
  for (int attempt = 0;; ++attempt) {
    port = FreePort();
    try {
      return mac_text.empty() ? zolt::TZolt::Create(port) : zolt::TZolt::Create(mac_text, port);
    } catch (const platform::EIdCouldNotBindSocket&) {
      if (attempt == 5) throw;
    }
  }
}

// The events, one line each ("discovered 127.0.0.2", "controlled  99", ...), in order.
class EventLog {
 public:
  void Add(std::string line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    changed_.notify_all();
  }

  // Waits until a line equal to last is logged; returns the lines before it (all lines when it
  // never comes, with found == false).
  std::vector<std::string> LinesBefore(
      const std::string& last, bool& found,
      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    std::vector<std::string>::iterator at;
    found = changed_.wait_for(lock, timeout, [&] {
      at = std::find(lines_.begin(), lines_.end(), last);
      return at != lines_.end();
    });
    return found ? std::vector<std::string>(lines_.begin(), at) : lines_;
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // Assigns every result event of worker to this log.
  void Watch(zolt::TZolt& worker) {
    worker.OnDiscovered = [this](const std::string& ip) { Add("discovered " + ip); };
    worker.OnSubscribed = [this](const std::string& ip) { Add("subscribed " + ip); };
    worker.OnControlled = [this](const std::string& ip, std::int32_t state) {
      Add("controlled " + ip + " " + std::to_string(state));
    };
    worker.OnState = [this](const std::string& ip, std::int32_t state) {
      Add("state " + ip + " " + std::to_string(state));
    };
    worker.OnScanned = [this](const std::string& ip, const std::string& mac, std::int32_t state) {
      Add("scanned " + ip + " " + mac + " " + std::to_string(state));
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace zolt_test
