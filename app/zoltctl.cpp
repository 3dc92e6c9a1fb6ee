// The application object: its state, the run-loop step with the exit rules, and the small
// operations on the current worker that the handlers share.
#include "app/zoltctl.h"

#include <thread>
#include <utility>

#include "app/zolt_worker.h"
#include "common/utils.h"
#include "platform/application_console.h"

namespace app {

namespace {

constexpr std::chrono::milliseconds kStepPause{500};

}  // namespace

std::int64_t ElapsedWholeSeconds(Clock::time_point start, Clock::time_point now) {
  const auto difference = now >= start ? now - start : start - now;
  return std::chrono::duration_cast<std::chrono::seconds>(difference).count();
}

bool TimeoutPassed(std::optional<Clock::time_point> start_time, Clock::time_point now,
                   std::int32_t timeout) {
  if (!start_time) return false;  // no worker has been started in this run
  return ElapsedWholeSeconds(*start_time, now) > static_cast<std::int64_t>(timeout);
}

TZoltCtlParts TZoltCtlParts::Program() {
  TZoltCtlParts parts;
  parts.CreateWorker = CreateZoltWorker;
  parts.Now = [] { return Clock::now(); };
  parts.Sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  return parts;
}

TZoltCtl::TZoltCtl(std::vector<std::string> arguments, TZoltCtlParts parts)
    : platform::TCustomApplication(std::move(arguments)), parts_(std::move(parts)) {
  StopOnException = true;
}

TZoltCtl::~TZoltCtl() {
  Shutdown();
}

void TZoltCtl::Shutdown() {
  {
    std::lock_guard lock(state_mutex_);
    closing_ = true;  // from here on no worker starts
  }
  if (server_) server_->Stop();  // wakes a request that waits for an answer
  std::shared_ptr<SocketWorker> last;
  {
    std::lock_guard lock(state_mutex_);
    last = std::exchange(last_started_, nullptr);
  }
  if (last) {
    last->Stop();
    last->WaitFor();
  }
  // A worker that a command made but did not start can still be handling a reply.
  answers_.Close();
  // Waits for the connection threads, and so for a command still in progress.
  server_.reset();
  server_answers_.reset();
}

std::shared_ptr<SocketWorker> TZoltCtl::Worker() const {
  std::lock_guard lock(state_mutex_);
  return worker_;
}

std::pair<std::shared_ptr<SocketWorker>, std::optional<Clock::time_point>>
TZoltCtl::WorkerAndStartTime() const {
  std::lock_guard lock(state_mutex_);
  return {worker_, start_time_};
}

std::string TZoltCtl::Command() const {
  std::lock_guard lock(state_mutex_);
  return command_;
}

void TZoltCtl::DoRun() {
  if (!initialized_) {
    Init();
    initialized_ = true;
  }
  if (listen_port_ != 0) {
    ApplyListenRule();
    return;
  }
  ApplyOneShotRules();
}

void TZoltCtl::ApplyOneShotRules() {
  const bool one_shot = HasOption('s', "scan") || HasOption('o', "on") || HasOption('f', "off");
  const auto [worker, start_time] = WorkerAndStartTime();

  if (one_shot && TimeoutPassed(start_time, parts_.Now(), timeout_)) {
    if (worker && !worker->Finished()) {
      worker->Stop();
      std::this_thread::yield();  // the next step follows at once; let the worker end
      return;
    }
    if (!Scanned && !Controlled) platform::WriteLine(Discovered ? "no response!" : "not found!");
    Terminate();
    return;
  }

  if (!Controlled && ControlRequested) SendControl();
  if (Scanned || Controlled) Terminate();
  parts_.Sleep(kStepPause);
}

void TZoltCtl::ApplyListenRule() {
  const auto [worker, start_time] = WorkerAndStartTime();
  if (worker && TimeoutPassed(start_time, parts_.Now(), timeout_)) worker->Stop();
  parts_.Sleep(kStepPause);
}

void TZoltCtl::SendControl() {
  std::shared_ptr<SocketWorker> worker;
  std::string command;
  {
    std::lock_guard lock(state_mutex_);
    worker = worker_;
    command = command_;
  }
  if (!worker) return;
  if (command == "on") {
    worker->TurnOn();
  } else if (command == "off") {
    worker->TurnOff();
  }
}

void TZoltCtl::OnDestroy(SocketWorker* /*Sender*/) {
  utils::DebugLog("TZoltCtl.OnDestroy()");
  // Whatever worker the variable holds: a command waits for the end of the previous worker
  // before it stores the next one, so this never clears a successor.
  std::lock_guard lock(state_mutex_);
  worker_.reset();
}

bool TZoltCtl::StartWorker(const std::string& mac_address, std::uint64_t generation,
                           const std::string& command) {
  const EventSet events = mac_address.empty() ? EventSet::kScan : EventSet::kSwitch;
  const std::shared_ptr<SocketWorker> worker =
      parts_.CreateWorker(mac_address, port_, BindEvents(events, generation), verbose_);
  // Stored and started under one lock: Shutdown either finds this worker as the last one and
  // waits for it, or has begun already, and then the worker never runs.
  std::lock_guard lock(state_mutex_);
  if (closing_) return false;
  command_ = command;
  start_time_ = parts_.Now();
  worker_ = worker;
  last_started_ = worker;
  worker->Start();
  return true;
}

WorkerEvents TZoltCtl::BindEvents(EventSet events, std::uint64_t generation) {
  WorkerEvents bound;
  switch (events) {
    case EventSet::kScan:
      bound.OnScanned = [this, generation](const std::string& IpAddress,
                                           const std::string& MacAddress, std::int32_t State) {
        OnScanned(generation, IpAddress, MacAddress, State);
      };
      break;
    case EventSet::kSwitch:
      bound.OnDiscovered = [this](const std::string& IpAddress) { OnDiscovered(IpAddress); };
      bound.OnControlled = [this, generation](const std::string& IpAddress, std::int32_t State) {
        OnControlled(generation, IpAddress, State);
      };
      break;
  }
  bound.OnDestroy = [this](SocketWorker* Sender) { OnDestroy(Sender); };
  return bound;
}

}  // namespace app
