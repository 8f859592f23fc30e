/*
 * Covers two halves of one feature: turning arguments into PDF paths and events, and handing a
 * second start's arguments to the first. The path tests run from the text helpers, through a
 * folder tree on disk, to events recorded by a fake shell. The instance tests claim a real Unix
 * socket in a fixture folder, with both starts played by one process. Data then arrives through a
 * callback, so those tests wait on a condition variable before they look at it.
 */
#include "shell/launch_files.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "shell/single_instance.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(NormalizeLaunchArg, StripsQuotesAndTurnsFileUrlsIntoPaths) {
  struct Case {
    std::string_view name;
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"double quotes", "\"/home/u/My File.PDF\"", "/home/u/My File.PDF"},
      {"single quotes", "'/home/u/a.pdf'", "/home/u/a.pdf"},
      {"quotes around spaces and single quotes", "\"  '/a.pdf'  \"", "/a.pdf"},
      {"file url with an escaped space", "file:///home/u/My%20Docs/a.pdf", "/home/u/My Docs/a.pdf"},
      {"file url naming localhost", "file://localhost/home/u/a.pdf", "/home/u/a.pdf"},
      {"scheme and host in capitals", "FILE://LocalHost/x.pdf", "/x.pdf"},
      {"decoded once only", "file:///a%2520b.pdf", "/a%20b.pdf"},
      {"query and fragment dropped", "file:///a.pdf?page=2#top", "/a.pdf"},
      {"file url naming another host has no local path", "file://server/share/a.pdf", ""},
      {"broken escape left as it is", "file:///bad%zz.pdf", "file:///bad%zz.pdf"},
      {"relative file text left as it is", "file:a.pdf", "file:a.pdf"},
      {"plain relative path", "docs/a.pdf", "docs/a.pdf"},
      {"only quotes", "\"\"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeLaunchArg(c.in), c.out) << c.name;
}

// ".pdf" alone counts because the code looks for the last dot itself; std::filesystem would call
// that a name without an extension.
TEST(LooksLikePDFPath, ComparesTheLastExtensionIgnoringCaseAndTrailingDots) {
  const std::pair<std::string_view, bool> cases[] = {
      {"/a/b.pdf", true},   {"/a/B.PDF", true},     {"b.pdf.", true}, {"b.pdf...", true},
      {"b.pdf.txt", false}, {"/a.pdf/file", false}, {"pdf", false},   {"", false},
      {".pdf", true},       {"/dir.d/name", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(looksLikePDFPath(path), expected) << path;
}

TEST(UniqueStrings, TrimsDropsEmptyAndKeepsFirstOccurrences) {
  // " a " is trimmed before it is compared, so the later "a" is a repeat, as is "b " after "b".
  // "B" stays, because letter case counts.
  EXPECT_EQ(uniqueStrings({{" a ", "b", "", "  "}, {"a", "B", "b "}}),
            (std::vector<std::string>{"a", "b", "B"}));
  EXPECT_TRUE(uniqueStrings({}).empty());
}

// Gives each test two folders that both hold an "a.pdf", so a relative name can match in either,
// besides entries the collector has to refuse.
class LaunchFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(first / "My Docs");
    fs::create_directories(second);
    // Passes the name check, which leaves the check for folders as the one that must refuse it.
    fs::create_directories(first / "folder.pdf");
    for (const fs::path& p : {first / "a.pdf", first / "UPPER.PDF", first / "My Docs" / "c.pdf",
                              first / "note.txt", second / "a.pdf"}) {
      // A header line is enough, as the collector goes by name and existence and does not read the
      // content. note.txt gets the same line and must still be refused for its name.
      std::ofstream(p) << "%PDF-1.4\n";
    }
    // A second name for a.pdf, to show that repeats are found by the resolved file and not by the
    // spelling.
    fs::create_symlink(first / "a.pdf", first / "link.pdf");
  }
  static std::string in(const fs::path& p) { return p.string(); }

  // Must stay above the two paths, because members are initialised in the order declared and both
  // are built from it.
  testing::FixtureDir dir;
  fs::path first = dir.path() / "first";
  fs::path second = dir.path() / "second";
};

// Expected lists are compared in order and in the spelling first given. Empty bases leave the
// process's current folder as the one place to resolve against, which does not affect absolute
// arguments. The cases with "My" and "Docs/c.pdf" find nothing one by one and succeed once joined
// by a space.
TEST_F(LaunchFolders, CollectsExistingPdfFilesOnceEach) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    std::vector<std::string> bases;
    std::vector<std::string> found;
  };
  const std::string a = in(first / "a.pdf");
  const Case cases[] = {
      {"quoted absolute path in capitals",
       {"\"" + in(first / "UPPER.PDF") + "\""},
       {},
       {in(first / "UPPER.PDF")}},
      {"file url with an escaped space",
       {"file://" + in(first) + "/My%20Docs/c.pdf"},
       {},
       {in(first / "My Docs" / "c.pdf")}},
      {"options skipped", {"--serve", "-psn_0_123", a}, {}, {a}},
      {"a relative name is tried in every base",
       {"a.pdf"},
       {in(first), in(second)},
       {a, in(second / "a.pdf")}},
      {"relative and absolute spelling of one file", {"a.pdf", a, "./a.pdf"}, {in(first)}, {a}},
      {"a link to a file already given", {a, in(first / "link.pdf")}, {}, {a}},
      {"unquoted path with a space",
       {in(first / "My"), "Docs/c.pdf"},
       {},
       {in(first / "My Docs" / "c.pdf")}},
      {"relative unquoted path with a space",
       {"My", "Docs/c.pdf"},
       {in(first)},
       {in(first / "My Docs" / "c.pdf")}},
      {"missing, foreign and folder skipped",
       {in(first / "gone.pdf"), in(first / "note.txt"), in(first / "folder.pdf")},
       {},
       {}},
      {"no arguments", {}, {in(first)}, {}},
      {"trailing slashes and dots cleaned", {in(first) + "/./../first//a.pdf"}, {}, {a}},
  };
  for (const Case& c : cases) EXPECT_EQ(collectLaunchFilePaths(c.args, c.bases), c.found) << c.name;
}

// Records the events and window calls of the shell.
class RecordingShell final : public ::tarvex::testing::FakeShell {
 public:
  int shown = 0;

  void showAndRaise() override {
    // The mutex comes from the fake shell it derives from.
    std::lock_guard lock(mu);
    ++shown;
  }
};

TEST_F(LaunchFolders, SecondStartShowsTheWindowAndSendsItsFiles) {
  App app;
  // app.launch is empty in this test, so its two blank folders drop out and "a.pdf" can come from
  // the second folder given here.
  SecondInstanceData data{{"a.pdf", "--new-window", "missing.pdf"}, in(second)};
  // Neither the window count nor the event list below may include this call.
  onSecondInstanceLaunch(app, data);  // no context yet: dropped

  auto shell = std::make_shared<RecordingShell>();
  app.ctx.store(shell);
  emitLaunchFiles(app, {});  // nothing to send
  onSecondInstanceLaunch(app, data);
  // The window is raised before the files are looked up, which is why this start counts as shown
  // although its file does not exist.
  onSecondInstanceLaunch(app, {{"nothing.pdf"}, in(second)});  // shown, but no event

  // An assertion that stops the test, since the lines below index into the list.
  ASSERT_EQ(shell->events.size(), 1u);
  EXPECT_EQ(shell->events[0].name, "launch:open-files");
  EXPECT_EQ(shell->events[0].payload, (nlohmann::json{{"paths", {in(second / "a.pdf")}}}));
  // Two of the three starts found a context.
  EXPECT_EQ(shell->shown, 2);
}

// The launch record is the App's own: every case sets the one it needs.
TEST_F(LaunchFolders, TheFilesThisStartWasGivenAreSentAsTheCommandLine) {
  App app;
  auto shell = std::make_shared<RecordingShell>();
  app.ctx.store(shell);
  // The default record holds no arguments, so the path list is empty and emitLaunchFiles returns
  // early.
  emitThisStartsLaunchFiles(app);  // nothing recorded yet: no event
  EXPECT_TRUE(shell->events.empty());

  const std::string a = in(first / "a.pdf");
  const std::string upper = in(first / "UPPER.PDF");
  // a.pdf is given twice, to show that the record itself already drops repeats.
  const char* argv[] = {"tarvexpdf", "--serve", a.c_str(), upper.c_str(), a.c_str(), "missing.pdf"};
  app.launch = readLaunchRecord(6, argv);
  // Six entries become four: the program name and the second a.pdf go. The option and the missing
  // file stay, as the record is not checked against the disk.
  EXPECT_EQ(app.launch.launchArgs, (std::vector<std::string>{"--serve", a, upper, "missing.pdf"}));
  EXPECT_FALSE(app.launch.startupWorkingDir.empty());
  EXPECT_FALSE(app.launch.programDir.empty());

  OperationTable table;
  registerLaunchFileOperations(table);
  // The option and the missing file are gone by now: they are filtered when the operation is
  // called, not when the start is recorded.
  EXPECT_EQ(*table.call(app, "GetLaunchFilePaths", nlohmann::json::array()),
            nlohmann::json({a, upper}));
  emitThisStartsLaunchFiles(app);
  ASSERT_EQ(shell->events.size(), 1u);
  EXPECT_EQ(shell->events[0].name, "launch:open-files");
  // Marked as the command line: the page asks for it too and opens it once.
  EXPECT_EQ(shell->events[0].payload,
            (nlohmann::json{{"paths", {a, upper}}, {"commandLine", true}}));
}

// Waits for the data the listener hands over.
struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<SecondInstanceData> data;

  // The returned function points back at this object, so it has to outlive the listener. The tests
  // declare it before the claim, and locals are destroyed in reverse order.
  std::function<void(SecondInstanceData)> callback() {
    return [this](SecondInstanceData d) {
      std::lock_guard lock(mu);
      data.push_back(std::move(d));
      cv.notify_all();
    };
  }
  bool waitFor(size_t count) {
    std::unique_lock lock(mu);
    // The count is checked under the lock before sleeping, so data that arrived earlier is not
    // missed. After five seconds the result is false and the test fails instead of hanging.
    return cv.wait_for(lock, 5s, [&] { return data.size() >= count; });
  }
};

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirst) {
  testing::FixtureDir dir;
  const SingleInstanceOptions options{dir.path() / "instance.sock", 2000ms};
  Received received;
  auto first = claimSingleInstance(options, {}, received.callback());
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_EQ(first->role, InstanceRole::First);
  // The socket file must give the group no right at all, neither reading, writing nor executing.
  EXPECT_EQ((fs::status(options.socketPath).permissions() & fs::perms::group_all), fs::perms::none);

  // A stranger's garbage is ignored and the listener goes on.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, options.socketPath.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Eight characters without the terminating zero. The shutdown that follows marks the end of
    // the input, so the listener need not wait for more.
    ASSERT_EQ(::write(fd, "not json", 8), 8);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }

  // A space and Korean letters in a name show that arguments arrive unaltered.
  const SecondInstanceData ours{{"a.pdf", "--x", "한글 파일.pdf"}, "/home/u/docs"};
  // This start has to hand over, so receiving anything itself is a failure.
  auto second = claimSingleInstance(options, ours, [](SecondInstanceData) { FAIL(); });
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(second->role, InstanceRole::HandedOver);
  EXPECT_EQ(second->listener, nullptr);
  ASSERT_TRUE(received.waitFor(1));
  // Index 0 also proves that the garbage sent earlier was not passed on, since it would have come
  // first.
  EXPECT_EQ(received.data[0], ours);

  // Once the first ends, the next start is the first again.
  first->listener.reset();
  // Dropping the listener has to remove the socket file as well as free the role for the next
  // claim.
  EXPECT_FALSE(fs::exists(options.socketPath));
  auto third = claimSingleInstance(options, {}, received.callback());
  ASSERT_TRUE(third.has_value()) << third.error().message;
  EXPECT_EQ(third->role, InstanceRole::First);
}

TEST(SingleInstance, ASocketLeftByACrashIsReplaced) {
  testing::FixtureDir dir;
  const SingleInstanceOptions options{dir.path() / "instance.sock", 2000ms};
  {
    // A bound socket file whose owner is gone: nobody accepts on it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, options.socketPath.c_str());
    // Binding creates the file, and closing the descriptor does not remove it. What stays behind
    // is a socket path that refuses connections, as after a crash.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  Received received;
  auto first = claimSingleInstance(options, {}, received.callback());
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->role, InstanceRole::First);
  // Taking the role is not enough: a further start must reach the new listener over the replaced
  // socket.
  auto second = claimSingleInstance(options, {{"b.pdf"}, "/w"}, [](SecondInstanceData) {});
  ASSERT_TRUE(second.has_value()) << second.error().message;
  ASSERT_TRUE(received.waitFor(1));
  EXPECT_EQ(received.data[0], (SecondInstanceData{{"b.pdf"}, "/w"}));
}

TEST(SingleInstance, AnInstanceThatNeverAnswersIsReported) {
  testing::FixtureDir dir;
  // Shorter than the 2000 ms of the other cases, because the second claim here is expected to
  // fail.
  const SingleInstanceOptions options{dir.path() / "instance.sock", 300ms};
  // Holds the lock like a first instance that hangs before it listens.
  Received received;
  auto first = claimSingleInstance(options, {}, received.callback());
  ASSERT_TRUE(first.has_value());
  ::unlink(options.socketPath.c_str());
  // The first instance is still alive in this scope, so its role is not free, yet with the socket
  // file removed there is no path to reach it by.
  auto second = claimSingleInstance(options, {{"a.pdf"}, "/w"}, [](SecondInstanceData) {});
  ASSERT_FALSE(second.has_value());
  // Compares the fixed start of the message and leaves the reason after the colon open.
  EXPECT_TRUE(
      second.error().message.starts_with("실행 중인 타르벡스 PDF에 파일을 넘기지 못했습니다: "))
      << second.error().message;
}

TEST(SingleInstance, SocketLivesInTheRuntimeFolder) {
  testing::FixtureDir dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied into a string at once, because the pointer from getenv may no longer be valid after
  // setenv changes the variable.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  auto path = singleInstanceSocketPath();
  ASSERT_TRUE(path.has_value());
  // The runtime folder exists, so the socket goes directly into it.
  EXPECT_EQ(*path, dir.path() / "com.tarvex.tarvexpdf.sock");
  ::setenv("XDG_RUNTIME_DIR", (dir.path() / "missing").c_str(), 1);
  // The variable now names a folder that does not exist, so a different folder, with a name
  // starting "tarvex-", is expected while the file name stays the same.
  path = singleInstanceSocketPath();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->filename(), "com.tarvex.tarvexpdf.sock");
  EXPECT_TRUE(path->parent_path().filename().string().starts_with("tarvex-"));
  // The environment is shared by the whole process, so later tests would see the changed value. A
  // variable that was unset before is removed again rather than left empty.
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace tarvex::shell
