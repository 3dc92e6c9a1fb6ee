#include "app/zolt_worker.h"

#include <utility>

namespace app {

namespace {

class ZoltWorker final : public SocketWorker {
 public:
  explicit ZoltWorker(std::shared_ptr<zolt::TZolt> zolt) : zolt_(std::move(zolt)) {}

  void Start() override { zolt_->Start(); }
  void Stop() override { zolt_->Stop(); }
  bool Finished() const override { return zolt_->Finished(); }
  void WaitFor() const override { zolt_->WaitFor(); }
  void TurnOn() override { zolt_->TurnOn(); }
  void TurnOff() override { zolt_->TurnOff(); }

 private:
  // The worker's running thread holds a share of its own, so the TZolt outlives this wrapper
  // when its owner lets go of it first.
  std::shared_ptr<zolt::TZolt> zolt_;
};

}  // namespace

std::shared_ptr<SocketWorker> CreateZoltWorker(const std::string& MacAddress, std::int32_t Port,
                                               WorkerEvents events, bool Verbose) {
  std::shared_ptr<zolt::TZolt> zolt =
      MacAddress.empty() ? zolt::TZolt::Create(Port) : zolt::TZolt::Create(MacAddress, Port);
  auto worker = std::make_shared<ZoltWorker>(zolt);
  zolt->OnScanned = std::move(events.OnScanned);
  zolt->OnDiscovered = std::move(events.OnDiscovered);
  zolt->OnControlled = std::move(events.OnControlled);
  if (events.OnDestroy) {
    // A weak share: the wrapper must not keep itself alive through its own worker.
    zolt->OnDestroy = [sender = std::weak_ptr<ZoltWorker>(worker),
                       on_destroy = std::move(events.OnDestroy)](zolt::TZolt* /*Sender*/) {
      on_destroy(sender.lock().get());
    };
  }
  zolt->Verbose = Verbose;
  return worker;
}

}  // namespace app
