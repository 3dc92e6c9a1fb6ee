// The inside of THTTPServer: its fields, the request handler and the answer helpers.
//
// Threads: the creator's thread constructs, starts and destroys; the idle thread runs Execute;
// the component's connection threads run OnCommandGet and the pages; socket workers' listener
// threads call SetResponse and SetMacAddress. Port and Timeout never change; User and Password,
// MacAddress and the command queue are each behind their own lock, so a reader gets a whole text.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "httpd/command_queue.h"
#include "httpd/httpd.h"
#include "platform/http_server.h"
#include "platform/thread.h"

namespace httpd {

struct THTTPServer::Impl {
  Impl(THTTPServer& owner, std::int32_t port, std::int32_t timeout);
  ~Impl();

  void Start();
  void Execute();
  void Stop();
  void SetAuth(const std::string& user, const std::string& password);
  void SetResponse(const std::string& Text);
  void SetMacAddress(const std::string& mac_address);
  std::string CopyOfMacAddress() const;

  // The request handler, on a connection thread.
  void OnCommandGet(const platform::HttpRequestInfo& ARequestInfo,
                    platform::HttpResponseInfo& AResponseInfo);
  bool CredentialsPass(const platform::HttpRequestInfo& ARequestInfo) const;
  // Turns one command into OnCommand calls and its answer; runs in the command's turn.
  std::string RunCommand(CommandTurn& turn, const TOnCommandEvent& on_command,
                         const std::string& path);

  static void WriteResponse(platform::HttpResponseInfo& AResponseInfo, const std::string& Text);
  static void SendStatus(platform::HttpResponseInfo& AResponseInfo, int Code);
  void SendHelpPage(platform::HttpResponseInfo& AResponseInfo);
  void SendMacPage(platform::HttpResponseInfo& AResponseInfo);

  THTTPServer& owner;  // for OnCommand, which the creator sets on the public object

  // The idle loop goes on while Running is set.
  std::mutex running_mutex;
  std::condition_variable running_changed;
  bool Running = true;
  std::shared_ptr<platform::ThreadHandle> idle_thread;

  const std::int32_t Port;  // as given; the usage page shows the bound port
  const std::int32_t Timeout;

  mutable std::mutex auth_mutex;
  std::string User;
  std::string Password;

  mutable std::mutex mac_mutex;
  std::string MacAddress;

  // The command requests, their turns and their answers (what the unit calls Response).
  CommandQueue commands;

  // Last: it goes first in destruction, and its connection threads use everything above.
  std::unique_ptr<platform::HttpServer> HTTPServer;
};

}  // namespace httpd
