// Response: the answer that the controller hands over for the command request in progress.
//
// A command request opens the answer when its turn begins and takes it when its wait ends; only
// a text handed over in between is its answer. A text handed over while no command request
// waits (the start-up scan's answer, a late one) is kept but never given to anybody: the next
// command request clears it when it opens, and a request that is no command clears it too, but
// never the answer that a command in progress waits for.
//
// Threads: Store on socket workers' listener threads, the rest on connection threads.
#pragma once

#include <mutex>
#include <string>

namespace httpd {

class PendingAnswer {
 public:
  // SetResponse: stores the text and sets INTERNALEVENT, in one step with Open.
  void Store(const std::string& text);
  // The start of a command request's turn: clears the text and replaces INTERNALEVENT, so that
  // neither an old text nor an old signal ends its wait.
  void Open();
  // The end of the wait: the text handed over since Open (empty if none); clears it.
  std::string Take();
  // The start of any request: an old text goes, the awaited one stays.
  void DiscardUnlessAwaited();

 private:
  std::mutex mutex_;
  std::string Response;
  bool awaited_ = false;
};

}  // namespace httpd
