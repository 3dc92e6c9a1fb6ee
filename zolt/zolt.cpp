#include "zolt/zolt.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>

#include "common/utils.h"
#include "platform/event.h"
#include "platform/port_bits.h"
#include "platform/thread.h"
#include "platform/udp_client.h"
#include "platform/udp_server.h"
#include "zolt/internal_event.h"
#include "zolt/mac_text.h"
#include "zolt/reply.h"
#include "zolt/requests.h"

namespace zolt {

using utils::DebugLog;

namespace {

constexpr std::uint64_t kWaitMs = 1000;

}  // namespace

// Who touches what:
//  - port, mac_address, scan_mode: written by Create before the listener can dispatch anything,
//    then only read, on every thread.
//  - running: cleared by Stop on any thread, read by the loop.
//  - finished: set on the worker's thread when its loop has ended, read anywhere.
//  - ip_address: replaced on the listener thread, read by the loop and by the sends on any
//    thread; always under ip_mutex, so a reader gets the old or the new text whole.
//  - control_target, control_since: the address this worker's last control request went to
//    (empty before the first one) and when the first request to that address was sent (a
//    steady moment, noted before the send; re-sends to the same address keep it); written by
//    Control on any thread, read by the listener against a reply's arrival; under ip_mutex too,
//    so the listener sees the address and its moment together.
//  - client: sends from the worker's, the listener and the owner's threads, released by the
//    worker's end; always under client_mutex, so a send never meets a freed client.
//  - server: made by Create, released by the worker's end (worker's thread) or, for a worker
//    that never ran, by the destructor; never two of these at once.
//  - thread, started, event: under life_mutex (Start, Stop, WaitFor and the end).
struct TZolt::Impl {
  std::int32_t port = 0;
  TMacAddress mac_address{};
  bool scan_mode = true;
  std::weak_ptr<TZolt> self;  // for the thread's own share, taken by Start

  std::atomic<bool> running{true};
  std::atomic<bool> finished{false};

  mutable std::mutex ip_mutex;
  std::string ip_address;
  std::string control_target;
  std::chrono::steady_clock::time_point control_since;

  std::mutex client_mutex;
  std::unique_ptr<platform::UdpClient> client;

  std::unique_ptr<platform::UdpServer> server;

  mutable std::mutex life_mutex;
  bool started = false;
  std::shared_ptr<platform::ThreadHandle> thread;
  std::shared_ptr<platform::EventObject> event;  // this worker's share of INTERNALEVENT
  std::shared_ptr<TInternalEvent> unit_event = TInternalEvent::Unit();
};

TZolt::TZolt(TKey, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TZolt::~TZolt() {
  // Nothing left to release for a worker whose thread has ended; a worker that never ran (or
  // whose Create failed) frees its port here.
  ReleaseComponents();
}

std::shared_ptr<TZolt> TZolt::Create(std::int32_t Port) {
  return Create(std::string(), Port);
}

std::shared_ptr<TZolt> TZolt::Create(const std::string& MacAddress, std::int32_t Port) {
  auto worker = std::make_shared<TZolt>(TKey{}, std::make_unique<Impl>());
  Impl& impl = *worker->impl_;
  impl.self = worker;
  impl.port = Port;

  // The MAC text is read before the listener starts, so that a "qg" reply can never meet it
  // half-written; a bad text is reported after the bind, whose failure comes first.
  std::exception_ptr parse_error;
  try {
    const TParsedMac parsed = ParseMacText(MacAddress);
    impl.mac_address = parsed.bytes;
    impl.scan_mode = !parsed.has_groups;
  } catch (...) {
    parse_error = std::current_exception();
  }

  impl.client = std::make_unique<platform::UdpClient>();
  // The listener may use the worker without a share of its own: whoever destroys the worker
  // deactivates the receiver first, which waits for a dispatch in progress. Only a handler that
  // drops the last reference itself destroys the worker on the listener thread; nothing of the
  // worker is touched after a handler returns, so that is safe too.
  TZolt* const self = worker.get();
  impl.server = std::make_unique<platform::UdpServer>(
      platform::LowPortBits(Port),
      [self](std::span<const std::uint8_t> data, const platform::UdpPeer& peer) {
        self->UDPServerUDPRead(data, peer.address, peer.port, peer.arrival);
      });
  if (parse_error) {
    // Waits for a dispatch in progress, so the port is free when the caller hears of the error.
    impl.server.reset();
    std::rethrow_exception(parse_error);
  }

  {
    std::lock_guard lock(impl.life_mutex);
    impl.event = impl.unit_event->Renew();
  }
  DebugLog("TZolt.Create(MacAddress=%s, Port=%d);", MacAddress, Port);
  return worker;
}

void TZolt::Start() {
  std::lock_guard lock(impl_->life_mutex);
  if (impl_->started || impl_->finished) return;
  std::shared_ptr<TZolt> self = impl_->self.lock();
  if (!self) return;  // only while the worker is being destroyed
  // The thread's share keeps the worker alive until its end has run; the thread drops it before
  // it counts as ended, so WaitFor returns after everything.
  impl_->thread = platform::StartThread([self] {
    self->Execute();
    self->Destroy();
  });
  impl_->started = true;
}

void TZolt::Stop() {
  if (impl_->finished) return;
  if (!impl_->running.exchange(false)) return;
  DebugLog("TZolt.Stop");
  std::lock_guard lock(impl_->life_mutex);
  if (impl_->event) impl_->event->SetEvent();
}

bool TZolt::Finished() const {
  return impl_->finished;
}

void TZolt::WaitFor() const {
  std::shared_ptr<platform::ThreadHandle> thread;
  {
    std::lock_guard lock(impl_->life_mutex);
    thread = impl_->thread;
  }
  if (thread) thread->WaitFor();
}

std::string TZolt::IpAddress() const {
  std::lock_guard lock(impl_->ip_mutex);
  return impl_->ip_address;
}

std::int32_t TZolt::Port() const {
  return impl_->port;
}

// --- The worker's own thread. ---

void TZolt::Execute() {
  std::shared_ptr<platform::EventObject> event;
  {
    std::lock_guard lock(impl_->life_mutex);
    event = impl_->event;
  }
  try {
    SendRequest();
    while (impl_->running) {
      if (!event || event->WaitFor(kWaitMs) != platform::TWaitResult::wrTimeout) break;
      SendRequest();
    }
  } catch (...) {
    // A failed send ends the loop; the thread keeps its failure to itself.
  }
}

void TZolt::SendRequest() {
  if (impl_->scan_mode) {
    Scan();
  } else if (IpAddress().empty()) {
    Discover();
  }
}

void TZolt::Destroy() {
  impl_->finished = true;
  ReleaseComponents();
  OnDestroy(this);
  DebugLog("TZolt.Destroy;");
}

void TZolt::ReleaseComponents() {
  // The receiver first: this waits for a handler still running on the listener thread, which
  // may yet send through the client.
  impl_->server.reset();
  {
    std::lock_guard lock(impl_->client_mutex);
    impl_->client.reset();
  }
  std::lock_guard lock(impl_->life_mutex);
  if (impl_->event) {
    impl_->unit_event->ReleaseIf(impl_->event);
    impl_->event.reset();
  }
}

// --- Sends, on whichever thread calls them. ---

void TZolt::BroadcastRequest(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(impl_->client_mutex);
  if (!impl_->client) return;  // the worker has ended
  impl_->client->Broadcast(bytes, impl_->port);
}

void TZolt::SendToSocket(const std::vector<std::uint8_t>& bytes) {
  SendTo(IpAddress(), bytes);
}

void TZolt::SendTo(const std::string& host, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(impl_->client_mutex);
  if (!impl_->client) return;  // the worker has ended
  impl_->client->Send(host, impl_->port, bytes);
}

void TZolt::Scan() {
  DebugLog("Scan");
  BroadcastRequest(MakeScanRequest());
}

void TZolt::Discover() {
  DebugLog("Discover");
  BroadcastRequest(MakeDiscoverRequest(impl_->mac_address));
}

void TZolt::Subscribe() {
  DebugLog("Subscribe");
  SendToSocket(MakeSubscribeRequest(impl_->mac_address));
}

void TZolt::Control(std::int32_t State) {
  DebugLog("Control: %d", State);
  std::string host;
  {
    // Noted before the send: the confirmation may arrive before the send call has returned.
    std::lock_guard lock(impl_->ip_mutex);
    if (impl_->control_target != impl_->ip_address) {
      impl_->control_target = impl_->ip_address;
      impl_->control_since = std::chrono::steady_clock::now();
    }
    host = impl_->ip_address;
  }
  SendTo(host, MakeControlRequest(impl_->mac_address, State));
}

void TZolt::TurnOn() {
  Control(1);
}

void TZolt::TurnOff() {
  Control(0);
}

// --- The listener thread. ---

bool TZolt::AnswersOurControl(const std::string& PeerIp,
                              std::chrono::steady_clock::time_point Arrival) const {
  std::lock_guard lock(impl_->ip_mutex);
  return !impl_->control_target.empty() && PeerIp == impl_->control_target &&
         Arrival >= impl_->control_since;
}

void TZolt::UDPServerUDPRead(std::span<const std::uint8_t> AData, const std::string& PeerIp,
                             std::uint16_t PeerPort,
                             std::chrono::steady_clock::time_point Arrival) {
  // The whole number is compared: a Port outside 0..65535 accepts nothing.
  if (static_cast<std::int32_t>(PeerPort) != impl_->port) return;
  ProcessReply(AData, PeerIp, Arrival);
}

void TZolt::ProcessReply(std::span<const std::uint8_t> AData, const std::string& PeerIp,
                         std::chrono::steady_clock::time_point Arrival) {
  const std::optional<std::uint16_t> command = ReplyCommandWord(AData);
  if (!command) return;
  switch (*command) {
    case cmdDiscover: {
      {
        std::lock_guard lock(impl_->ip_mutex);
        impl_->ip_address = PeerIp;
      }
      Subscribe();
      OnDiscovered(IpAddress());
      return;
    }
    case cmdSubscribe:
      OnSubscribed(IpAddress());
      return;
    case cmdControl:
      // The sockets are not authenticated, but a confirmation that no request of ours asked for
      // (one that arrived before our request went out included, though dispatched after it), or
      // that comes from elsewhere than the socket we asked, reports nothing of ours.
      if (!AnswersOurControl(PeerIp, Arrival)) return;
      OnControlled(IpAddress(), ReplyState(AData));
      return;
    case cmdState:
      OnState(IpAddress(), 0);
      return;
    case cmdScan: {
      const std::optional<std::string> mac_text = ScanReplyMacText(AData);
      if (!mac_text) return;
      OnScanned(PeerIp, *mac_text, ReplyState(AData));
      return;
    }
    default:
      if (!Verbose) return;
      for (const std::uint8_t byte : AData) {
        char text[8];
        std::snprintf(text, sizeof(text), "0x%.2X", byte);
        DebugLog("Received %s", text);
      }
      return;
  }
}

}  // namespace zolt
