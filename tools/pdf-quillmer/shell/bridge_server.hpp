// The loopback server between the page and the back end.
//
// Serves, on 127.0.0.1 only: the embedded page, the names of the bound operations, the calls
// (`POST /__bridge/call/NAME` with a JSON array, answered 200 with {"result"} or
// {"error", "kind"}), the event stream (Server-Sent Events), the window's runtime operations, the
// test hooks (only when enabled) and, through a handler of its own, the preview files.
//
// A call sent with `X-Tarvex-Answer: later` that is not done within kAnswerAtOnceWithin is
// answered 202 {"pending": TICKET} instead (the ticket its `X-Tarvex-Ticket` proposed, when it
// fits), with its connection closed after it, and runs on without holding a connection (see
// deferred_answers.hpp); the event "bridge:answer" {"id": TICKET} says when its answer is in,
// carrying that answer itself as "answer" when its JSON text is at most kInlineAnswerBytes.
// `GET /__bridge/answer/TICKET` takes it: 200 with the call's own answer, 202 while it still runs
// (`?wait=1` waits for it first), {"error"} of kind notFound for a ticket unknown or taken; an
// answer the event carried stays there only for a short grace. Every request must name our host
// and origin and carry the launch's token (cookie or header); anything else is answered 403
// before any route runs.
//
// Thread rules: configure (handlers, test hooks) before `start`; afterwards every connection
// runs on a thread of its own (see connection_tasks.hpp), so a slow call or an open event stream
// never delays another request. Every call runs on its connection's thread, those answered later
// too: the ticket of one that passes its moment is given from the server's one deadline thread
// (see CallDeadlines), and the call finishes where it began, its thread still counted against
// maxConnections; it settles its answer on the board before it publishes the notice, so a page
// that asks on the notice always finds it. The server never holds a lock of App. `stop` ends the
// event streams, stops listening and waits, bounded, for the running requests, the calls running
// on included.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "shell/asset_store.hpp"
#include "shell/connection_tasks.hpp"
#include "shell/deferred_answers.hpp"
#include "shell/event_hub.hpp"
#include "shell/framed_http_server.hpp"

namespace tarvex::shell {

// A runtime operation of the window ("Quit", "DomReady", ...) with its JSON array of arguments.
using RuntimeHandler =
    std::function<Result<nlohmann::json>(std::string_view op, const nlohmann::json& args)>;
// A test hook under /__bridge/test/NAME with its JSON array of arguments.
using TestHook = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;
// A handler that answers the raw request itself (preview files, byte ranges and all).
using RawHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// The header by which the page asks for a ticket instead of a held connection, its value, the
// event that tells a ticket's answer is in (and may carry it), and how long a call may take to be
// answered at once.
inline constexpr std::string_view kAnswerHeader = "X-Tarvex-Answer";
inline constexpr std::string_view kAnswerLater = "later";
// The ticket the page would have for such a call (it listens for that ticket's notice before the
// request goes); the server takes another when it does not fit or is in use, and names it in the
// 202.
inline constexpr std::string_view kTicketHeader = "X-Tarvex-Ticket";
inline constexpr std::string_view kAnswerEvent = "bridge:answer";
inline constexpr std::chrono::milliseconds kAnswerAtOnceWithin{100};
// The longest answer (JSON text) the event carries itself: a page's thumbnails and lists fit, a
// whole document's records go by their own request and keep the event stream moving.
inline constexpr size_t kInlineAnswerBytes = size_t{1} << 20;

struct BridgeServices {
  App& app;
  const OperationTable& operations;
  const AssetStore& assets;
  EventHub& events;  // the server is its only reader and closes it on stop
};

// The largest request body accepted. A save of 20,000 page records with their list thumbnails
// (base64 JPEGs of about 212 px, measured at 6 to 12 KB each, plus two paths per record) is
// about 300 MB; nothing the page sends comes near it otherwise.
inline constexpr uint64_t kMaxCallBodyBytes = uint64_t{384} << 20;

struct BridgeOptions {
  bool testHooks = false;  // serve /__bridge/test/* (404 otherwise)
  // GET /__bridge/test-hooks answers true: the program runs with its test hooks, so the page
  // exposes its test handle (the window has test hooks without the routes).
  bool pageTestHooks = false;
  size_t maxConnections = 512;  // live connection threads, with the calls running on
  // Request heads and bodies; the body cap fits the largest call the page makes (a save of
  // 20,000 pages with their list thumbnails, see kMaxCallBodyBytes).
  RequestLimits requestLimits{.maxBodyBytes = kMaxCallBodyBytes};
  std::chrono::milliseconds drainTimeout{5000};
  std::chrono::milliseconds pingInterval{15000};
};

class BridgeServer {
 public:
  BridgeServer(BridgeServices services, std::string token, BridgeOptions options = {});
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  void setRuntimeHandler(RuntimeHandler handler) { runtime_ = std::move(handler); }
  void setPreviewHandler(RawHandler handler) { preview_ = std::move(handler); }
  void addTestHook(std::string name, TestHook hook) {
    testHooks_[std::move(name)] = std::move(hook);
  }

  // Binds 127.0.0.1:preferredPort, or a free port when that is 0 or taken; answers the port.
  [[nodiscard]] Result<int> bind(int preferredPort);
  // Starts answering on a thread of its own; returns once the server listens.
  void start();
  // Ends the streams and stops; true when every request ended within the drain timeout.
  bool stop();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string origin() const;   // "http://127.0.0.1:PORT"
  std::string authURL() const;  // origin + "/__tarvex_auth__?token=..."
  // The connection threads still serving a connection (not those whose call runs on without).
  size_t liveConnections() const;

 private:
  void installRoutes();
  // Why the request is refused (a short text), or nothing when it may proceed.
  std::optional<std::string> refusal(const httplib::Request& req) const;

  void serveMethods(httplib::Response& res) const;
  void serveCall(const httplib::Request& req, httplib::Response& res);
  // Runs the call here; answers it here when it ends soon enough, else a ticket is given early
  // and the answer goes on the board.
  void answerLater(const httplib::Request& req, const std::string& name, const nlohmann::json& args,
                   httplib::Response& res);
  void serveAnswer(const httplib::Request& req, httplib::Response& res);
  void serveRuntime(const httplib::Request& req, httplib::Response& res) const;
  void serveTest(const httplib::Request& req, httplib::Response& res) const;
  void serveEvents(httplib::Response& res);
  void serveAsset(const httplib::Request& req, httplib::Response& res) const;

  BridgeServices services_;
  const std::string token_;
  const BridgeOptions options_;
  std::shared_ptr<ConnectionTracker> tracker_;
  DeferredAnswers answers_;
  FramedHttpServer server_;
  // When a call asked to be answered later gets its ticket; how many calls run on without
  // their connections.
  CallDeadlines deadlines_;
  std::atomic<size_t> runningOn_ = 0;
  RuntimeHandler runtime_;
  RawHandler preview_;
  std::map<std::string, TestHook, std::less<>> testHooks_;
  int port_ = 0;
  std::thread listener_;
  bool stopped_ = false;
};

// The answer body of a call: {"result": value} or {"error": text, "kind": name} (errorKindName).
std::string callAnswer(Result<nlohmann::json> outcome);

}  // namespace tarvex::shell
