/*
 * Drives the bridge server over real loopback connections and checks what comes back: which
 * requests are refused, what calls answer, how event streams deliver, and what stopping waits for.
 * The fixture builds the operation table, event hub, server and headless shell, binds port 0 and
 * hands out the port that results. Tests then use httplib clients for ordinary requests, raw
 * sockets for malformed or pipelined bytes, and background readers for event streams. Test
 * operations that sleep, block or throw sit beside the shell's own, so a test decides how long a
 * worker stays busy. Held calls must be released and streams ended before the threads waiting on
 * them are joined, which sets the order of the closing steps.
 */
#include "shell/bridge_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/progress_coalescer.hpp"
#include "shell/headless_shell.hpp"
#include "shell/lifecycle.hpp"
#include "shell/runtime_ops.hpp"

namespace tarvex::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Sixty-four characters, presented as a header, as a cookie or in the auth route's query. Some
// tests build a near miss from it, so it must stay longer than one character.
constexpr std::string_view kToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

constexpr unsigned char kIndex[] = "<!doctype html><title>t</title>";
constexpr unsigned char kScript[] = "export const x = 1;";
// sizeof counts the terminating NUL of each literal, so one is taken off the served length. The
// NUL stays in the array, which lets the tests compare a body with it through a plain const char*
// cast.
constexpr EmbeddedFile kFiles[] = {
    {"/index.html", kIndex, sizeof(kIndex) - 1},
    {"/assets/app.js", kScript, sizeof(kScript) - 1},
};

// The App parameter is left out of the names given at registration, so a call passes one argument.
// Its int type matters to the out-of-range case: 4294967297 is 2^32 + 1 and would become 1 if it
// were cut to 32 bits.
void Sleep(App&, int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// `chars` letters after `ms` of work.
std::string SlowText(App&, int ms, int chars) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return std::string(static_cast<size_t>(chars), 'x');
}

// Takes no App, so its one parameter is the registered `path`. The case that puts a NUL in the
// text looks for that name in the answer.
std::string Echo(std::string path) {
  return path;
}

// A plain TCP connection for requests no HTTP client would send.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is recorded, not thrown; the caller asks connected(), or sees the first
    // send fail.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Set after connecting, so it bounds the sends alone: when the server stops reading, a blocked
    // send gives up after 5 seconds and the test does not hang. Receiving is bounded by poll in
    // readable().
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  }
  ~RawConnection() { ::close(fd_); }
  // The destructor closes the descriptor, so a copy would close the same number twice, perhaps
  // after another connection had been given it.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    // The kernel may take only part of the bytes, so the rest is offered again until nothing is
    // left.
    while (!bytes.empty()) {
      // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
      // and end the whole test process; this way it is just a false return.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Also true when the server has closed the connection, since poll reports a hang-up as well as
  // data. A timeout of 0 asks about this instant without waiting.
  bool readable(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
  }
  // Everything the server sends until it closes (or `timeout` passes): true when it closed.
  bool readUntilClosed(std::string& out, std::chrono::milliseconds timeout) {
    // One deadline covers all the reads, so a server that sends a byte now and then cannot stretch
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The remainder is cut to whole milliseconds, so less than one left already counts as timed
      // out. What arrived before that stays in `out`.
      if (left.count() <= 0 || !readable(static_cast<int>(left.count()))) return false;
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero is an orderly close. An error counts as closed too, because a server that closes with
      // request bytes still unread can make the kernel send a reset.
      if (n <= 0) return true;
      out.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The status codes of the answers in `text`, in order.
std::vector<int> statusesOf(std::string_view text) {
  std::vector<int> out;
  // The space after the version is part of the search, so a request line, which ends in
  // "HTTP/1.1\r\n", is not counted. The marker is 9 characters long and the code is the 3 after
  // it: "HTTP/1.1 413 ..." gives 413.
  for (size_t at = text.find("HTTP/1.1 "); at != std::string_view::npos;
       at = text.find("HTTP/1.1 ", at + 1)) {
    out.push_back(std::stoi(std::string(text.substr(at + 9, 3))));
  }
  return out;
}

// The peak resident memory since the last reset (the kernel's high-water mark).
int64_t peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is six characters; stoll skips the blanks after it and stops at the unit, so
    // "VmHWM:   20480 kB" gives 20480. If no such line exists the result is -1.
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
  }
  return -1;
}

// Starts a fresh high-water mark at the current resident size.
void resetPeakResident() {
  // Writing 5 here is how Linux resets the peak. The temporary stream is destroyed at the end of
  // the statement, which flushes it, so the reset has been written before the function returns.
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A Content-Security-Policy header as its directives and their sources.
std::map<std::string, std::set<std::string>> policyOf(std::string_view header) {
  std::map<std::string, std::set<std::string>> out;
  std::istringstream directives{std::string(header)};
  std::string directive;
  // For example, "img-src 'self' data:; base-uri 'none'" becomes img-src with {'self', data:} and
  // base-uri with {'none'}.
  while (std::getline(directives, directive, ';')) {
    std::istringstream words(directive);
    std::string name;
    // An empty part, such as the one after a trailing semicolon, has no name and adds no entry.
    if (!(words >> name)) continue;
    // The entry is made even when no source follows, and a directive that appears twice has its
    // sources merged.
    auto& sources = out[name];
    for (std::string source; words >> source;) sources.insert(source);
  }
  return out;
}

// Collects an event stream on a thread of its own until the server ends it, or until the reader
// goes: a test that fails early must not wait on a stream its server still keeps open (the
// server's pings wake the reader, which then hangs up).
// With `pause`, it stops reading for that long once the stream has opened, as a busy page does.
class StreamReader {
 public:
  StreamReader(int port, std::string token, std::chrono::milliseconds pause = 0ms) {
    // The thread starts in the constructor's body because thread_ is declared first: started from
    // the initializer list, it could touch mu_ and text_ before they were constructed.
    thread_ = std::thread([this, port, token, pause] {
      httplib::Client client("127.0.0.1", port);
      // Far longer than the fixture's ping interval of 300 ms, so a quiet stream does not time out
      // while its server is still pinging.
      client.set_read_timeout(60, 0);
      // Starts out true when no pause was asked for. The callback may hold it by reference because
      // Get returns only after the last callback.
      bool paused = pause == 0ms;
      client.Get("/__bridge/events", {{"X-Tarvex-Token", token}},
                 [this, pause, &paused](const char* data, size_t length) {
                   {
                     // The lock ends with this block, before the pause below. Sleeping with it
                     // held would block waitFor() and count() for the whole pause.
                     std::lock_guard lock(mu_);
                     text_.append(data, length);
                     changed_.notify_all();
                   }
                   // The pause follows the first chunk, which is already stored by then, so
                   // waitFor("retry:") succeeds while the reader sleeps.
                   if (!paused) {
                     paused = true;
                     std::this_thread::sleep_for(pause);
                   }
                   // Returning false makes httplib abandon the request, which closes the
                   // connection.
                   return !leaving_.load();
                 });
      std::lock_guard lock(mu_);
      // Reached however Get returns, so a connection that failed at the start counts as ended too.
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~StreamReader() {
    // Must come before the join. The thread looks at the flag only when data arrives, so the join
    // lasts until the next ping, or until the server ends the stream.
    leaving_ = true;
    thread_.join();
  }

  bool waitFor(std::string_view needle, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // Searches everything received since the stream opened, so an event that came earlier
    // satisfies it at once, and one split over two chunks is still found. Nothing is consumed:
    // waiting twice for the same text does not show that it came twice.
    return changed_.wait_for(lock, timeout,
                             [&] { return text_.find(needle) != std::string::npos; });
  }
  size_t count(std::string_view needle) {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (size_t at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + 1)) {
      ++n;
    }
    return n;
  }
  bool ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }

 private:
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
  std::atomic<bool> leaving_ = false;
};

// Owns one running server per test together with everything it was built from. Server threads run
// the operations while the test thread checks the state, so what both touch is atomic or guarded
// by a mutex.
class BridgeServerTest : public ::testing::Test {
 protected:
  void SetUp() override { startServer(true); }
  // Stopping comes before the members are destroyed: holdMu and holdChanged are declared after the
  // server and go first, yet a running Hold call uses them. Many tests have stopped the server
  // themselves, so this is often a second stop().
  void TearDown() override {
    if (server) server->stop();
  }

  // The order matters: the operations are registered, the hooks and the runtime handler set, and
  // only then is the port bound and the server started, so the first request finds them in place.
  // Startup of the app comes last, once the server is running.
  void startServer(bool testHooks) {
    registerShellOperations(table);
    // The names are the call's arguments in order, without App. Tests look for them in the error
    // texts.
    table.add("Sleep", {"ms"}, &Sleep);
    table.add("SlowText", {"ms", "chars"}, &SlowText);
    table.add("Echo", {"path"}, &Echo);
    // Registered raw, so it gets the JSON arguments unchecked and throws whatever they are. The
    // exception has to come back to the caller as an "internal" error.
    table.addRaw("Throw",
                 [](App&, const json&) -> Result<json> { throw std::runtime_error("boom"); });
    // A call that holds its worker until the test lets every held call go.
    table.addRaw("Hold", [this](App&, const json&) -> Result<json> {
      // Waiting gives up the mutex, so several calls can be held at the same time. The notify
      // after counting up wakes waitForHolding(). Counting down notifies nobody, so a wait for 0
      // is only good once the calls are known to have ended.
      std::unique_lock lock(holdMu);
      ++holding;
      holdChanged.notify_all();
      holdChanged.wait(lock, [this] { return holdReleased; });
      --holding;
      return json(nullptr);
    });
    // maxConnections is read here, so a derived fixture has to set it before calling
    // startServer(). The short ping interval also bounds how long a StreamReader's destructor
    // waits on a live stream.
    server = std::make_unique<BridgeServer>(
        BridgeServices{*app, table, store, hub}, std::string(kToken),
        BridgeOptions{
            .testHooks = testHooks, .maxConnections = maxConnections, .pingInterval = 300ms});
    headless = std::make_shared<HeadlessShellContext>(*app, hub, [this] { closeAllowed = true; });
    installServeTestHooks(*server, hub, *headless);
    server->setRuntimeHandler(makeRuntimeHandler(*app, hub, headless, {}));
    auto port = server->bind(0);
    // On failure this returns early with a server that was built but not started. The failure is
    // fatal, so GoogleTest skips the test's body and still runs TearDown.
    ASSERT_TRUE(port) << port.error().message;
    server->start();
    startup(*app, headless);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
  // Each call makes a new client and so a new connection. A request made through it cannot be
  // served on a connection that an earlier one left open.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(30, 0);
    return c;
  }
  httplib::Headers authed() const { return {{"X-Tarvex-Token", std::string(kToken)}}; }

  // A missing response or a status other than 200 becomes {"http": status}, with -1 for no
  // response. A comparison with {"result": ...} then fails and shows the status, where parsing a
  // refusal's body could throw.
  json call(std::string_view name, const std::string& body) {
    auto res =
        client().Post("/__bridge/call/" + std::string(name), authed(), body, "application/json");
    if (!res || res->status != 200) return json{{"http", res ? res->status : -1}};
    return json::parse(res->body);
  }

  bool dirty() {
    // The flag is written by calls on the server's threads, under the same mutex.
    std::lock_guard lock(app->stateMu);
    return app->documentDirty;
  }

  std::unique_ptr<App> app = NewApp();
  OperationTable table;
  AssetStore store{kFiles};
  EventHub hub;
  std::unique_ptr<BridgeServer> server;
  std::shared_ptr<HeadlessShellContext> headless;
  // Atomic because the close callback can run on a server thread while the test reads it.
  std::atomic<bool> closeAllowed = false;
  size_t maxConnections = 512;
  std::mutex holdMu;
  std::condition_variable holdChanged;
  int holding = 0;  // "Hold" calls now inside their operation
  bool holdReleased = false;

  bool waitForHolding(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(holdMu);
    // The count must match exactly: with five calls held, waiting for four runs into the timeout.
    // A timeout of 0ms just checks the present count.
    return holdChanged.wait_for(lock, timeout, [&] { return holding == count; });
  }
  void releaseHolds() {
    // The flag changes under the mutex, so a call that is about to wait cannot miss it. It is
    // never set back: later Hold calls in the same test return at once, and releasing a second
    // time does no harm.
    std::lock_guard lock(holdMu);
    holdReleased = true;
    holdChanged.notify_all();
  }

  // A real call answers, and quickly: whatever came before did not wear the server down.
  void expectPromptAnswer() {
    const auto start = std::chrono::steady_clock::now();
    // The app's version is spelled out here and in several tests below, so they all have to change
    // along with it.
    EXPECT_EQ(call("GetAppVersion", "[]"), json({{"result", "1.0.7"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  }
};

TEST_F(BridgeServerTest, RefusesForeignRequestsBeforeAnythingRuns) {
  const std::string origin = "http://" + host();
  struct Case {
    std::string_view name;
    httplib::Headers headers;
    int expectStatus;
  };
  // The wrong token drops the first character and adds a 0 at the end, so it has the right length
  // and only its content differs. The host and origin cases carry the correct token, which leaves
  // the changed header as the one reason for a 403.
  const std::vector<Case> cases = {
      {"no token", {}, 403},
      {"wrong token", {{"X-Tarvex-Token", std::string(kToken.substr(1)) + "0"}}, 403},
      {"wrong cookie", {{"Cookie", "tarvex_token=nope"}}, 403},
      {"foreign host", {{"X-Tarvex-Token", std::string(kToken)}, {"Host", "evil.example"}}, 403},
      {"host by another name",
       {{"X-Tarvex-Token", std::string(kToken)},
        {"Host", "localhost:" + std::to_string(server->port())}},
       403},
      {"foreign origin",
       {{"X-Tarvex-Token", std::string(kToken)}, {"Origin", "http://evil.example"}},
       403},
      {"our origin and token", {{"X-Tarvex-Token", std::string(kToken)}, {"Origin", origin}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so the flag tells about this request alone and not about an earlier one
    // that was accepted.
    SetDocumentDirty(*app, false);
    auto res =
        client().Post("/__bridge/call/SetDocumentDirty", c.headers, "[true]", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.expectStatus);
    EXPECT_EQ(dirty(), c.expectStatus == 200);  // a refused call never ran
  }
}

TEST_F(BridgeServerTest, AuthRouteSetsTheCookieThatOpensTheOtherRoutes) {
  auto wrong = client().Get("/__tarvex_auth__?token=" + std::string(32, 'a'));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);

  auto res = client().Get("/__tarvex_auth__?token=" + std::string(kToken));
  ASSERT_TRUE(res);
  // httplib does not follow redirects unless told to, so the 302 and its headers can be seen here.
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/");
  const std::string cookie = res->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, "tarvex_token=" + std::string(kToken) + "; HttpOnly; SameSite=Strict; Path=/");

  // No token header is sent, so the cookie alone opens the route. It stands second in the header,
  // so it has to be found among the page's other cookies.
  auto methods = client().Get("/__bridge/methods",
                              {{"Cookie", "theme=dark; tarvex_token=" + std::string(kToken)}});
  ASSERT_TRUE(methods);
  ASSERT_EQ(methods->status, 200);
  const auto names = json::parse(methods->body).get<std::vector<std::string>>();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "GetAppVersion"), names.end());
}

TEST_F(BridgeServerTest, CallsAnswerResultOrError) {
  struct Case {
    std::string_view name;
    std::string_view op;
    std::string body;
    json expectResult;             // when expectError is empty
    std::string_view expectError;  // a part of the error text
    std::string_view expectKind;
  };
  // Failures travel in a 200 answer too: call() would turn another status into {"http": ...},
  // which has no "error". Of the Korean parts, 배열 means "array", 개수 means "count", and the longer
  // one says that the operation is unknown.
  const std::vector<Case> cases = {
      {"a value", "GetAppVersion", "[]", "1.0.7", "", ""},
      {"malformed JSON", "GetAppVersion", "[1,", nullptr, "JSON", "invalidArgument"},
      {"body not an array", "GetAppVersion", R"({"a":1})", nullptr, "배열", "invalidArgument"},
      {"wrong argument type", "SetDocumentDirty", R"(["yes"])", nullptr, "dirty",
       "invalidArgument"},
      {"wrong argument count", "SetDocumentDirty", "[]", nullptr, "개수", "invalidArgument"},
      {"unknown operation", "NoSuchThing", "[]", nullptr, "알 수 없는 작업입니다: NoSuchThing",
       "notFound"},
      {"exception inside the operation", "Throw", "[]", nullptr, "boom", "internal"},
      {"an operation's own failure", "InstallWebView2Runtime", "[]", nullptr, "WebView2",
       "notFound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json answer = call(c.op, c.body);
    if (c.expectError.empty()) {
      EXPECT_EQ(answer, json({{"result", c.expectResult}}));
    } else {
      ASSERT_TRUE(answer.contains("error")) << answer.dump();
      EXPECT_FALSE(answer.contains("result"));
      // Exactly `error` and `kind`, nothing beside them.
      EXPECT_EQ(answer.size(), 2u) << answer.dump();
      EXPECT_NE(answer["error"].get<std::string>().find(c.expectError), std::string::npos)
          << answer["error"];
      EXPECT_EQ(answer.value("kind", ""), c.expectKind);
    }
  }
}

TEST_F(BridgeServerTest, ServesEmbeddedFilesWithTheirTypes) {
  auto index = client().Get("/", authed());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->body, reinterpret_cast<const char*>(kIndex));
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(index->get_header_value("Cache-Control"), "no-cache");

  auto script = client().Get("/assets/app.js", authed());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, reinterpret_cast<const char*>(kScript));
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // Both answers go through the same header checks, so the policy is required on scripts as well
  // as on the page.
  for (const auto* asset : {&*index, &*script}) {
    EXPECT_EQ(asset->get_header_value("Referrer-Policy"), "no-referrer");
    const auto policy = policyOf(asset->get_header_value("Content-Security-Policy"));
    // What the page, the display library and evaluated extension scripts need...
    const std::pair<std::string_view, std::string_view> needed[] = {
        {"default-src", "'self'"}, {"script-src", "'self'"},      {"script-src", "'unsafe-eval'"},
        {"worker-src", "'self'"},  {"style-src", "'self'"},       {"style-src", "'unsafe-inline'"},
        {"img-src", "'self'"},     {"img-src", "data:"},          {"connect-src", "'self'"},
        {"object-src", "'none'"},  {"frame-ancestors", "'none'"}, {"base-uri", "'none'"},
    };
    // Two checks work together: this loop requires each listed source to be present, and the next
    // one rejects any that is not on the allowed list. 'wasm-unsafe-eval' is allowed without being
    // required.
    for (const auto& [directive, source] : needed) {
      ASSERT_TRUE(policy.contains(std::string(directive))) << directive;
      EXPECT_TRUE(policy.at(std::string(directive)).contains(std::string(source)))
          << directive << " lacks " << source;
    }
    // ...and nothing from another origin: no host, scheme wildcard or blob: anywhere.
    const std::set<std::string> allowed = {
        "'self'", "'none'", "'unsafe-eval'", "'wasm-unsafe-eval'", "'unsafe-inline'", "data:"};
    for (const auto& [directive, sources] : policy) {
      for (const auto& source : sources) {
        EXPECT_TRUE(allowed.contains(source)) << directive << " allows " << source;
      }
    }
  }

  // Asked for with a valid token, so the 404 is about the path and not a refusal.
  for (const char* missing : {"/nothing.js", "/__tarvex_pdf__/abc"}) {
    auto res = client().Get(missing, authed());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << missing;
  }
  // The extension is matched whatever its case, and a dot in a directory name is not one:
  // "/dir.v2/LICENSE" has no extension and gets the general type.
  EXPECT_EQ(mimeTypeForPath("/pdf.worker.MJS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mimeTypeForPath("/wasm/openjpeg.wasm"), "application/wasm");
  EXPECT_EQ(mimeTypeForPath("/cmaps/UniKS-UTF16-H.bcmap"), "application/octet-stream");
  EXPECT_EQ(mimeTypeForPath("/dir.v2/LICENSE"), "application/octet-stream");
}

TEST_F(BridgeServerTest, EventsReachEveryPageAndTheStreamPings) {
  StreamReader first(server->port(), std::string(kToken));
  StreamReader second(server->port(), std::string(kToken));
  // Both streams must have opened before anything is emitted; otherwise a missing event could just
  // mean that a page was not yet listening.
  ASSERT_TRUE(first.waitFor("retry:", 5s));
  ASSERT_TRUE(second.waitFor("retry:", 5s));

  app->emit("save:progress", json{{"percent", 50}});
  // The whole frame is compared, including the blank line that ends an event, so a payload broken
  // over lines or a missing terminator fails here.
  EXPECT_TRUE(first.waitFor("event: save:progress\ndata: {\"percent\":50}\n\n", 5s));
  EXPECT_TRUE(second.waitFor("event: save:progress\ndata: {\"percent\":50}\n\n", 5s));

  // The hook takes the event's name and its payload as the two elements of one array.
  auto emitted = client().Post("/__bridge/test/emit", authed(),
                               R"(["launch:open-files",["/a.pdf"]])", "application/json");
  ASSERT_TRUE(emitted);
  EXPECT_EQ(json::parse(emitted->body), json({{"result", nullptr}}));
  EXPECT_TRUE(first.waitFor("event: launch:open-files\ndata: [\"/a.pdf\"]\n\n", 5s));

  // A line that starts with a colon is a comment in an event stream, so a ping wakes the
  // connection without giving the page an event.
  EXPECT_TRUE(first.waitFor(": ping\n\n", 5s));
  server->stop();  // ends both streams, so the readers return
}

// A job's burst of progress reaches the page as a few events ending in its last state; a page
// that stops reading meanwhile keeps its stream and gets the final state and every other event,
// however many steps it missed.
TEST_F(BridgeServerTest, ProgressIsCoalescedAndAPausedPageStillGetsTheFinalState) {
  StreamReader reading(server->port(), std::string(kToken));
  StreamReader paused(server->port(), std::string(kToken), 5s);
  ASSERT_TRUE(reading.waitFor("retry:", 5s));
  ASSERT_TRUE(paused.waitFor("retry:", 5s));

  class Emitting final : public ProgressSink {
   public:
    explicit Emitting(App& app) : app_(app) {}
    // Leaves out the total, so the events compared below carry only `phase` and `current`.
    void report(const Progress& p) override {
      app_.emit("print:progress", json{{"phase", p.phase}, {"current", p.current}});
    }

   private:
    App& app_;
  } emitting(*app);
  {
    // The inner scope destroys the coalescer before the checks start, so nothing it does on its
    // way out is still to come.
    ProgressCoalescer coalescer(emitting);
    for (int i = 1; i <= 10'000; ++i) {
      coalescer.report(Progress{.phase = "save", .current = i, .total = 10'000});
    }
  }
  // nlohmann::json sorts object keys, which is why `current` comes before `phase` here. The line
  // break inside the raw string is the one between the event and data lines.
  ASSERT_TRUE(reading.waitFor(R"(print:progress
data: {"current":10000,"phase":"save"})",
                              5s));
  // Ten thousand reports may produce at most 30 events.
  EXPECT_LE(reading.count("event: print:progress"), 30u);

  // Steps as big as a long message, so the paused page's socket buffers fill long before the end.
  const std::string filler(2'000, 'x');
  // These go straight to emit and not through the coalescer, so any thinning happens on the way to
  // the stream. Each message has 2,000 characters, so the steps come to about 20 MB.
  for (int i = 1; i <= 10'000; ++i) {
    app->emit("save:progress", json{{"phase", "save"}, {"current", i}, {"message", filler}});
  }
  // A phase of its own and no filler make this frame different from every step before it, so
  // finding it proves that the last state arrived.
  app->emit("save:progress", json{{"phase", "done"}, {"current", 1}});
  app->emit("launch:open-files", json::array({"/a.pdf"}));

  const std::string final = "event: save:progress\ndata: {\"current\":1,\"phase\":\"done\"}\n\n";
  EXPECT_TRUE(reading.waitFor(final, 10s));
  // The longer limit leaves room for the 5-second pause and for catching up afterwards.
  EXPECT_TRUE(paused.waitFor(final, 20s));
  EXPECT_TRUE(paused.waitFor("event: launch:open-files", 5s));
  EXPECT_FALSE(paused.ended());
  EXPECT_TRUE(paused.waitFor(R"(print:progress
data: {"current":10000,"phase":"save"})",
                             1s));
  // Proves that steps were really skipped: a server that kept the whole backlog for the paused
  // page would pass the checks above.
  EXPECT_LT(paused.count("event: save:progress"), 10'000u) << "the slow page got every step";
  server->stop();
}

TEST_F(BridgeServerTest, SlowCallsAndOpenStreamsDoNotDelayOtherCalls) {
  // More streams and slow calls than a default worker pool has threads.
  const int streams = 2 * static_cast<int>(std::max(8u, std::thread::hardware_concurrency()));
  // The number follows the machine: with 4 hardware threads 16 streams are opened, with 16 there
  // are 32. An unknown count is reported as 0 and is raised to 8, which also gives 16.
  std::vector<std::unique_ptr<StreamReader>> readers;
  for (int i = 0; i < streams; ++i) {
    readers.push_back(std::make_unique<StreamReader>(server->port(), std::string(kToken)));
  }
  std::vector<std::jthread> slow;
  // However the test ends, the held calls go before their threads are joined.
  struct Release {
    std::function<void()> release;
    // Locals are destroyed in reverse order, so this guard has to be declared after `slow` to run
    // before the joins.
    ~Release() { release(); }
  } release{[this] { releaseHolds(); }};
  for (int i = 0; i < 4; ++i) slow.emplace_back([this] { call("Hold", "[]"); });
  ASSERT_TRUE(waitForHolding(4, 10s)) << "the slow calls did not all start";
  for (auto& reader : readers) ASSERT_TRUE(reader->waitFor("retry:", 10s));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Streams beyond the hub's cap end the oldest ones, which then hold no thread.
  const size_t live = std::min<size_t>(streams, EventHub::kDefaultMaxSubscribers) + 4;
  // Waits until the streams within the cap and the four held calls are all connected at once.
  // Running into the deadline is no failure in itself; the checks below decide.
  while (server->liveConnections() < live && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }

  // Answered while every slow call still holds its worker: it waited for none of them.
  EXPECT_EQ(call("GetAppVersion", "[]"), json({{"result", "1.0.7"}}));
  // Checked after the answer came: all four are still inside, so the quick call did not get
  // through because one of them had finished.
  EXPECT_TRUE(waitForHolding(4, 0ms));

  releaseHolds();
  for (auto& t : slow) t.join();
  // Ends the streams first, so destroying the readers does not have to wait for a ping on each.
  server->stop();
  readers.clear();
}

// A call the page asks to answer later gives its connection back once it takes longer than a
// moment: the browser has only a few connections to us, and calls that run for seconds must not
// leave a short one (a cancel) queued behind them. Its answer waits under its ticket, told by an
// event, and is taken once.
TEST_F(BridgeServerTest, CallsAnsweredLaterHoldNoConnectionWhileTheyRun) {
  StreamReader events(server->port(), std::string(kToken));
  ASSERT_TRUE(events.waitFor("retry:", 5s));
  struct Release {
    std::function<void()> release;
    ~Release() { release(); }
  } release{[this] { releaseHolds(); }};
  httplib::Headers later = authed();
  later.emplace(std::string(kAnswerHeader), std::string(kAnswerLater));
  const auto callLater = [&](std::string_view name, const std::string& body,
                             std::string_view ticket = "") {
    httplib::Headers headers = later;
    // An empty ticket means that no ticket header is sent at all, which is different from sending
    // one that does not fit.
    if (!ticket.empty()) headers.emplace(std::string(kTicketHeader), std::string(ticket));
    auto res =
        client().Post("/__bridge/call/" + std::string(name), headers, body, "application/json");
    return res ? std::pair(res->status, json::parse(res->body)) : std::pair(-1, json());
  };
  const auto answerOf = [&](const std::string& ticket, std::string_view query = "") {
    auto res = client().Get("/__bridge/answer/" + ticket + std::string(query), authed());
    return res ? std::pair(res->status, json::parse(res->body)) : std::pair(-1, json());
  };

  // The ticket the page proposes is its ticket when it fits and is free; else one is made.
  struct Proposal {
    std::string ticket;
    bool taken;
  };
  // The unfit ones hold characters a ticket may not have, or are too long at 65. The last proposal
  // depends on the order: the first call is still held at that point, so its ticket is taken.
  const std::vector<Proposal> proposals{
      {"p-1", true},  {"Aa_-9", true}, {"", false}, {"../up", false}, {std::string(65, 'a'), false},
      {"p-1", false},  // in use by the first call
  };
  std::vector<std::string> tickets;
  for (const auto& [proposed, taken] : proposals) {
    SCOPED_TRACE(proposed);
    const auto [status, body] = callLater("Hold", "[]", proposed);
    ASSERT_EQ(status, 202) << body.dump();
    tickets.push_back(body.at("pending").get<std::string>());
    EXPECT_EQ(tickets.back() == proposed, taken);
  }
  // A set drops duplicates, so equal sizes mean that the six tickets all differ.
  EXPECT_EQ(std::set(tickets.begin(), tickets.end()).size(), tickets.size());
  ASSERT_TRUE(waitForHolding(6, 10s));
  // Every held call runs on, and only the event stream keeps a connection.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The connections end shortly after their 202 has been read, so the count is polled until only
  // the stream is left.
  while (server->liveConnections() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(server->liveConnections(), 1u);
  // Asking for a later answer does not force one: a call that finishes quickly still gets its
  // result with a 200 and no ticket.
  EXPECT_EQ(callLater("GetAppVersion", "[]"), std::pair(200, json({{"result", "1.0.7"}})));
  // Asking while the call runs gives the same pending body as at the start and does not use up the
  // answer.
  EXPECT_EQ(answerOf(tickets[0]), std::pair(202, json({{"pending", tickets[0]}})));

  releaseHolds();
  // A small answer comes in its notice; it can still be taken once, by a page whose stream
  // broke before the notice reached it.
  for (const auto& ticket : tickets) {
    ASSERT_TRUE(events.waitFor(
        "event: bridge:answer\ndata: {\"answer\":{\"result\":null},\"id\":\"" + ticket + "\"}\n\n",
        5s));
    EXPECT_EQ(answerOf(ticket), std::pair(200, json({{"result", nullptr}})));
  }
  const auto [status, again] = answerOf(tickets[0]);
  // The second take finds nothing, and says so in an error body of kind "notFound", not with a 404
  // status.
  EXPECT_EQ(status, 200);
  EXPECT_EQ(again.value("kind", ""), "notFound");

  // An answer as long as the cap still rides in its notice; one past it is only told, and
  // taken on its route.
  const int atCap =
      static_cast<int>(kInlineAnswerBytes - std::string_view(R"({"result":""})").size());
  // The wrapper {"result":""} is 13 bytes and an x needs no escaping, so atCap is the cap less 13
  // and the written answer is exactly kInlineAnswerBytes long. One more letter takes it past the
  // cap.
  for (const int chars : {atCap, atCap + 1}) {
    SCOPED_TRACE(chars);
    // The 200 ms of work make the call run on, so that it gets a ticket; done at once, it would be
    // answered directly and send no notice.
    const auto [running, body] = callLater("SlowText", "[200, " + std::to_string(chars) + "]");
    ASSERT_EQ(running, 202) << body.dump();
    const std::string ticket = body.at("pending").get<std::string>();
    const json answer = {{"result", std::string(static_cast<size_t>(chars), 'x')}};
    const json notice =
        chars == atCap ? json{{"answer", answer}, {"id", ticket}} : json{{"id", ticket}};
    ASSERT_TRUE(events.waitFor("event: bridge:answer\ndata: " + notice.dump() + "\n\n", 5s));
    EXPECT_EQ(answerOf(ticket), std::pair(200, answer));
  }

  // Without its stream a page waits for the answer on the answer's route.
  const auto [sleeping, pending] = callLater("Sleep", "[400]");
  ASSERT_EQ(sleeping, 202);
  // With wait=1 the request stays open until the call is done, so the result comes back where a
  // plain request would get another 202.
  EXPECT_EQ(answerOf(pending.at("pending").get<std::string>(), "?wait=1"),
            std::pair(200, json({{"result", nullptr}})));
  server->stop();
}

// A later call done in time is answered on its connection like any call, and the connection
// serves the next request; one that runs on is answered with its ticket and its connection ends,
// so the browser's connection is free at once. Round the moment itself, each call gets exactly
// one answer, from whichever side came first.
TEST_F(BridgeServerTest, ALaterCallGetsOneAnswerAndEndsItsConnectionOnlyWhenItRunsOn) {
  const std::string head = "Host: " + host() + "\r\nX-Tarvex-Token: " + std::string(kToken) +
                           "\r\n" + std::string(kAnswerHeader) + ": " + std::string(kAnswerLater) +
                           "\r\n";
  const auto sleepCall = [&](int ms, bool close) {
    const std::string body = "[" + std::to_string(ms) + "]";
    return "POST /__bridge/call/Sleep HTTP/1.1\r\n" + head +
           "Content-Length: " + std::to_string(body.size()) + "\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n" + body;
  };
  const auto ticketIn = [](std::string_view answer) {
    const auto body = answer.find("\r\n\r\n");
    if (body == std::string_view::npos) return std::string();
    // Parsing without exceptions yields a discarded value for a broken body, which is no object
    // and so gives an empty ticket. The test then fails with the answer's text and not by a throw.
    const json parsed = json::parse(answer.substr(body + 4), nullptr, false);
    return parsed.is_object() ? parsed.value("pending", std::string()) : std::string();
  };
  const auto answerOf = [&](const std::string& ticket) {
    auto res = client().Get("/__bridge/answer/" + ticket + "?wait=1", authed());
    return res ? json::parse(res->body) : json();
  };

  {
    SCOPED_TRACE("done in time, then a second request on the same connection");
    RawConnection raw(server->port());
    ASSERT_TRUE(raw.send(sleepCall(0, false)));
    // Only this second request asks for the close. Reading up to the close therefore shows that
    // the connection outlived the first answer.
    ASSERT_TRUE(raw.send(sleepCall(0, true)));
    std::string answer;
    EXPECT_TRUE(raw.readUntilClosed(answer, 5s));
    EXPECT_EQ(statusesOf(answer), (std::vector<int>{200, 200})) << answer;
  }
  {
    SCOPED_TRACE("runs on: the ticket, then the connection ends without being asked to");
    RawConnection raw(server->port());
    ASSERT_TRUE(raw.send(sleepCall(400, false)));
    std::string answer;
    EXPECT_TRUE(raw.readUntilClosed(answer, 5s)) << "the connection stayed open";
    EXPECT_EQ(statusesOf(answer), std::vector<int>{202}) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    const std::string ticket = ticketIn(answer);
    ASSERT_FALSE(ticket.empty()) << answer;
    // The call went on after its connection had ended, and its result is still there to take.
    EXPECT_EQ(answerOf(ticket), json({{"result", nullptr}}));
  }

  // Calls that end just before, at and just after the moment, several at once.
  std::vector<std::thread> callers;
  std::mutex mu;
  std::vector<std::string> answers;
  for (int i = 0; i < 24; ++i) {
    // i / 2 runs from 0 to 11, so the sleeps run from 6 ms before the moment to 5 ms after it,
    // each length used twice.
    const int ms = static_cast<int>(kAnswerAtOnceWithin.count()) - 6 + i / 2;
    // `ms` is captured by value because it ends with each turn of the loop. The names taken by
    // reference outlive the threads, which are joined below.
    callers.emplace_back([&, ms] {
      RawConnection raw(server->port());
      std::string answer;
      // "lost" holds no status line, so the check for exactly one status fails and prints it.
      if (!raw.send(sleepCall(ms, true)) || !raw.readUntilClosed(answer, 5s)) answer = "lost";
      std::lock_guard lock(mu);
      answers.push_back(answer);
    });
  }
  for (auto& t : callers) t.join();
  for (const auto& answer : answers) {
    const auto statuses = statusesOf(answer);
    ASSERT_EQ(statuses.size(), 1u) << answer;
    // Either side may win this close to the moment, so both outcomes are accepted. What must hold
    // is that the one answer leads to the result, directly or through its ticket.
    if (statuses[0] == 202) {
      EXPECT_EQ(answerOf(ticketIn(answer)), json({{"result", nullptr}})) << answer;
    } else {
      EXPECT_EQ(statuses[0], 200);
      EXPECT_NE(answer.find(R"({"result":null})"), std::string::npos) << answer;
    }
  }
}

// The calls that run on without their connections are the server's to wait for when it stops.
TEST_F(BridgeServerTest, StopWaitsForTheCallsThatRunOnWithoutTheirConnections) {
  struct Release {
    std::function<void()> release;
    ~Release() { release(); }
  } release{[this] { releaseHolds(); }};
  httplib::Headers later = authed();
  later.emplace(std::string(kAnswerHeader), std::string(kAnswerLater));
  for (int i = 0; i < 3; ++i) {
    auto res = client().Post("/__bridge/call/Hold", later, "[]", "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 202) << res->body;
  }
  ASSERT_TRUE(waitForHolding(3, 10s));
  // stop() blocks while calls run, so it needs a thread of its own. A future from std::async waits
  // in its destructor, and this one is destroyed before the `release` guard, so nothing may return
  // early between here and releaseHolds(); that is why the check below is an EXPECT.
  auto stopped = std::async(std::launch::async, [this] { return server->stop(); });
  EXPECT_EQ(stopped.wait_for(300ms), std::future_status::timeout)
      << "the server stopped under running calls";
  releaseHolds();
  EXPECT_TRUE(stopped.get());
  // Looks at the count right after stop() has returned: the calls had finished and were not merely
  // left behind.
  EXPECT_TRUE(waitForHolding(0, 0ms));
}

TEST_F(BridgeServerTest, HostileRequestsAreRefusedAndTheServerStaysResponsive) {
  const std::string hostLine = "Host: " + host() + "\r\n";
  const std::string token = "X-Tarvex-Token: " + std::string(kToken) + "\r\n";
  // A request that would mark the document dirty if it ever ran.
  const std::string dirtying = "POST /__bridge/call/SetDocumentDirty HTTP/1.1\r\n" + hostLine +
                               token + "Content-Length: 6\r\n\r\n[true]";
  // A well-formed call that closes its connection after the answer.
  const auto rawCall = [&](std::string_view op, std::string_view body) {
    // Asking for the close lets the test read until the connection ends, whichever answer comes.
    return "POST /__bridge/call/" + std::string(op) + " HTTP/1.1\r\n" + hostLine + token +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
  };
  struct Case {
    std::string_view name;
    std::string request;
    std::vector<int> statuses;  // the answers, in order, before the server closes
    std::string_view body;      // a part of the last answer's body
  };
  // The announced sizes sit at number limits: 4294967296 is 2^32, which is 0 in 32 bits, and
  // 2147483648 is one more than a signed 32-bit integer holds. Oversize is told even without a
  // token, while a small request without one gets 403. Bad arguments in a well-formed call keep
  // status 200 and put the error in the body.
  const std::vector<Case> cases = {
      {"no token, 4 GiB announced",
       "POST /__bridge/call/GetAppVersion HTTP/1.1\r\n" + hostLine +
           "Content-Length: 4294967296\r\n\r\n" + std::string(1 << 16, 'x'),
       {413},
       "too large"},
      {"token, 2 GiB announced",
       "POST /__bridge/call/GetAppVersion HTTP/1.1\r\n" + hostLine + token +
           "Content-Length: 2147483648\r\n\r\n[]",
       {413},
       "too large"},
      // The refused request's body is itself a request: it must never be read as one.
      {"no token, a request as body",
       "POST /__bridge/call/GetAppVersion HTTP/1.1\r\n" + hostLine +
           "Content-Length: " + std::to_string(dirtying.size()) + "\r\n\r\n" + dirtying,
       {403},
       "token"},
      {"refusal then a pipelined request",
       "GET /__bridge/methods HTTP/1.1\r\n" + hostLine + "\r\n" + dirtying,
       {403},
       "token"},
      {"duplicate Host",
       "GET /__bridge/methods HTTP/1.1\r\n" + hostLine + token + "Host: evil.example\r\n\r\n",
       {400},
       "Host"},
      {"chunked body",
       "POST /__bridge/call/SetDocumentDirty HTTP/1.1\r\n" + hostLine + token +
           "Transfer-Encoding: chunked\r\n\r\n6\r\n[true]\r\n0\r\n\r\n",
       {411},
       "Content-Length"},
      {"compressed body",
       "POST /__bridge/call/SetDocumentDirty HTTP/1.1\r\n" + hostLine + token +
           "Content-Encoding: gzip\r\nContent-Length: 6\r\n\r\n[true]",
       {415},
       "coding"},
      {"request line without end", "GET /" + std::string(20000, 'a'), {414}, "too large"},
      {"NUL in a path", rawCall("Echo", R"(["/home/u/secret.txt\u0000.pdf"])"), {200}, "path"},
      {"integer out of range", rawCall("Sleep", "[4294967297]"), {200}, "ms"},
      // The near miss: well-formed pipelined requests are all answered.
      {"two pipelined calls",
       "GET /__bridge/methods HTTP/1.1\r\n" + hostLine + token + "\r\n" +
           "GET /__bridge/methods HTTP/1.1\r\n" + hostLine + token + "Connection: close\r\n\r\n",
       {200, 200},
       "GetAppVersion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetDocumentDirty(*app, false);
    RawConnection raw(server->port());
    ASSERT_TRUE(raw.connected());
    raw.send(c.request);  // the server may close before it has all of it
    std::string answer;
    EXPECT_TRUE(raw.readUntilClosed(answer, 5s)) << "the server kept the connection open";
    // The full list is compared, so an extra answer, such as one to a request hidden in a refused
    // body, fails as much as a missing one.
    EXPECT_EQ(statusesOf(answer), c.statuses) << answer.substr(0, 300);
    // Searches the whole text, headers included, for the expected part.
    EXPECT_NE(answer.rfind(c.body), std::string::npos) << answer.substr(0, 300);
    EXPECT_FALSE(dirty()) << "a refused request's bytes ran as a request";
    expectPromptAnswer();
  }
}

TEST_F(BridgeServerTest, EndlessRequestLinesDoNotGrowMemory) {
  constexpr int kConnections = 4;
  constexpr size_t kOffered = size_t{64} << 20;  // per connection, unless the server stops it
  // 64 KiB a time, so reaching the 64 MiB offered by one connection takes 1,024 sends.
  const std::string chunk(size_t{64} << 10, 'a');
  resetPeakResident();
  // Read after the reset, so it is the level now and not an earlier test's peak. Server and
  // clients share this process and the figure covers both; the threads also share the one `chunk`,
  // which keeps the clients' part small.
  const int64_t before = peakResidentKiB();
  std::vector<std::thread> floods;
  std::atomic<int> cutShort = 0;
  std::atomic<int> told414 = 0;
  for (int i = 0; i < kConnections; ++i) {
    floods.emplace_back([&] {
      RawConnection raw(server->port());
      size_t sent = 0;
      bool sending = raw.send("GET /");
      // Stops as soon as the server says anything or closes, without waiting for it between sends.
      while (sending && sent < kOffered && !raw.readable(0)) {
        sending = raw.send(chunk);
        sent += chunk.size();
      }
      if (sent < kOffered) ++cutShort;
      std::string answer;
      raw.readUntilClosed(answer, 5s);
      // The 414 has to arrive whole and alone, although the client was still sending when it was
      // written.
      if (statusesOf(answer) == std::vector<int>{414}) ++told414;
    });
  }
  for (auto& t : floods) t.join();
  EXPECT_EQ(cutShort, kConnections) << "the server read a request line without end";
  EXPECT_EQ(told414, kConnections);
  // Unbounded line reads kept every byte: 256 MiB here.
  EXPECT_LT(peakResidentKiB() - before, 32 * 1024);
  expectPromptAnswer();
}

// A server whose connection cap only just exceeds the event streams' own cap.
class SmallBridgeServerTest : public BridgeServerTest {
 protected:
  void SetUp() override {
    // Set before startServer(), which reads it. The base SetUp() is replaced and not called, as it
    // would start a server with the default cap. The four spare connections are what calls have
    // left when the streams are at their cap.
    maxConnections = EventHub::kDefaultMaxSubscribers + 4;
    startServer(true);
  }
};

TEST_F(SmallBridgeServerTest, EventStreamsCannotTakeTheThreadsCallsNeed) {
  // Three times as many streams as the whole connection cap.
  std::vector<std::unique_ptr<StreamReader>> readers;
  // Opened one at a time, each waited for, so even those beyond the cap are accepted and their
  // order is known: the last reader is the newest stream.
  for (size_t i = 0; i < 3 * maxConnections; ++i) {
    readers.push_back(std::make_unique<StreamReader>(server->port(), std::string(kToken)));
    ASSERT_TRUE(readers.back()->waitFor("retry:", 5s)) << i;
  }
  EXPECT_EQ(hub.subscriberCount(), EventHub::kDefaultMaxSubscribers);
  expectPromptAnswer();
  // The newest streams are the live ones.
  app->emit("save:progress", json{{"percent", 7}});
  EXPECT_TRUE(readers.back()->waitFor("\"percent\":7", 5s));
  server->stop();
  readers.clear();
}

TEST_F(BridgeServerTest, RuntimeQuitGoesThroughTheCloseHandshake) {
  StreamReader page(server->port(), std::string(kToken));
  ASSERT_TRUE(page.waitFor("retry:", 5s));
  auto quit = [&] {
    auto res = client().Post("/__bridge/runtime/Quit", authed(), "[]", "application/json");
    return res ? json::parse(res->body) : json();
  };
  // Both quits answer the same null result, so the event and closeAllowed are what tell a request
  // to close from permission to do it.
  EXPECT_EQ(quit(), json({{"result", nullptr}}));
  EXPECT_TRUE(page.waitFor("event: app:close-request\ndata: null\n\n", 5s));
  EXPECT_FALSE(closeAllowed);

  // Stands for the page's consent. Without it the second Quit would only ask again.
  EXPECT_EQ(call("ConfirmClose", "[]"), json({{"result", nullptr}}));
  EXPECT_EQ(quit(), json({{"result", nullptr}}));
  EXPECT_TRUE(closeAllowed);

  // An unknown name still gets a JSON answer with an error in it, even though the body is empty.
  auto unknown = client().Post("/__bridge/runtime/Fly", authed(), "", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(json::parse(unknown->body).contains("error"));
  server->stop();
}

TEST_F(BridgeServerTest, RuntimeOperationsRefuseWhatTheyMustNotRun) {
  struct Case {
    std::string_view name;
    std::string_view op;
    std::string body;
    std::string_view expectError;
  };
  // The Korean text means "http or https". The script address needs the R"x( delimiter because its
  // own )" would end a plain raw string. The \n in the line-break case is a JSON escape, so it
  // turns into a real line break only when the server parses the body.
  const std::vector<Case> cases = {
      {"a local file", "BrowserOpenURL", R"(["file:///etc/passwd"])", "http 또는 https"},
      {"a script address", "BrowserOpenURL", R"x(["javascript:alert(1)"])x", "http 또는 https"},
      {"a scheme alone", "BrowserOpenURL", R"(["https://"])", "http 또는 https"},
      {"a line break inside", "BrowserOpenURL", R"(["https://a.example/\nx"])", "http 또는 https"},
      {"not a text", "BrowserOpenURL", "[1]", "url"},
      {"a size that is no number", "WindowSetMinSize", R"(["wide", 300])", "width"},
      {"a missing size", "WindowSetMinSize", "[800]", "개수"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client().Post("/__bridge/runtime/" + std::string(c.op), authed(), c.body,
                             "application/json");
    ASSERT_TRUE(res);
    const json answer = json::parse(res->body);
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_NE(answer["error"].get<std::string>().find(c.expectError), std::string::npos)
        << answer["error"];
  }
}

TEST_F(BridgeServerTest, ScriptedDialogAnswersAreTakenInOrderThenCancelled) {
  // The hook takes an array with one element: a path, or a list of paths for a dialog that picks
  // several files.
  auto queue = [&](std::string body) {
    auto res = client().Post("/__bridge/test/dialog", authed(), body, "application/json");
    return res ? json::parse(res->body) : json();
  };
  EXPECT_EQ(queue(R"(["/tmp/a.pdf"])"), json({{"result", nullptr}}));
  EXPECT_EQ(queue(R"([["/tmp/b.pdf","/tmp/c.pdf"]])"), json({{"result", nullptr}}));
  // A number is no dialog answer. It is refused and leaves nothing in the queue, or the last
  // dialog below would not come back empty.
  EXPECT_TRUE(queue("[42]").contains("error"));

  EXPECT_EQ(headless->openFileDialog({}), "/tmp/a.pdf");
  EXPECT_EQ(headless->openMultipleFilesDialog({}),
            (std::vector<std::string>{"/tmp/b.pdf", "/tmp/c.pdf"}));
  EXPECT_EQ(headless->saveFileDialog({}), "");  // nothing queued: cancelled
}

TEST(BridgeServerTestHooks, AreAbsentUnlessEnabled) {
  auto app = NewApp();
  OperationTable table;
  AssetStore store{kFiles};
  EventHub hub;
  BridgeServer server({*app, table, store, hub}, std::string(kToken), {.testHooks = false});
  HeadlessShellContext headless(*app, hub, {});
  // The hooks are installed just as in the fixture, so the 404 comes from the option alone. The
  // request carries a valid token, which rules out a refusal.
  installServeTestHooks(server, hub, headless);
  ASSERT_TRUE(server.bind(0));
  server.start();
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Post("/__bridge/test/emit", {{"X-Tarvex-Token", std::string(kToken)}},
                         R"(["x", 1])", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  server.stop();
}

TEST(BridgeServerTestHooks, ThePageLearnsWhetherTheyAreOn) {
  for (const bool on : {false, true}) {
    auto app = NewApp();
    OperationTable table;
    AssetStore store{kFiles};
    EventHub hub;
    BridgeServer server({*app, table, store, hub}, std::string(kToken), {.pageTestHooks = on});
    ASSERT_TRUE(server.bind(0));
    server.start();
    httplib::Client client("127.0.0.1", server.port());
    auto res = client.Get("/__bridge/test-hooks", {{"X-Tarvex-Token", std::string(kToken)}});
    ASSERT_TRUE(res);
    // The route exists either way and tells the state in its body; pageTestHooks is an option
    // separate from testHooks.
    EXPECT_EQ(res->status, 200) << on;
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(json::parse(res->body), (json{{"result", on}})) << on;
    // Like every route it needs the launch's token.
    auto refused = client.Get("/__bridge/test-hooks");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << on;
    server.stop();
  }
}

}  // namespace
}  // namespace tarvex::shell
