// The answers of calls that outlived their request.
//
// A browser opens at most six connections to one host, and the page's event stream and byte-range
// reads take some of them. A call that runs for seconds (a save, a print file, a render on a busy
// machine) would hold one more for its whole run, and a few of them leave a short call (a cancel)
// waiting in the browser for a connection instead of reaching us. So a call that asks for it and
// is not done within a moment is answered at once with a ticket; it runs on, and its answer is
// kept here under the ticket until the page takes it (told by an event that it is in).
//
// An answer nobody takes (the page went away) is dropped a while after it came in. One the event
// already carried to the page is kept only for a short grace: a page whose stream broke just then
// asks for it once it reconnects, and any other page has no use for it.
//
// A call runs on its connection's thread from start to end; only its request is answered early,
// by the one thread of CallDeadlines, when the call passes its moment. So a call that is done
// in time costs no thread of its own and no hand-over between threads, and a call that runs on
// holds its thread but no connection. (A pool of workers would still hand every call across two
// threads, and one smaller than the calls that wait on another call, such as preparations
// waiting for their cancel, would keep that other call queued behind them.)
//
// Thread rules: every member of both classes may be called from any thread; one lock guards
// the board, another the deadlines. A deadline's action runs on the deadlines' thread, outside
// their lock, one at a time; it must not wait for long.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tarvex::shell {

class DeferredAnswers {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an answer waits to be taken.
  static constexpr std::chrono::minutes kKeptFor{10};
  // How long an answer the page was already sent in its notice waits to be taken.
  static constexpr std::chrono::seconds kKeptOnceSent{30};

  enum class Taken { ready, running, unknown };

  // A ticket for a call that runs on: `proposed` (the page's own choice, so that it listens for
  // the ticket before its request goes) when that is a fit name not on the board, else one made
  // here that is not on it either.
  std::string open(std::string_view proposed = {});
  // The call's answer (the body its request would have had) is in; it waits `keptFor` to be
  // taken.
  void settle(const std::string& ticket, std::string body, Clock::duration keptFor = kKeptFor);
  // The answer of `ticket` into `body` (and off the board) when it is in; else waits up to
  // `wait` for it. A closed board wakes every waiter at once.
  Taken take(const std::string& ticket, std::string& body, Clock::duration wait = {});
  void close();

 private:
  struct Entry {
    std::optional<std::string> body;
    Clock::time_point dropAt;  // once the body is in
  };

  void dropStale(Clock::time_point now);  // under mu_

  std::mutex mu_;
  std::condition_variable settled_;
  std::map<std::string, Entry, std::less<>> entries_;
  unsigned long long next_ = 0;
  bool closed_ = false;
};

// Actions due a fixed while after they were set, each unless cancelled before: one thread for
// all of them, which sleeps until the earliest is due.
class CallDeadlines {
 public:
  using Clock = std::chrono::steady_clock;
  using Handle = std::uint64_t;

  explicit CallDeadlines(Clock::duration after);
  ~CallDeadlines();  // stops
  CallDeadlines(const CallDeadlines&) = delete;
  CallDeadlines& operator=(const CallDeadlines&) = delete;

  // `action` runs `after` from now unless `cancel(handle)` came first.
  Handle add(std::function<void()> action);
  // Once its action has begun, it runs to its end all the same.
  void cancel(Handle handle);
  // Runs no more actions; those not yet due never run.
  void stop();

 private:
  struct Entry {
    Clock::time_point due;
    std::function<void()> action;
  };
  void run();

  const Clock::duration after_;
  std::mutex mu_;
  std::condition_variable changed_;
  // In the order they were set, which is the order they fall due.
  std::map<Handle, Entry> entries_;
  Handle next_ = 0;
  // When the thread wakes next by itself (max while nothing is set).
  Clock::time_point wakes_ = Clock::time_point::max();
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace tarvex::shell
