// AnswerGate: which socket worker may answer the HTTP server, and whether anything reaches the
// server at all.
//
// Every command request moves the generation on before it ends the previous worker, and each
// command worker is told the generation it belongs to. Only a worker of the current generation
// hands its answer over; the test and the hand-over happen under one lock that Next also takes,
// so a worker that is being ended can never answer the request that is ending it. Generation 0
// belongs to no request (a worker of the command line or the start-up scan) and never answers.
// The MAC address of a scan reply is shown whoever reports it. Nothing reaches the sink before
// Open or after Close.
//
// Any thread: Open and Close on the main thread, Next on an HTTP connection thread, Deliver on
// the workers' listener threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace app {

// Where listen mode's answers go: the HTTP server in the program.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  virtual void SetResponse(const std::string& Text) = 0;
  virtual void SetMacAddress(const std::string& MacAddress) = 0;
};

class AnswerGate {
 public:
  static constexpr std::uint64_t kNoRequest = 0;

  // From now on deliveries go to sink, which must stay until Close.
  void Open(AnswerSink& sink);
  // Nothing reaches the sink any more; a delivery under way has finished when this returns.
  void Close();

  // A new command begins: answers of every earlier generation go nowhere from now on.
  std::uint64_t Next();

  // Hands the MAC address (if any) over, then the text if generation is the current one; true
  // when the text went.
  bool Deliver(std::uint64_t generation, const std::string& text,
               const std::optional<std::string>& mac_address);

 private:
  std::mutex mutex_;
  AnswerSink* sink_ = nullptr;
  std::uint64_t current_ = kNoRequest;
};

}  // namespace app
