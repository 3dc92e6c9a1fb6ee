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
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/answer_gate.h"
#include "httpd/httpd.h"
#include "platform/application.h"
#include "zolt/zolt.h"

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

class TZoltCtl : public platform::TCustomApplication {
 public:
  explicit TZoltCtl(std::vector<std::string> arguments);
  ~TZoltCtl() override;

  // Before the object goes (main thread, after Run): no new worker is started, a waiting request
  // is woken, the last worker is stopped and waited for, then the HTTP server is closed, so that
  // no worker or handler outlives the objects it uses. Idempotent.
  void Shutdown();

  // --- Settings, written by Init on the main thread before any worker or server exists. ---
  bool Initialized = false;
  std::int32_t Timeout = 15;
  std::int32_t Port = 10000;
  bool Verbose = true;
  std::int32_t ListenPort = 0;

  // --- Result flags: set on listener threads, read by DoRun; never cleared. ---
  std::atomic<bool> ControlRequested{false};
  std::atomic<bool> Scanned{false};
  std::atomic<bool> Controlled{false};
  std::atomic<bool> Discovered{false};

  // --- Shared state, each read is a consistent copy. ---
  std::shared_ptr<zolt::TZolt> Worker() const;
  std::optional<Clock::time_point> StartTime() const;
  std::string Command() const;

  virtual void WriteHelp();

  // Handlers of the worker's events. Generation names the worker that reports (0: a worker of
  // the command line or the start-up scan); only the current command worker answers the server.
  void OnDiscovered(const std::string& IpAddress);
  void OnControlled(std::uint64_t Generation, const std::string& IpAddress, std::int32_t State);
  void OnScanned(std::uint64_t Generation, const std::string& IpAddress,
                 const std::string& MacAddress, std::int32_t State);
  void OnDestroy(zolt::TZolt* Sender);
  // Handler of the HTTP server's command event (a connection thread).
  void OnCommand(const std::string& MacAddress, const std::string& ACommand);

  void SendControl();

 protected:
  void DoRun() override;

 private:
  void Init();
  void StartScan();
  void StartSwitch();
  void StartListen();
  void ApplyListenRule();
  void ApplyOneShotRules();

  // Stores the worker that is about to start, its start time and its command together, so that
  // DoRun never judges a new worker by an old start time. Refuses (returns false) once Shutdown
  // has begun; the caller then drops the worker unstarted.
  bool StoreWorker(const std::shared_ptr<zolt::TZolt>& worker, const std::string& command);
  // The current worker and its start time, read together: a command stores both at once.
  std::pair<std::shared_ptr<zolt::TZolt>, std::optional<Clock::time_point>> WorkerAndStartTime()
      const;
  void BindEvents(zolt::TZolt& worker, std::uint64_t generation, bool scan, bool discover);
  // Hands an answer to the server if the reporting worker is the current command worker.
  void AnswerServer(std::uint64_t generation, const std::string& text,
                    const std::string* mac_address);

  mutable std::mutex state_mutex_;
  // The current worker; OnDestroy clears it.
  std::shared_ptr<zolt::TZolt> worker_;
  // The last worker started, kept (an inert shell once it has ended) for the wait of the next
  // command and of Shutdown: OnDestroy has cleared worker_ before the worker's thread is over.
  std::shared_ptr<zolt::TZolt> last_started_;
  std::optional<Clock::time_point> start_time_;
  std::string command_;
  bool closing_ = false;

  // Serialises whole commands, whatever the server does with parallel requests.
  std::mutex command_mutex_;
  AnswerGate answers_;

  // Set once by Init (main thread) before the start-up worker; reset by Shutdown after every
  // worker has ended. Declared last: it goes first, while everything it calls still exists.
  std::unique_ptr<httpd::THTTPServer> server_;
};

}  // namespace app
