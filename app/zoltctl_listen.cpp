// Listen mode: the HTTP server, its start-up scan and the command handler.
//
// Answers and late replies (answer_gate.h): every command moves the generation on before it ends
// the previous worker, and each command worker's handlers carry the generation it was started
// with, so a reply that a worker being ended still handles never answers the request that ends
// it. The start-up scan belongs to no request and only fills in the server's MAC address: its
// answer would be discarded by the next request anyway, and not handing it over keeps it out of
// a request that is just beginning.
#include <string>

#include "app/credentials.h"
#include "app/zoltctl.h"
#include "build_config.h"
#include "common/utils.h"
#include "platform/application_console.h"

namespace app {

void TZoltCtl::StartListen() {
  server_ = httpd::THTTPServer::Create(ListenPort, Timeout);
  server_->Verbose = Verbose;
  const std::string auth = GetOptionValue('a', "auth");
  if (!auth.empty()) {
    const auto [user, password] = SplitCredentials(auth);
    server_->SetAuth(user, password);
  }
  server_->OnCommand = [this](const std::string& MacAddress, const std::string& ACommand) {
    OnCommand(MacAddress, ACommand);
  };
  server_->Start();

  auto worker = zolt::TZolt::Create(Port);
  BindEvents(*worker, 0, /*scan=*/true, /*discover=*/false);
  if (!StoreWorker(worker, "")) return;
  worker->Start();

  if (Verbose) {
    platform::WriteLine("Listening...");
    platform::WriteLine(std::string("http://") + build_config::kLoopbackHost + ":" +
                        std::to_string(server_->BoundPort()) + "/");
  }
}

void TZoltCtl::OnCommand(const std::string& MacAddress, const std::string& ACommand) {
  utils::DebugLog("TZoltCtl.OnCommand(MacAddress: %s; ACommand: %s);", MacAddress, ACommand);
  std::lock_guard command_lock(command_mutex_);

  const std::uint64_t generation = answers_.Next();  // the previous worker answers nobody now

  // End the previous worker and wait until it has ended, so that its destroy event, which
  // clears the worker variable, comes before the next worker is stored.
  std::shared_ptr<zolt::TZolt> previous;
  {
    std::lock_guard lock(state_mutex_);
    previous = last_started_;
  }
  if (previous) {
    previous->Stop();
    previous->WaitFor();
  }
  // Only now: a discovery handler of the previous worker that is still in its pause sends the
  // control request of its own command when the pause ends.
  bool closing = false;
  {
    std::lock_guard lock(state_mutex_);
    command_ = ACommand;
    closing = closing_;
  }
  if (ACommand == "close" || closing) return;

  auto worker =
      ACommand == "scan" ? zolt::TZolt::Create(Port) : zolt::TZolt::Create(MacAddress, Port);
  // Each worker hears only the replies of its own kind: all workers share the reply port, so a
  // late scan reply to an earlier worker's broadcast must not answer (and stop) a switch, nor a
  // late control reply answer a scan.
  const bool scan = ACommand == "scan";
  BindEvents(*worker, generation, /*scan=*/scan, /*discover=*/!scan);
  if (!StoreWorker(worker, ACommand)) return;
  worker->Start();
}

void TZoltCtl::AnswerServer(std::uint64_t generation, const std::string& text,
                            const std::string* mac_address) {
  if (mac_address) server_->SetMacAddress(*mac_address);
  answers_.DeliverIfCurrent(generation, [&] { server_->SetResponse(text); });
}

}  // namespace app
