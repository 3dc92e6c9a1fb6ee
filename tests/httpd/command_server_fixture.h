// A THTTPServer on a free port whose command handler records every call and then runs what the
// test gives it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "httpd/httpd.h"
#include "platform/exception.h"
#include "raw_http.h"

namespace httpd_test {

using Call = std::pair<std::string, std::string>;  // MacAddress, Command

// A server on a port that was free a moment ago (plus `above`); another program may take the
// port in between, so a few ports are tried.
inline std::unique_ptr<httpd::THTTPServer> CreateOnFreePort(std::int32_t timeout,
                                                            std::int32_t above = 0) {
  for (int attempt = 0;; ++attempt) {
    try {
      return httpd::THTTPServer::Create(above + FreePort(), timeout);
    } catch (const platform::EIdCouldNotBindSocket&) {
      if (attempt == 9) throw;
    }
  }
}

class CommandServerTest : public ::testing::Test {
 protected:
  void MakeServer(std::int32_t timeout, bool assign_handler = true) {
    server_ = httpd::THTTPServer::Create(0, timeout);
    port_ = server_->BoundPort();
    if (assign_handler) {
      server_->OnCommand = [this](const std::string& mac, const std::string& command) {
        {
          std::lock_guard lock(mutex_);
          calls_.emplace_back(mac, command);
        }
        changed_.notify_all();
        std::function<void(const std::string&, const std::string&)> run;
        {
          std::lock_guard lock(mutex_);
          run = on_command_;
        }
        if (run) run(mac, command);
      };
    }
  }
  void StartServer(std::int32_t timeout, bool assign_handler = true) {
    MakeServer(timeout, assign_handler);
    server_->Start();
  }
  void TearDown() override {
    for (auto& helper : helpers_) helper.join();  // they use the server
    helpers_.clear();
    server_.reset();
  }

  // What the command handler does after recording a call (any thread may change it).
  void OnCommandDoes(std::function<void(const std::string&, const std::string&)> action) {
    std::lock_guard lock(mutex_);
    on_command_ = std::move(action);
  }

  std::vector<Call> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits until the handler has been called `count` times in all.
  bool WaitForCalls(std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
  }
  // Hands an answer over from another thread after a pause, as a socket worker would.
  void AnswerLater(std::string text, std::chrono::milliseconds pause) {
    helpers_.emplace_back([this, text = std::move(text), pause] {
      std::this_thread::sleep_for(pause);
      server_->SetResponse(text);
    });
  }

  std::unique_ptr<httpd::THTTPServer> server_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  std::function<void(const std::string&, const std::string&)> on_command_;
};

}  // namespace httpd_test
