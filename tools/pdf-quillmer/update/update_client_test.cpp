// The update client against a fake update server on the loopback interface.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "base/temp_dir.hpp"
#include "update/update_check.hpp"
#include "update/update_download.hpp"

namespace tarvex::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The client code never unpacks the archive, so only its length of 44 bytes and its digest matter
// to the tests. The space after the last escape also ends it, since a hex escape takes in as many
// hex digits as follow.
constexpr std::string_view kArchiveBytes = "PK\x03\x04 a small stand-in for the update archive";

// Computes the expected digest in one call, independently of the streaming fileSHA256Hex under
// test. Each byte gives its high half first, so 0xAF becomes "af" and the 32 digest bytes become
// 64 lower-case characters.
std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// The inner cast matters because toupper is undefined for negative values, which a plain char may
// hold. Digits come back unchanged, so only the letters of a hex digest differ.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Routes of the web service ("/svc/...") and of the direct server ("/api/..."), answered by
// handlers each test sets; every request's path is recorded.
class FakeUpdateServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Both methods are caught by one pattern and routed in dispatch, so a test can add or replace
  // routes while the server is already running.
  FakeUpdateServer() {
    server_.Get(
        ".*", [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); });
    server_.Post(
        ".*", [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); });
    // Binding happens before the thread starts, so port_ is fixed by the time base() is called.
    // The constructor then waits for the listening loop, so no test can send a request, or destroy
    // the server, before it runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeUpdateServer() {
    // The order counts: listen_after_bind returns only once the server is stopped, so joining
    // first would wait forever. Joining here, in the destructor body, also keeps every member
    // alive until the thread has ended.
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Handlers are appended, never replaced. Registering a path a second time overrides the first,
  // because dispatch uses the last match.
  void on(std::string path, Handler handler) {
    std::lock_guard lock(mu_);
    handlers_.emplace_back(std::move(path), std::move(handler));
  }
  // Hands out a copy made under the lock, since the server's threads may append to the list while
  // a test looks at it.
  std::vector<std::string> paths() const {
    std::lock_guard lock(mu_);
    return paths_;
  }
  std::string lastBody() const {
    std::lock_guard lock(mu_);
    return lastBody_;
  }
  std::string lastContentType() const {
    std::lock_guard lock(mu_);
    return lastContentType_;
  }

 private:
  // The handler is copied out under the lock and called after it is released. A handler that
  // sleeps therefore blocks neither other requests nor a test that reads the recorded paths.
  void dispatch(const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
      std::lock_guard lock(mu_);
      // Recorded before the lookup, so requests that end in a 404 are counted too. The method is
      // part of the entry, as in "GET /final".
      paths_.push_back(req.method + " " + req.path);
      if (req.method == "POST") {
        lastBody_ = req.body;
        lastContentType_ = req.get_header_value("Content-Type");
      }
      // There is no break on purpose: the scan runs to the end so that the newest registration of
      // a path wins. The tests that announce several versions in turn rely on this.
      for (const auto& [path, h] : handlers_) {
        if (path == req.path) handler = h;
      }
    }
    if (handler) {
      handler(req, res);
    } else {
      res.status = 404;
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards handlers_, paths_, lastBody_ and lastContentType_, which the test thread and the
  // server's threads share. It is mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Handler>> handlers_;
  std::vector<std::string> paths_;
  std::string lastBody_, lastContentType_;
};

// The "/svc" part comes from serviceBase in SetUp and "tarvex_pdf" from productId; changing either
// there means changing this path too.
constexpr std::string_view kLatestPath = "/svc/api/product/tarvex_pdf/latest-version";
// The server sees paths decoded; the escaped name must decode to the display name.
constexpr std::string_view kCheckPath = "/api/타르벡스 PDF/check-update";
// The decoded form is for registering routes and the escaped form below is for comparing with a
// URL the client built. They must name the same path: "%20" stands for the space, and each Korean
// syllable takes three escaped bytes.
constexpr std::string_view kDirectDownloadPrefix = "/api/타르벡스 PDF/download/version/";
constexpr std::string_view kEscapedDownloadPrefix =
    "/api/%ED%83%80%EB%A5%B4%EB%B2%A1%EC%8A%A4%20PDF/download/version/";

// The body is moved into the handler and only read there, so one handler can answer any number of
// requests with the same JSON.
FakeUpdateServer::Handler jsonAnswer(json body, int status = 200) {
  return [body = std::move(body), status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  };
}

FakeUpdateServer::Handler bytesAnswer(std::string bytes) {
  return [bytes = std::move(bytes)](const httplib::Request&, httplib::Response& res) {
    res.set_content(bytes, "application/zip");
  };
}

// Gives each test its own server, home folder and TMPDIR, with settings that point both the web
// service and the direct server at the fake one. Tests change settings_ or env_ before they call
// the client.
class UpdateClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs apart. The folder is cleared first, in
    // case an earlier run with the same id left something behind.
    home_ = fs::temp_directory_path() /
            ("update-client-test-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "tmp");
    fs::create_directories(home_ / "program");
    // The null check is needed because a std::string cannot be built from a null pointer. An unset
    // and an empty TMPDIR are both kept as "", and TearDown unsets the variable in either case.
    previousTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", (home_ / "tmp").c_str(), 1);

    // The server member is constructed before SetUp runs, so base() already holds the real port.
    // The loopback address must be in allowedHosts, or the client would refuse its own test
    // server.
    settings_ = {.currentVersion = "1.0.7",
                 .displayName = "타르벡스 PDF",
                 .productId = "tarvex_pdf",
                 .serviceBase = server_.base() + "/svc",
                 .directServer = server_.base(),
                 .allowedHosts = {"127.0.0.1", "localhost"}};
    // The pid is arbitrary: the tests only look for its text, "4242", among the updater's
    // arguments.
    program_ = {.programPath = home_ / "program" / "tarvexpdf", .pid = 4242};
    std::ofstream(program_.programPath) << "the program";
  }
  void TearDown() override {
    if (previousTmp_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", previousTmp_.c_str(), 1);
    }
    fs::remove_all(home_);
  }

  // An updater beside the program, found under its first known name.
  fs::path placeUpdater(std::string_view script = "#!/bin/sh\n") {
    const fs::path updater = home_ / "program" / "tarvex_updater";
    // The temporary stream is closed at the end of the statement, so the script is complete and no
    // longer open for writing when it gets its execute permission and is started.
    std::ofstream(updater) << script;
    fs::permissions(updater, fs::perms::owner_all);
    return updater;
  }

  // Lists what is in the client's private temp folder. After a failed update an empty list shows
  // that the archive is gone and that no log file was left either.
  std::vector<fs::path> privateFiles() const {
    std::vector<fs::path> files;
    const auto root = privateTempRoot();
    for (const auto& entry : fs::directory_iterator(*root)) files.push_back(entry.path());
    return files;
  }

  // Wraps the data in the envelope of a successful web service answer. Calling it again in the
  // same test replaces the earlier announcement.
  void announce(json data) {
    server_.on(std::string(kLatestPath),
               jsonAnswer({{"success", true}, {"data", std::move(data)}}));
  }

  // Runs the whole update with a launcher that starts nothing: it records the launch, if a list
  // was given, and reports success with a made-up pid. Everything before the launch is the real
  // code.
  Status runUpdate(std::vector<UpdaterLaunch>* launches = nullptr, const CheckLimits& limits = {}) {
    UpdaterLauncher launcher = [launches](const UpdaterLaunch& launch) -> Result<pid_t> {
      if (launches != nullptr) launches->push_back(launch);
      return 1;
    };
    return downloadAndStartUpdate(settings_, env_, program_, launcher, limits);
  }

  FakeUpdateServer server_;
  fs::path home_;
  std::string previousTmp_;
  UpdateSettings settings_;
  UpdateEnvironment env_;
  ProgramIdentity program_;
};

TEST_F(UpdateClient, TheWebServiceAnswerIsReadWithItsDefaultsAndLenientFields) {
  // The version is trimmed but keeps its "v", and it must compare by number: as plain text
  // "1.0.10" would sort before "1.0.7" and no update would be offered.
  announce({{"version", " v1.0.10 "},
            {"releaseNotes", "고친 점"},
            {"fileName", "tarvex-1.0.10.zip"},
            {"fileSize", "12345"},
            {"checksum", "  "},
            {"sha256", " ABCDEF "},
            {"downloadUrl", "files/tarvex.zip"},
            {"unknown", 1}});
  const auto r = CheckForUpdate(settings_, env_);
  EXPECT_TRUE(r.success);
  EXPECT_TRUE(r.needsUpdate);
  EXPECT_EQ(r.currentVersion, "1.0.7");
  EXPECT_EQ(r.latestVersion, "v1.0.10");
  EXPECT_EQ(r.checksum, "ABCDEF");  // the first non-blank of the checksum fields
  EXPECT_EQ(r.fileSize, 12345);     // a number in quotes
  EXPECT_EQ(r.serverUrl, settings_.serviceBase);
  EXPECT_EQ(r.downloadUrl, settings_.serviceBase + "/files/tarvex.zip");
  EXPECT_EQ(r.message, "");
  // A usable answer from the web service ends the check, so the direct server must not appear in
  // the list.
  EXPECT_EQ(server_.paths(), std::vector<std::string>{"GET " + std::string(kLatestPath)});

  // An empty link falls back to the product's download route. A link with a leading slash is still
  // placed under serviceBase, "/svc" included, not at the root of the host. A full URL is only
  // trimmed.
  const std::pair<std::string_view, std::string> links[] = {
      {"", settings_.serviceBase + "/api/product/tarvex_pdf/download"},
      {"/d/x.zip", settings_.serviceBase + "/d/x.zip"},
      {" https://cdn.example/x.zip ", "https://cdn.example/x.zip"},
  };
  for (const auto& [in, out] : links) EXPECT_EQ(resolveHomepageDownloadURL(settings_, in), out);

  // A suffix does not make a version newer: "1.0.7-beta" against 1.0.7 needs no update. The
  // fraction 1.5 is no usable size and is read as 0, which the download treats as not announced.
  announce({{"version", "1.0.7-beta"}, {"fileSize", 1.5}});
  const auto same = CheckForUpdate(settings_, env_);
  EXPECT_TRUE(same.success);
  EXPECT_FALSE(same.needsUpdate);
  EXPECT_EQ(same.fileSize, 0);
  EXPECT_EQ(same.message, "최신 버전을 이용중입니다.");
}

TEST_F(UpdateClient, AWebServiceFailureAsksTheDirectServerWhichDecides) {
  // The web service is reachable here but reports failure in its body, and that alone is enough to
  // move on to the direct server. The empty latestVersion below makes the client take the version
  // from updateInfo.
  server_.on(std::string(kLatestPath), jsonAnswer({{"success", false}, {"message", "점검 중"}}));
  server_.on(std::string(kCheckPath), jsonAnswer({{"success", true},
                                                  {"needsUpdate", true},
                                                  {"latestVersion", ""},
                                                  {"updateInfo",
                                                   {{"version", "1.0.8/../x"},
                                                    {"fileName", "u.zip"},
                                                    {"checksum", "aa"},
                                                    {"fileSize", 99},
                                                    {"releaseNotes", "노트"}}}}));
  const auto r = CheckForUpdate(settings_, env_);
  EXPECT_TRUE(r.success);
  EXPECT_TRUE(r.needsUpdate);
  // The result keeps the version as the server sent it; only the URL gets the cleaned form, where
  // "1.0.8/../x" has become "1.0.8x".
  EXPECT_EQ(r.latestVersion, "1.0.8/../x");
  EXPECT_EQ(r.fileSize, 99);
  EXPECT_EQ(r.serverUrl, server_.base());
  EXPECT_EQ(r.downloadUrl, server_.base() + std::string(kEscapedDownloadPrefix) + "1.0.8x");
  EXPECT_EQ(server_.paths(), (std::vector<std::string>{"GET " + std::string(kLatestPath),
                                                       "POST " + std::string(kCheckPath)}));
  EXPECT_EQ(json::parse(server_.lastBody()), json({{"currentVersion", "1.0.7"}}));
  EXPECT_EQ(server_.lastContentType(), "application/json");

  // An environment server is asked alone.
  env_.directServer = server_.base();
  (void)CheckForUpdate(settings_, env_);
  EXPECT_EQ(server_.paths().back(), "POST " + std::string(kCheckPath));
  // Two requests from the first check plus one from the second, which skipped the web service.
  EXPECT_EQ(server_.paths().size(), 3u);
}

TEST_F(UpdateClient, CheckFailuresAreResultsWithTheirExactMessages) {
  env_.directServer = server_.base();
  // The prefix lets one server play several: the client appends the check path to whatever base it
  // is given, so the base "/slow" reaches this handler.
  server_.on("/slow" + std::string(kCheckPath),
             [](const httplib::Request&, httplib::Response& res) {
               // Three times the 500 ms limit set below, so the timeout is hit even on a busy
               // machine.
               std::this_thread::sleep_for(std::chrono::milliseconds(1500));
               res.set_content("{}", "application/json");
             });
  server_.on("/huge" + std::string(kCheckPath),
             [](const httplib::Request&, httplib::Response& res) {
               // Well-formed JSON, but only past the limit: the capped read cannot parse it.
               res.set_content("{\"success\":true,\"pad\":\"" + std::string(2'000, 'x') + "\"}",
                               "application/json");
             });
  server_.on(std::string(kCheckPath), [](const httplib::Request&, httplib::Response& res) {
    res.status = 502;
    res.set_content("<html>bad gateway</html>", "text/html");
  });
  // The limit of 1,000 bytes cuts the padded answer of over 2,000 bytes in the middle of its
  // string, while the short error page still fits and fails for its content alone.
  const CheckLimits limits{.timeout = std::chrono::milliseconds(500), .bodyLimit = 1'000};

  const auto html = checkUpdateViaDirect(settings_, server_.base(), limits);
  EXPECT_FALSE(html.success);
  EXPECT_EQ(html.message, "응답 형식 오류 (HTTP 502, text/html)");

  const auto huge = checkUpdateViaDirect(settings_, server_.base() + "/huge", limits);
  EXPECT_EQ(huge.message, "응답 형식 오류 (HTTP 200, application/json)");

  const auto slow = checkUpdateViaDirect(settings_, server_.base() + "/slow", limits);
  // The reasons in brackets are ours, in Korean, never libcurl's English text.
  EXPECT_EQ(slow.message,
            "업데이트 서버에 연결할 수 없습니다.\n" + server_.base() + "/slow\n(시간 초과)");

  // Nothing is expected to listen on port 1, so the connection is refused at once and gives a
  // different reason from the timeout above.
  const std::string closed = "http://127.0.0.1:1";
  const auto refused = checkUpdateViaDirect(settings_, closed, limits);
  EXPECT_EQ(refused.message,
            "업데이트 서버에 연결할 수 없습니다.\n" + closed + "\n(서버에 연결할 수 없습니다)");

  // The host is not in allowedHosts, so the check must end with the validation message and not
  // with a connection error.
  settings_.serviceBase = "https://evil.example";
  const auto offList = checkUpdateViaHomepage(settings_, limits);
  EXPECT_EQ(offList.message, "업데이트 URL 검증 실패: 허용되지 않는 업데이트 서버: evil.example");
}

TEST_F(UpdateClient, EveryRedirectHopIsChecked) {
  // The first address is allowed and only the redirect leads to a private one, so checking just
  // the configured URL would not catch it.
  server_.on(std::string(kLatestPath), [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://192.168.7.7/latest");
  });
  const auto r = checkUpdateViaHomepage(settings_);
  EXPECT_FALSE(r.success);
  EXPECT_NE(r.message.find("업데이트 URL 검증 실패: 차단된 사설 IP: 192.168.7.7"),
            std::string::npos)
      << r.message;

  // A hop to an allowed address is followed; the download keeps only the final body.
  server_.on("/moved",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final"); });
  server_.on("/final", bytesAnswer(std::string(kArchiveBytes)));
  const fs::path target = home_ / "tmp" / "download.zip";
  // The file must exist beforehand, because the download opens it without creating it. The old
  // text has 67 bytes and the archive 44, so without truncation 23 old bytes would remain at the
  // end.
  std::ofstream(target) << "old content, longer than the archive is, to be truncated away .....";
  ASSERT_TRUE(downloadUpdateFile(server_.base() + "/moved", target, settings_.allowedHosts));
  std::stringstream got;
  got << std::ifstream(target).rdbuf();
  EXPECT_EQ(got.str(), kArchiveBytes);

  server_.on("/away", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("https://evil.example/x.zip");
  });
  // The refusal must come back with the validation text intact, so that the user sees why the
  // download stopped and not a general network error.
  const auto away = downloadUpdateFile(server_.base() + "/away", target, settings_.allowedHosts);
  ASSERT_FALSE(away.has_value());
  EXPECT_EQ(away.error().kind, ErrorKind::failed);
  EXPECT_EQ(away.error().message,
            "업데이트 URL 검증 실패: 허용되지 않는 업데이트 서버: evil.example");
  const auto missing =
      downloadUpdateFile(server_.base() + "/nothing", target, settings_.allowedHosts);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::failed);
  // The body of an error answer is not taken for the archive; the status becomes the message.
  EXPECT_EQ(missing.error().message, "HTTP 404");
}

TEST_F(UpdateClient, AVerifiedArchiveStartsTheUpdaterWithItsArgumentsInOrder) {
  const fs::path updater = placeUpdater();
  // The announced size equals the real one, which must pass: the download stops only when the
  // count goes above it. The link resolves under "/svc", where the route below is registered.
  announce({{"version", "1.0.8"},
            {"checksum", upper(sha256Hex(kArchiveBytes))},  // upper case matches
            {"fileSize", kArchiveBytes.size()},
            {"downloadUrl", "/dl/1.0.8.zip"}});
  server_.on("/svc/dl/1.0.8.zip", bytesAnswer(std::string(kArchiveBytes)));

  std::vector<UpdaterLaunch> launches;
  ASSERT_TRUE(runUpdate(&launches).has_value());
  ASSERT_EQ(launches.size(), 1u);
  const UpdaterLaunch& launch = launches[0];
  EXPECT_EQ(launch.updater, updater);
  EXPECT_EQ(launch.workDir, home_ / "program");
  const auto& a = launch.args;
  // Seven flags, each followed by its value, so even positions hold flags and odd ones values.
  ASSERT_EQ(a.size(), 14u);
  const std::vector<std::string> flags = {a[0], a[2], a[4], a[6], a[8], a[10], a[12]};
  EXPECT_EQ(flags, (std::vector<std::string>{"--app", "--zip", "--dir", "--wait-pid", "--launch",
                                             "--checksum", "--log"}));
  EXPECT_EQ(a[1], "타르벡스 PDF");
  EXPECT_EQ(a[5], (home_ / "program").string());
  EXPECT_EQ(a[7], "4242");
  EXPECT_EQ(a[9], program_.programPath.string());
  EXPECT_EQ(a[11], upper(sha256Hex(kArchiveBytes)));  // the announced value is passed on

  // Archive and log: fresh private files the updater now owns.
  const fs::path root = *privateTempRoot();
  // Positions 3 and 13 are the archive and the log. That both still exist after the call shows
  // that ownership was released and not cleaned up on return.
  for (const fs::path& file : {fs::path(a[3]), fs::path(a[13])}) {
    EXPECT_EQ(file.parent_path(), root) << file;
    struct stat st {};
    // lstat describes a link itself instead of its target. The mask drops the file type and keeps
    // the permission and special bits, so exactly owner read and write must remain.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
  }
  EXPECT_TRUE(fs::path(a[3]).filename().string().starts_with("tarvex-pdf-update-1.0.8-"));
  std::stringstream archive;
  archive << std::ifstream(a[3]).rdbuf();
  EXPECT_EQ(archive.str(), kArchiveBytes);
}

TEST_F(UpdateClient, AnArchiveThatCannotBeVerifiedIsRemoved) {
  placeUpdater();
  // None of the cases announces a link, so each download goes to this default route and receives
  // the same 44 bytes.
  server_.on("/svc/api/product/tarvex_pdf/download", bytesAnswer(std::string(kArchiveBytes)));
  struct Case {
    std::string name;
    json data;
    std::string error;
    ErrorKind kind;
  };
  // Each case breaks one thing. In the last one the checksum is right but 44 bytes arrive where 10
  // were announced, so it must fail during the download, before any digest is compared.
  const Case cases[] = {
      {"mismatch",
       {{"version", "1.0.8"}, {"checksum", sha256Hex("other bytes")}},
       "파일 검증 실패 (checksum mismatch)",
       ErrorKind::damaged},
      {"absent",
       {{"version", "1.0.8"}},
       "파일 검증 실패 (서버가 checksum을 알려 주지 않았습니다)",
       ErrorKind::damaged},
      {"longer than announced",
       {{"version", "1.0.8"}, {"checksum", sha256Hex(kArchiveBytes)}, {"fileSize", 10}},
       "다운로드 실패: 응답이 알려진 파일 크기(10바이트)보다 큽니다",
       ErrorKind::tooLarge},
  };
  for (const auto& c : cases) {
    announce(c.data);
    std::vector<UpdaterLaunch> launches;
    const auto st = runUpdate(&launches);
    ASSERT_FALSE(st.has_value()) << c.name;
    EXPECT_EQ(st.error().kind, c.kind) << c.name;
    EXPECT_EQ(st.error().message, c.error) << c.name;
    EXPECT_TRUE(launches.empty()) << c.name;
    EXPECT_TRUE(privateFiles().empty()) << c.name;
  }
}

// A hostile server that announces no size (or one past the cap) and sends without end: the
// download stops at the cap, long before the body ends, and nothing is left behind.
TEST_F(UpdateClient, ADownloadWithoutAnAnnouncedSizeStopsAtTheCap) {
  placeUpdater();
  // 1 << 20 is the 1048576 that appears in the expected message; change them together.
  constexpr int64_t kCap = 1 << 20;
  constexpr size_t kEndless = size_t{256} << 20;
  // Written by the server's thread and read by the test's, hence atomic.
  std::atomic<size_t> sent = 0;
  server_.on("/svc/api/product/tarvex_pdf/download", [&sent](const httplib::Request&,
                                                             httplib::Response& res) {
    // The body is produced piece by piece on demand, so its 256 MiB never exist in memory and the
    // count shows how far the client really let it go.
    res.set_content_provider(kEndless, "application/zip",
                             [&sent](size_t offset, size_t length, httplib::DataSink& sink) {
                               const std::string chunk(std::min<size_t>(length, 64 << 10), 'Z');
                               // A failed write means that the client has closed the connection;
                               // returning false ends the body there.
                               if (!sink.write(chunk.data(), chunk.size())) return false;
                               sent = offset + chunk.size();
                               return true;
                             });
  });
  const CheckLimits limits{.archiveLimit = kCap};
  // The null case leaves fileSize out, and the other announces 2^40 bytes, far above the cap.
  // Neither gives a usable bound, so both must end with the message about the cap, not the one
  // about the announced size.
  for (const json& size : {json(), json(int64_t{1} << 40)}) {
    json data = {{"version", "1.0.8"}, {"checksum", sha256Hex("whatever")}};
    if (!size.is_null()) data["fileSize"] = size;
    announce(data);
    sent = 0;
    std::vector<UpdaterLaunch> launches;
    const auto st = runUpdate(&launches, limits);
    ASSERT_FALSE(st.has_value()) << size;
    EXPECT_EQ(st.error().kind, ErrorKind::tooLarge);
    EXPECT_EQ(st.error().message,
              "다운로드 실패: 응답이 업데이트 파일 최대 크기(1048576바이트)보다 큽니다")
        << size;
    EXPECT_TRUE(launches.empty());
    EXPECT_TRUE(privateFiles().empty());
    // The socket buffers hold a few MiB at most; the rest of the body was never asked for.
    EXPECT_LT(sent.load(), kEndless / 8) << size;
  }
}

TEST_F(UpdateClient, AVersionWithPathPartsBecomesAPlainArchiveNameInThePrivateFolder) {
  placeUpdater();
  env_.directServer = server_.base();
  // No link is given, so the client builds one from the version. The cleaned "1.0.9" has to appear
  // both in that URL, matched by the route below, and in the name of the local archive.
  server_.on(std::string(kCheckPath),
             jsonAnswer({{"success", true},
                         {"needsUpdate", true},
                         {"latestVersion", "../../1.0.9"},
                         {"updateInfo", {{"checksum", sha256Hex(kArchiveBytes)}}}}));
  server_.on(std::string(kDirectDownloadPrefix) + "1.0.9", bytesAnswer(std::string(kArchiveBytes)));
  std::vector<UpdaterLaunch> launches;
  ASSERT_TRUE(runUpdate(&launches).has_value());
  const fs::path archive = launches.at(0).args.at(3);
  EXPECT_EQ(archive.parent_path(), *privateTempRoot());
  EXPECT_TRUE(archive.filename().string().starts_with("tarvex-pdf-update-1.0.9-")) << archive;
}

TEST_F(UpdateClient, WithoutAnUpdaterNothingIsDownloaded) {
  announce({{"version", "1.0.8"}, {"checksum", sha256Hex(kArchiveBytes)}});
  server_.on("/svc/api/product/tarvex_pdf/download", bytesAnswer(std::string(kArchiveBytes)));
  const auto st = runUpdate();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().kind, ErrorKind::notFound);
  EXPECT_EQ(st.error().message,
            "공통 업데이터(TarvexUpdater.exe)를 찾을 수 없습니다.\n프로그램 폴더에 배치하세요");
  // The download route is registered and would answer, so a single recorded request proves that
  // the missing updater was noticed first.
  EXPECT_EQ(server_.paths(), std::vector<std::string>{"GET " + std::string(kLatestPath)});
  EXPECT_TRUE(privateFiles().empty());

  // Not needed, or a check that failed: the update says so and does nothing either.
  announce({{"version", "1.0.7"}});
  // There is still no updater here, so this message also shows that the need for an update is
  // decided before the updater is looked up.
  EXPECT_EQ(runUpdate().error().message, "업데이트가 필요하지 않습니다");
  // With the web service reporting failure and the direct server refusing connections, the message
  // of the second one reaches the caller.
  server_.on(std::string(kLatestPath), jsonAnswer({{"success", false}}));
  env_.directServer = "http://127.0.0.1:1";
  EXPECT_TRUE(runUpdate().error().message.starts_with("업데이트 서버에 연결할 수 없습니다."));
}

TEST_F(UpdateClient, TheUpdaterIsLookedUpByEnvironmentThenByItsNamesBesideTheProgram) {
  const fs::path dir = home_ / "program";
  EXPECT_EQ(findSharedUpdater(dir, env_), fs::path());
  fs::create_directories(dir / "tarvex_updater");  // a folder is no updater
  // Empty and not executable, yet accepted: the lookup asks only whether something exists that is
  // not a folder. "update" comes earlier in the list of names, so it takes over as soon as it is
  // created.
  std::ofstream(dir / "tarvex-updater") << "";
  EXPECT_EQ(findSharedUpdater(dir, env_), dir / "tarvex-updater");
  std::ofstream(dir / "update") << "";
  EXPECT_EQ(findSharedUpdater(dir, env_), dir / "update");
  env_.updater = (home_ / "elsewhere").string();
  EXPECT_EQ(findSharedUpdater(dir, env_), dir / "update");  // named but absent: the next
  std::ofstream(home_ / "elsewhere") << "";
  EXPECT_EQ(findSharedUpdater(dir, env_), home_ / "elsewhere");
}

TEST_F(UpdateClient, TheRealLauncherStartsTheUpdaterDetachedInTheProgramFolder) {
  const fs::path report = home_ / "report.txt";
  // The script writes its folder, then one argument per line, then "end". Quoting "$@" keeps "/t/a
  // b.zip" on one line, so an argument split on the way would show up.
  const fs::path updater = placeUpdater(
      "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; "
      "echo end; } > '" +
      report.string() + "'\n");
  const auto pid = launchUpdaterDetached({.updater = updater,
                                          .args = {"--app", "타르벡스 PDF", "--zip", "/t/a b.zip"},
                                          .workDir = home_ / "program"});
  ASSERT_TRUE(pid.has_value()) << pid.error().message;
  std::string text;
  // The updater is detached, so the test cannot wait for it and polls the report instead, for at
  // least 4 seconds before giving up. The closing "end" line tells a finished report from a
  // half-written one.
  for (int i = 0; i < 200 && text.find("end\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::stringstream got;
    got << std::ifstream(report).rdbuf();
    text = got.str();
  }
  EXPECT_EQ(text, (home_ / "program").string() + "\n--app\n타르벡스 PDF\n--zip\n/t/a b.zip\nend\n");
}

}  // namespace
}  // namespace tarvex::update
