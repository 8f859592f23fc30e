#include "shell/bridge_server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "shell/access_token.hpp"
#include "shell/json_text.hpp"

namespace tarvex::shell {

namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kAuthPath = "/__tarvex_auth__";
constexpr const char* kPreviewPrefix = "/__tarvex_pdf__/";
constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";
// Idle keep-alive connections end this soon, so that stopping never waits long for them.
constexpr time_t kKeepAliveSeconds = 2;
constexpr size_t kKeepAliveRequests = 1000;
// Tells a reconnecting EventSource to come back quickly.
constexpr std::string_view kStreamGreeting = "retry: 1000\n\n";
constexpr std::string_view kPing = ": ping\n\n";
// Only the program's own origin: its scripts, the display library's worker and WebAssembly
// decoders, its styles and fonts, and the calls it makes. Extension scripts are evaluated by the
// page and style its elements inline, and the page shows data: pictures (thumbnails it was sent);
// nothing may come from elsewhere. No plug-in objects, no framing by other pages, no form posts
// or base URL elsewhere.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-eval' 'wasm-unsafe-eval'; "
    "worker-src 'self'; connect-src 'self'; img-src 'self' data:; font-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

std::string dumpJson(const nlohmann::json& value) {
  return compactJsonText(value);
}

// The positional arguments of a call; an empty body reads as none when `emptyIsNone`.
Result<nlohmann::json> parseArguments(const std::string& body, bool emptyIsNone) {
  if (emptyIsNone && body.find_first_not_of(" \t\r\n") == std::string::npos) {
    return nlohmann::json::array();
  }
  nlohmann::json args;
  try {
    args = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(ErrorKind::invalidArgument,
                fmt::format("요청 본문이 올바른 JSON이 아닙니다: {}", e.what()));
  }
  if (!args.is_array()) {
    return fail(ErrorKind::invalidArgument, "요청 본문은 인자 목록(JSON 배열)이어야 합니다");
  }
  return args;
}

// The failure a call answers with when it threw instead of returning one.
Error thrownCallError(std::exception_ptr thrown) {
  std::string what = "알 수 없는 예외";
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  return Error{ErrorKind::internal, fmt::format("요청 처리 중 오류: {}", what)};
}

// A refused request ends its connection: whatever follows it on the socket is not read.
void refuse(httplib::Response& res, int status, std::string_view why) {
  res.status = status;
  res.set_header("Connection", "close");
  res.set_content(std::string(why), kTextType);
}

// {"result"} or {"error", "kind"}.
nlohmann::json answerValue(Result<nlohmann::json> outcome) {
  nlohmann::json body = nlohmann::json::object();
  if (outcome) {
    body["result"] = std::move(*outcome);
  } else {
    body["error"] = outcome.error().message;
    body["kind"] = errorKindName(outcome.error().kind);
  }
  return body;
}

}  // namespace

std::string callAnswer(Result<nlohmann::json> outcome) {
  return dumpJson(answerValue(std::move(outcome)));
}

BridgeServer::BridgeServer(BridgeServices services, std::string token, BridgeOptions options)
    : services_(services),
      token_(std::move(token)),
      options_(options),
      tracker_(std::make_shared<ConnectionTracker>(options.maxConnections)),
      server_(FramingOptions{.limits = options.requestLimits}),
      deadlines_(kAnswerAtOnceWithin) {
  // httplib takes ownership of the queue it is handed and deletes it when it stops listening.
  server_.new_task_queue = [tracker = tracker_, timeout = options_.drainTimeout] {
    return new ConnectionTasks(tracker, timeout);
  };
  // httplib's default also sets SO_REUSEPORT, which would let a second process bind our port
  // and take half of our connections.
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  server_.set_keep_alive_timeout(kKeepAliveSeconds);
  server_.set_keep_alive_max_count(kKeepAliveRequests);
  installRoutes();
}

BridgeServer::~BridgeServer() {
  if (!stop()) {
    // Requests still use this object; destroying it under them would be worse than waiting.
    tracker_->drain(std::chrono::steady_clock::time_point::max());
  }
}

Result<int> BridgeServer::bind(int preferredPort) {
  if (preferredPort > 0 && server_.bind_to_port(kHost, preferredPort)) {
    port_ = preferredPort;
    return port_;
  }
  const int any = server_.bind_to_any_port(kHost);
  if (any <= 0) return fail(ErrorKind::failed, "로컬 서버의 포트를 열지 못했습니다");
  port_ = any;
  return port_;
}

void BridgeServer::start() {
  listener_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only reaches a server that has begun listening; wait for that moment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool BridgeServer::stop() {
  if (!stopped_) {
    stopped_ = true;
    services_.events.close();
    answers_.close();
    if (listener_.joinable()) {
      server_.stop();
      // Returns after the connection drain (bounded) has run; the calls that run on without
      // their connections run on those connections' threads, so it drains them too.
      listener_.join();
    }
    deadlines_.stop();
  }
  return tracker_->liveCount() == 0;
}

size_t BridgeServer::liveConnections() const {
  // A call that runs on is counted among the threads for as long as among those running on; the
  // floor covers a connection that began and was handed over between the two reads.
  const size_t threads = tracker_->liveCount();
  return threads - std::min(threads, runningOn_.load());
}

std::string BridgeServer::origin() const {
  return fmt::format("http://{}:{}", kHost, port_);
}

std::string BridgeServer::authURL() const {
  return fmt::format("{}{}?token={}", origin(), kAuthPath, token_);
}

std::optional<std::string> BridgeServer::refusal(const httplib::Request& req) const {
  // A page elsewhere can make the browser send requests here (or rebind a name of its own to
  // 127.0.0.1); exact host and origin checks keep it out even before the token is looked at.
  if (req.get_header_value("Host") != fmt::format("{}:{}", kHost, port_)) {
    return "forbidden: wrong host";
  }
  if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) {
    return "forbidden: wrong origin";
  }
  if (req.path == kAuthPath) {
    if (!tokensEqual(token_, req.get_param_value("token"))) return "forbidden: wrong token";
    return std::nullopt;
  }
  std::string given = req.get_header_value(std::string(kTokenHeader));
  if (given.empty()) {
    for (size_t i = 0, n = req.get_header_value_count("Cookie"); i < n && given.empty(); ++i) {
      given = std::string(cookieValue(req.get_header_value("Cookie", i), kTokenCookie));
    }
  }
  if (!tokensEqual(token_, given)) return "forbidden: missing or wrong token";
  return std::nullopt;
}

void BridgeServer::installRoutes() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (auto why = refusal(req)) {
      refuse(res, 403, *why);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        res.status = 200;
        res.set_content(callAnswer(std::unexpected(thrownCallError(ep))), kJsonType);
      });

  server_.Get(kAuthPath, [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie",
                   fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", kTokenCookie, token_));
    res.set_header("Cache-Control", "no-store");
    res.set_redirect("/", 302);
  });
  server_.Get("/__bridge/methods",
              [this](const httplib::Request&, httplib::Response& res) { serveMethods(res); });
  // The caps of the operations' list arguments, so the page refuses a longer list unsent.
  server_.Get("/__bridge/list-caps", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(dumpJson(services_.operations.listCaps()), kJsonType);
  });
  server_.Get("/__bridge/test-hooks", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(callAnswer(nlohmann::json(options_.pageTestHooks)), kJsonType);
  });
  server_.Post(
      R"(/__bridge/call/([^/]+))",
      [this](const httplib::Request& req, httplib::Response& res) { serveCall(req, res); });
  server_.Post(
      R"(/__bridge/runtime/([^/]+))",
      [this](const httplib::Request& req, httplib::Response& res) { serveRuntime(req, res); });
  server_.Post(
      R"(/__bridge/test/([^/]+))",
      [this](const httplib::Request& req, httplib::Response& res) { serveTest(req, res); });
  server_.Get(
      R"(/__bridge/answer/([^/]+))",
      [this](const httplib::Request& req, httplib::Response& res) { serveAnswer(req, res); });
  server_.Get("/__bridge/events",
              [this](const httplib::Request&, httplib::Response& res) { serveEvents(res); });
  server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    serveAsset(req, res);
  });
  // The preview handler answers every method on its paths itself (405 for all but GET/HEAD).
  const auto preview = [this](const httplib::Request& req, httplib::Response& res) {
    serveAsset(req, res);
  };
  const std::string previewPaths = std::string(kPreviewPrefix) + ".*";
  server_.Post(previewPaths, preview);
  server_.Put(previewPaths, preview);
  server_.Patch(previewPaths, preview);
  server_.Delete(previewPaths, preview);
  server_.Options(previewPaths, preview);
}

void BridgeServer::serveMethods(httplib::Response& res) const {
  res.set_content(dumpJson(services_.operations.names()), kJsonType);  // names() is sorted
}

void BridgeServer::serveCall(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches[1];
  // Lists past their caps are refused before the body becomes a document.
  if (auto lengths = services_.operations.checkListLengths(name, req.body); !lengths) {
    res.set_content(callAnswer(std::unexpected(lengths.error())), kJsonType);
    return;
  }
  auto args = parseArguments(req.body, false);
  if (!args) {
    res.set_content(callAnswer(std::unexpected(args.error())), kJsonType);
    return;
  }
  if (req.get_header_value(std::string(kAnswerHeader)) == kAnswerLater) {
    answerLater(req, name, *args, res);
    return;
  }
  res.set_content(callAnswer(services_.operations.call(services_.app, name, *args)), kJsonType);
}

void BridgeServer::answerLater(const httplib::Request& req, const std::string& name,
                               const nlohmann::json& args, httplib::Response& res) {
  // Who answers: this request, or, once the call has passed its moment, a ticket given on the
  // deadlines' thread while the call runs on here.
  struct Later {
    std::shared_ptr<EarlyAnswer> early;
    std::string ticket;  // set before the early answer is given
  };
  auto later = std::make_shared<Later>();
  later->early = server_.earlyAnswer(req);
  std::optional<CallDeadlines::Handle> deadline;
  if (later->early) {
    deadline =
        deadlines_.add([this, later, proposed = req.get_header_value(std::string(kTicketHeader))] {
          (void)later->early->give(202, kJsonType, [&] {
            later->ticket = answers_.open(proposed);
            ++runningOn_;
            return dumpJson(nlohmann::json{{"pending", later->ticket}});
          });
        });
  }
  nlohmann::json answer;
  try {
    answer = answerValue(services_.operations.call(services_.app, name, args));
  } catch (...) {
    answer = answerValue(std::unexpected(thrownCallError(std::current_exception())));
  }
  std::string body = dumpJson(answer);
  if (deadline) deadlines_.cancel(*deadline);
  if (!later->early || later->early->keep()) {
    res.set_content(std::move(body), kJsonType);
    return;
  }
  // A small answer rides in its notice, so the page needs no request for it (under load that
  // request waits for one of the browser's few connections). The board keeps it a short while
  // all the same, for a page whose stream broke before the notice reached it.
  nlohmann::json notice{{"id", later->ticket}};
  const bool inlined = body.size() <= kInlineAnswerBytes;
  if (inlined) notice["answer"] = std::move(answer);
  answers_.settle(later->ticket, std::move(body),
                  inlined ? DeferredAnswers::kKeptOnceSent : DeferredAnswers::kKeptFor);
  services_.events.publish(kAnswerEvent, notice);
  --runningOn_;
}

void BridgeServer::serveAnswer(const httplib::Request& req, httplib::Response& res) {
  const std::string ticket = req.matches[1];
  // A page without its event stream waits here for the answer, as the call itself would have.
  const auto wait =
      req.get_param_value("wait") == "1" ? std::chrono::minutes(10) : std::chrono::minutes(0);
  std::string body;
  switch (answers_.take(ticket, body, wait)) {
    case DeferredAnswers::Taken::ready:
      res.set_content(std::move(body), kJsonType);
      return;
    case DeferredAnswers::Taken::running:
      res.status = 202;
      res.set_content(dumpJson(nlohmann::json{{"pending", ticket}}), kJsonType);
      return;
    case DeferredAnswers::Taken::unknown:
      res.set_content(
          callAnswer(fail(ErrorKind::notFound, fmt::format("호출의 답이 없습니다: {}", ticket))),
          kJsonType);
      return;
  }
}

void BridgeServer::serveRuntime(const httplib::Request& req, httplib::Response& res) const {
  const std::string op = req.matches[1];
  auto args = parseArguments(req.body, true);
  if (!args) {
    res.set_content(callAnswer(std::unexpected(args.error())), kJsonType);
    return;
  }
  if (!runtime_) {
    res.set_content(
        callAnswer(fail(ErrorKind::notFound, fmt::format("창 작업을 처리할 수 없습니다: {}", op))),
        kJsonType);
    return;
  }
  res.set_content(callAnswer(runtime_(op, *args)), kJsonType);
}

void BridgeServer::serveTest(const httplib::Request& req, httplib::Response& res) const {
  const std::string name = req.matches[1];
  auto hook = testHooks_.find(name);
  if (!options_.testHooks || hook == testHooks_.end()) {
    refuse(res, 404, "not found");
    return;
  }
  auto args = parseArguments(req.body, true);
  if (!args) {
    res.set_content(callAnswer(std::unexpected(args.error())), kJsonType);
    return;
  }
  const auto outcome = [&]() -> Result<nlohmann::json> {
    try {
      return hook->second(*args);
    } catch (const std::exception& e) {
      return fail(ErrorKind::internal, fmt::format("{} 중 오류: {}", name, e.what()));
    }
  }();
  res.set_content(callAnswer(outcome), kJsonType);
}

void BridgeServer::serveEvents(httplib::Response& res) {
  auto subscription = services_.events.subscribe();
  auto greeted = std::make_shared<bool>(false);
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [subscription, greeted, ping = options_.pingInterval](size_t, httplib::DataSink& sink) {
        if (!*greeted) {
          *greeted = true;
          return sink.write(kStreamGreeting.data(), kStreamGreeting.size());
        }
        // Waits outside every lock of App and of the hub; the frames are ready-made text.
        std::string frames;
        switch (subscription->next(frames, ping)) {
          case Subscription::Wait::Frames:
            return sink.write(frames.data(), frames.size());
          case Subscription::Wait::Timeout:
            return sink.write(kPing.data(), kPing.size());
          case Subscription::Wait::Closed:
            sink.done();
            return true;
        }
        return false;
      },
      [hub = &services_.events, subscription](bool) { hub->unsubscribe(subscription); });
}

void BridgeServer::serveAsset(const httplib::Request& req, httplib::Response& res) const {
  if (req.path.starts_with(kPreviewPrefix)) {
    if (preview_) {
      preview_(req, res);
    } else {
      refuse(res, 404, "not found");
    }
    return;
  }
  const auto asset = services_.assets.find(req.path);
  if (!asset) {
    refuse(res, 404, "not found");
    return;
  }
  if (asset->path == "/index.html") res.set_header("Cache-Control", "no-cache");
  // On every asset: a worker script runs under the policy of its own response.
  res.set_header("Content-Security-Policy", kContentSecurityPolicy);
  res.set_header("Referrer-Policy", "no-referrer");
  const std::string type(asset->mimeType);
  if (asset->bytes.empty()) {
    res.set_content(std::string(), type);
    return;
  }
  // Served from the embedded bytes in place, without a copy (and, unlike a body set as a
  // string, without compressing megabytes of script on every load).
  res.set_content_provider(
      asset->bytes.size(), type,
      [bytes = asset->bytes](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(reinterpret_cast<const char*>(bytes.data()) + offset, length);
      });
}

}  // namespace tarvex::shell
