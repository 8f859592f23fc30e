// The answers of calls that outlived their request.
//
// A browser opens at most six connections to one host, and the page's event stream and byte-range
// reads take some of them. A call that runs for seconds (a save, a print file, a render on a busy
// machine) would hold one more for its whole run, and a few of them leave a short call (a cancel)
// waiting in the browser for a connection instead of reaching us. So a call that asks for it and
// is not done within a moment is answered at once with a ticket; it runs on, and its answer is
// kept here under the ticket until the page takes it (told by an event that it is in).
//
// An answer nobody takes (the page went away) is dropped a while after it came in. Thread rules:
// every member may be called from any thread; one lock guards the board.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tarvex::shell {

class DeferredAnswers {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an answer waits to be taken.
  static constexpr std::chrono::minutes kKeptFor{10};

  enum class Taken { ready, running, unknown };

  // A ticket for a call that runs on.
  std::string open();
  // The call's answer (the body its request would have had) is in.
  void settle(const std::string& ticket, std::string body);
  // The answer of `ticket` into `body` (and off the board) when it is in; else waits up to
  // `wait` for it. A closed board wakes every waiter at once.
  Taken take(const std::string& ticket, std::string& body, Clock::duration wait = {});
  void close();

 private:
  struct Entry {
    std::optional<std::string> body;
    Clock::time_point settledAt;
  };

  void dropStale(Clock::time_point now);  // under mu_

  std::mutex mu_;
  std::condition_variable settled_;
  std::map<std::string, Entry, std::less<>> entries_;
  unsigned long long next_ = 0;
  bool closed_ = false;
};

}  // namespace tarvex::shell
