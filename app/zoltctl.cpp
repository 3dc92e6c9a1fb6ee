// The application object: its state, the run-loop step with the exit rules, and the small
// operations on the current worker that the handlers share.
#include "app/zoltctl.h"

#include <thread>
#include <utility>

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

TZoltCtl::TZoltCtl(std::vector<std::string> arguments)
    : platform::TCustomApplication(std::move(arguments)) {
  StopOnException = true;
}

TZoltCtl::~TZoltCtl() {
  Shutdown();
}

void TZoltCtl::Shutdown() {
  {
    std::lock_guard lock(state_mutex_);
    closing_ = true;  // from here on no command stores a new worker
  }
  if (server_) server_->Stop();  // wakes a request that waits for an answer
  {
    // A command under way has stored and started its worker by the time it lets go of this.
    std::lock_guard command_lock(command_mutex_);
  }
  std::shared_ptr<zolt::TZolt> last;
  {
    std::lock_guard lock(state_mutex_);
    last = std::exchange(last_started_, nullptr);
  }
  if (last) {
    last->Stop();
    last->WaitFor();
  }
  // No worker runs any more, so no handler can reach the server while it goes.
  server_.reset();
}

std::shared_ptr<zolt::TZolt> TZoltCtl::Worker() const {
  std::lock_guard lock(state_mutex_);
  return worker_;
}

std::pair<std::shared_ptr<zolt::TZolt>, std::optional<Clock::time_point>>
TZoltCtl::WorkerAndStartTime() const {
  std::lock_guard lock(state_mutex_);
  return {worker_, start_time_};
}

std::optional<Clock::time_point> TZoltCtl::StartTime() const {
  std::lock_guard lock(state_mutex_);
  return start_time_;
}

std::string TZoltCtl::Command() const {
  std::lock_guard lock(state_mutex_);
  return command_;
}

void TZoltCtl::DoRun() {
  if (!Initialized) {
    Init();
    Initialized = true;
  }
  if (ListenPort != 0) {
    ApplyListenRule();
    return;
  }
  ApplyOneShotRules();
}

void TZoltCtl::ApplyOneShotRules() {
  const bool one_shot = HasOption('s', "scan") || HasOption('o', "on") || HasOption('f', "off");
  const auto [worker, start_time] = WorkerAndStartTime();

  if (one_shot && TimeoutPassed(start_time, Clock::now(), Timeout)) {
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
  std::this_thread::sleep_for(kStepPause);
}

void TZoltCtl::ApplyListenRule() {
  const auto [worker, start_time] = WorkerAndStartTime();
  if (worker && TimeoutPassed(start_time, Clock::now(), Timeout)) worker->Stop();
  std::this_thread::sleep_for(kStepPause);
}

void TZoltCtl::SendControl() {
  std::shared_ptr<zolt::TZolt> worker;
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

void TZoltCtl::OnDestroy(zolt::TZolt* /*Sender*/) {
  utils::DebugLog("TZoltCtl.OnDestroy()");
  // Whatever worker the variable holds: a command waits for the end of the previous worker
  // before it stores the next one, so this never clears a successor.
  std::lock_guard lock(state_mutex_);
  worker_.reset();
}

bool TZoltCtl::StoreWorker(const std::shared_ptr<zolt::TZolt>& worker, const std::string& command) {
  std::lock_guard lock(state_mutex_);
  if (closing_) return false;
  command_ = command;
  start_time_ = Clock::now();
  worker_ = worker;
  last_started_ = worker;
  return true;
}

void TZoltCtl::BindEvents(zolt::TZolt& worker, std::uint64_t generation, bool scan, bool discover) {
  if (scan) {
    worker.OnScanned = [this, generation](const std::string& IpAddress,
                                          const std::string& MacAddress, std::int32_t State) {
      OnScanned(generation, IpAddress, MacAddress, State);
    };
  }
  if (discover) {
    worker.OnDiscovered = [this](const std::string& IpAddress) { OnDiscovered(IpAddress); };
    worker.OnControlled = [this, generation](const std::string& IpAddress, std::int32_t State) {
      OnControlled(generation, IpAddress, State);
    };
  }
  worker.OnDestroy = [this](zolt::TZolt* Sender) { OnDestroy(Sender); };
  worker.Verbose = Verbose;
}

}  // namespace app
