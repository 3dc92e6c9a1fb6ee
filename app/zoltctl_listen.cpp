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

namespace {

class ServerAnswers final : public AnswerSink {
 public:
  explicit ServerAnswers(httpd::THTTPServer& server) : server_(server) {}
  void SetResponse(const std::string& Text) override { server_.SetResponse(Text); }
  void SetMacAddress(const std::string& MacAddress) override { server_.SetMacAddress(MacAddress); }

 private:
  httpd::THTTPServer& server_;
};

}  // namespace

void TZoltCtl::StartListen() {
  server_ = httpd::THTTPServer::Create(listen_port_, timeout_);
  server_->Verbose = verbose_;
  const std::string auth = GetOptionValue('a', "auth");
  if (!auth.empty()) {
    const auto [user, password] = SplitCredentials(auth);
    server_->SetAuth(user, password);
  }
  server_->OnCommand = [this](const std::string& MacAddress, const std::string& ACommand) {
    OnCommand(MacAddress, ACommand);
  };
  server_answers_ = std::make_unique<ServerAnswers>(*server_);
  answers_.Open(parts_.Answers != nullptr ? *parts_.Answers : *server_answers_);
  server_->Start();

  if (!StartWorker("", AnswerGate::kNoRequest, "")) return;

  if (verbose_) {
    platform::WriteLine("Listening...");
    platform::WriteLine(std::string("http://") + build_config::kLoopbackHost + ":" +
                        std::to_string(server_->BoundPort()) + "/");
  }
}

void TZoltCtl::OnCommand(const std::string& MacAddress, const std::string& ACommand) {
  utils::DebugLog("TZoltCtl.OnCommand(MacAddress: %s; ACommand: %s);", MacAddress, ACommand);
  const std::uint64_t generation = answers_.Next();  // the previous worker answers nobody now

  // This is where the previous worker ends before the next one starts: stop it and wait until
  // it has ended, so that its destroy event, which clears the worker variable, comes before the
  // next worker is stored.
  std::shared_ptr<SocketWorker> previous;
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
  {
    std::lock_guard lock(state_mutex_);
    command_ = ACommand;
  }
  if (ACommand == "close") return;
  const bool scan = ACommand == "scan";
  StartWorker(scan ? std::string() : MacAddress, generation, ACommand);
}

}  // namespace app
