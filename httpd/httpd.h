// THTTPServer: the HTTP control server of listen mode.
//
// It owns the HTTP component, which listens on the port from Create on but serves no request
// before Start, so that the credentials and the command handler are in place first. Requests
// run on the component's connection threads: the credentials test, the two pages, and the
// commands "/scan", "/on/<MAC>", "/off/<MAC>", which go to OnCommand and then wait at most
// Timeout seconds for the answer handed over through SetResponse. Command requests are served
// one at a time, in arrival order; page requests are served meanwhile.
//
// Threads: the creator's thread runs Create, SetAuth, sets Verbose and OnCommand, then Start;
// SetResponse and SetMacAddress come from socket workers' listener threads; the fields they touch
// are guarded, and every read yields the old or the new text whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace httpd {

using TOnCommandEvent =
    std::function<void(const std::string& MacAddress, const std::string& Command)>;

class THTTPServer {
 public:
  // Binds the low 16 bits of Port on all IPv4 addresses. Throws
  // platform::EIdCouldNotBindSocket, leaving nothing listening.
  static std::unique_ptr<THTTPServer> Create(std::int32_t Port, std::int32_t Timeout);

  // --- Set by the creator before Start. ---
  std::atomic<bool> Verbose{false};
  TOnCommandEvent OnCommand;
  void SetAuth(const std::string& User, const std::string& Password);

  // Starts the idle thread and begins serving requests.
  void Start();
  // Ends the idle loop and wakes a waiting command request.
  void Stop();

  // Hands over the answer of the pending command request (any thread).
  void SetResponse(const std::string& Text);
  // The MAC address of the last scan reply, as "%.2X-...-%.2X" (any thread).
  void SetMacAddress(const std::string& MacAddress);
  std::string MacAddress() const;

  std::int32_t Port() const;
  std::int32_t Timeout() const;
  // The port actually listened on: the low 16 bits of Port, or the system's choice for 0.
  std::uint16_t BoundPort() const;

  // Stops listening, closes the connections and waits for their threads.
  ~THTTPServer();
  THTTPServer(const THTTPServer&) = delete;
  THTTPServer& operator=(const THTTPServer&) = delete;

 private:
  // Everything below is the implementation's own (httpd_impl.h).
  struct Impl;
  THTTPServer(std::int32_t Port, std::int32_t Timeout);
  std::unique_ptr<Impl> impl_;  // last member: goes first, while OnCommand is still there
};

}  // namespace httpd
