// TZoltCtl: the command-line controller. It reads the options once (Init, in the first step of
// the run loop), starts a scan or a switching worker (one-shot mode) or the HTTP server with a
// start-up scan (listen mode), prints the results that the worker reports, and ends a one-shot
// run at its first result or once the time-out has passed.
//
// Threads and what they touch:
//  - main thread: Run/DoRun, Init, WriteHelp, SendControl from DoRun, Shutdown;
//  - a worker's listener thread: OnDiscovered, OnControlled, OnScanned (and SendControl);
//  - a worker's own thread: OnDestroy, while the worker ends;
//  - HTTP connection threads: OnCommand, which ends the current worker and starts the next.
// Timeout, Port, Verbose and ListenPort are written by Init before any other thread exists and
// are read-only afterwards. The result flags are atomic and only go from false to true. Worker,
// StartTime and Command are guarded by state_mutex_; a user copies the worker out under the lock
// and calls it on the copy: the shared pointer keeps the object alive, and a worker that has ended
// is an inert shell on which Stop and the sends do nothing.
//
// Who owns which rule:
//  - one command at a time, in arrival order: the server's CommandTurn (httpd/command_queue.h);
//  - a request's wake-up event, and which text is its answer: the same CommandTurn;
//  - which worker may answer a request: AnswerGate (answer_gate.h);
//  - which replies a worker hears: BindEvents with its EventSet;
//  - the previous worker has ended before the next one starts: OnCommand;
//  - no worker starts once Shutdown has begun: StartWorker;
//  - Shutdown waits for a command in progress: the server's end, which waits for its connections.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/answer_gate.h"
#include "app/socket_worker.h"
#include "httpd/httpd.h"
#include "platform/application.h"

namespace app {

using Clock = std::chrono::steady_clock;

// Whole seconds from start to now, the fraction dropped. Monotonic: a step of the wall clock
// neither shortens nor lengthens a run.
std::int64_t ElapsedWholeSeconds(Clock::time_point start, Clock::time_point now);

// True once a worker has been started and more than timeout whole seconds have passed since.
bool TimeoutPassed(std::optional<Clock::time_point> start_time, Clock::time_point now,
                   std::int32_t timeout);

// The 31 lines of the help text, for the given title text and file name.
std::vector<std::string> HelpLines(const std::string& title_text, const std::string& file_name);

// "{"result": true, "ip": ..., "mac": ..., "state": "on"|"off"}", the answer of a scan reply.
std::string ScanAnswer(const std::string& IpAddress, const std::string& MacAddress,
                       std::int32_t State);

inline constexpr const char* kOptionLetters = "h o: f: s t: p: l: a: q";
inline constexpr const char* kOptionNames = "help on: off: scan timeout: port: listen: auth: quiet";

// What the controller stands on; the defaults are the program's own, and tests put stand-ins in.
// Every member may be called from any thread.
struct TZoltCtlParts {
  WorkerFactory CreateWorker;
  // The clock of start times and time-outs.
  std::function<Clock::time_point()> Now;
  // Pauses the calling thread: the run loop's step (500 ms) and the wait before a control
  // request (1000 ms).
  std::function<void(std::chrono::milliseconds)> Sleep;
  // Where listen mode's answers go; none: the HTTP server. It must outlive Shutdown.
  AnswerSink* Answers = nullptr;

  // The program's: TZolt workers, the monotonic clock, a real sleep, the HTTP server.
  static TZoltCtlParts Program();
};

class TZoltCtl : public platform::TCustomApplication {
 public:
  explicit TZoltCtl(std::vector<std::string> arguments,
                    TZoltCtlParts parts = TZoltCtlParts::Program());
  ~TZoltCtl() override;

  // Before the object goes (main thread, after Run): no new worker is started, a waiting request
  // is woken, the last worker is stopped and waited for, no answer reaches the server any more,
  // and then the server is closed, which waits for a command request still in progress. So no
  // worker, handler or command outlives the objects it uses. Idempotent.
  void Shutdown();

  // --- Settings: Init sets them on the main thread before any worker or server exists; they do
  // not change afterwards. ---
  bool Initialized() const { return initialized_; }
  std::int32_t Timeout() const { return timeout_; }
  std::int32_t Port() const { return port_; }
  bool Verbose() const { return verbose_; }
  std::int32_t ListenPort() const { return listen_port_; }

  // --- Result flags: set on listener threads, read by DoRun; never cleared. ---
  std::atomic<bool> ControlRequested{false};
  std::atomic<bool> Scanned{false};
  std::atomic<bool> Controlled{false};
  std::atomic<bool> Discovered{false};

  // --- Shared state, each read is a consistent copy. ---
  std::shared_ptr<SocketWorker> Worker() const;
  std::string Command() const;

  virtual void WriteHelp();

  // Handlers of the worker's events. Generation names the worker that reports (0: a worker of
  // the command line or the start-up scan); only the current command worker answers the server.
  void OnDiscovered(const std::string& IpAddress);
  void OnControlled(std::uint64_t Generation, const std::string& IpAddress, std::int32_t State);
  void OnScanned(std::uint64_t Generation, const std::string& IpAddress,
                 const std::string& MacAddress, std::int32_t State);
  void OnDestroy(SocketWorker* Sender);
  // Handler of the HTTP server's command event (a connection thread). Calls come one at a time:
  // the server's command turns hand them over in order.
  void OnCommand(const std::string& MacAddress, const std::string& ACommand);

  void SendControl();

 protected:
  void DoRun() override;

 private:
  // Which replies a worker hears. All workers share the reply port, so each hears only the
  // replies of its own task: a late scan reply to an earlier worker's broadcast must not answer
  // (and stop) a switch, nor a late control reply answer a scan.
  enum class EventSet {
    kScan,    // scan replies
    kSwitch,  // discovery and control replies
  };

  void Init();
  void StartScan();
  void StartSwitch();
  void StartListen();
  void ApplyListenRule();
  void ApplyOneShotRules();

  // Makes the worker of a task (a scan worker, hearing scan replies, for an empty MAC address;
  // otherwise a switching worker, hearing discovery and control replies) and starts it as the
  // current worker, together with its start time and command, so that DoRun never judges a new
  // worker by an old start time. Once Shutdown has begun it drops the worker unstarted and
  // returns false. Creation failures pass to the caller.
  bool StartWorker(const std::string& mac_address, std::uint64_t generation,
                   const std::string& command);
  // The current worker and its start time, read together: a command stores both at once.
  std::pair<std::shared_ptr<SocketWorker>, std::optional<Clock::time_point>> WorkerAndStartTime()
      const;
  WorkerEvents BindEvents(EventSet events, std::uint64_t generation);

  const TZoltCtlParts parts_;

  bool initialized_ = false;
  std::int32_t timeout_ = 15;
  std::int32_t port_ = 10000;
  bool verbose_ = true;
  std::int32_t listen_port_ = 0;

  mutable std::mutex state_mutex_;
  // The current worker; OnDestroy clears it.
  std::shared_ptr<SocketWorker> worker_;
  // The last worker started, kept (an inert shell once it has ended) for the wait of the next
  // command and of Shutdown: OnDestroy has cleared worker_ before the worker's thread is over.
  std::shared_ptr<SocketWorker> last_started_;
  std::optional<Clock::time_point> start_time_;
  std::string command_;
  bool closing_ = false;

  AnswerGate answers_;

  // Set once by Init (main thread) before the start-up worker; reset by Shutdown after every
  // worker has ended. Declared last: it goes first, while everything it calls still exists.
  std::unique_ptr<AnswerSink> server_answers_;
  std::unique_ptr<httpd::THTTPServer> server_;
};

}  // namespace app
