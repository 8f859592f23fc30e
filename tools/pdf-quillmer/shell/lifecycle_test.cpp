#include "shell/lifecycle.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/temp_dir.hpp"
#include "core/operation_table.hpp"
#include "core/services.hpp"
#include "testing/fake_shell.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::shell {
namespace {

// Records the events the back end sends; every other facility is absent.
using RecordingContext = ::tarvex::testing::FakeShell;

using Record = std::function<void(std::string_view call)>;

// The window and engine services of a start, telling `record` of every call.
class RecordingWindow final : public WindowService {
 public:
  explicit RecordingWindow(Record record) : record_(std::move(record)) {}
  void saveState() override { record_("save"); }
  void restoreState() override { record_("restore"); }

 private:
  Record record_;
};

class RecordingEngine final : public RenderEngineService {
 public:
  explicit RecordingEngine(Record record) : record_(std::move(record)) {}
  void warmUp() override { record_("warmup"); }
  void shutDown() override { record_("shutdown"); }

 private:
  Record record_;
};

// A start with the recording services.
std::unique_ptr<App> recordingApp(const Record& record) {
  return NewApp([&](Services& services) {
    services.window.install([&] { return std::make_unique<RecordingWindow>(record); });
    services.renderEngine.install([&] { return std::make_unique<RecordingEngine>(record); });
  });
}

enum class Step { Attempt, Confirm };

TEST(CloseHandshake, RefusesAndReportsUntilConfirmed) {
  struct Case {
    std::string_view name;
    bool pageReady;  // the shell context is stored
    std::vector<Step> steps;
    std::vector<bool> expectRefused;  // one per Attempt
    size_t expectEvents;
  };
  const std::vector<Case> cases = {
      {"before the page is ready", false, {Step::Attempt}, {true}, 0},
      {"page ready, not confirmed", true, {Step::Attempt}, {true}, 1},
      {"every refused attempt reports",
       true,
       {Step::Attempt, Step::Attempt, Step::Attempt},
       {true, true, true},
       3},
      {"confirmed", true, {Step::Confirm, Step::Attempt}, {false}, 0},
      {"confirmed twice",
       true,
       {Step::Confirm, Step::Confirm, Step::Attempt, Step::Attempt},
       {false, false},
       0},
      {"refused, then confirmed",
       true,
       {Step::Attempt, Step::Confirm, Step::Attempt},
       {true, false},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int persisted = 0;
    auto app = recordingApp([&](std::string_view call) { persisted += call == "save" ? 1 : 0; });
    auto ctx = std::make_shared<RecordingContext>();
    if (c.pageReady) domReady(*app, ctx);

    std::vector<bool> refused;
    for (Step step : c.steps) {
      if (step == Step::Confirm) {
        ConfirmClose(*app);
      } else {
        refused.push_back(beforeClose(*app));
      }
    }
    EXPECT_EQ(refused, c.expectRefused);
    // The window state is saved on every attempt, refused or not.
    EXPECT_EQ(persisted, static_cast<int>(c.expectRefused.size()));
    ASSERT_EQ(ctx->events.size(), c.expectEvents);
    for (const auto& event : ctx->events) {
      EXPECT_EQ(event.name, "app:close-request");
      EXPECT_TRUE(event.payload.is_null());
    }
  }
}

TEST(Lifecycle, ServicesAreCalledWhenInstalledAndSkippedWhenNot) {
  // Nothing installed: every lifecycle step still works.
  auto bare = NewApp();
  startup(*bare, std::make_shared<RecordingContext>());
  domReady(*bare, std::make_shared<RecordingContext>());
  EXPECT_TRUE(beforeClose(*bare));
  shutdown(*bare);

  auto dir = TempDir::create("tarvex-shell-test-");
  ASSERT_TRUE(dir) << dir.error().message;
  const auto given = dir->path() / "given.pdf";
  ASSERT_TRUE(testing::writeFixturePdf(given, {testing::pageMM(100, 100)}));

  std::vector<std::string> calls;
  auto app = recordingApp([&](std::string_view call) { calls.emplace_back(call); });
  app->launch.launchArgs = {given.string()};
  EXPECT_EQ(calls, std::vector<std::string>{"warmup"});
  EXPECT_EQ(app->context(), nullptr);

  auto started = std::make_shared<RecordingContext>();
  startup(*app, started);
  EXPECT_EQ(app->context(), started);
  // Tells of the launch files among the service calls, so their order shows.
  class LaunchRecordingContext final : public RecordingContext {
   public:
    explicit LaunchRecordingContext(std::vector<std::string>& calls) : calls_(calls) {}
    void emitEvent(std::string_view name, const nlohmann::json& payload) override {
      RecordingContext::emitEvent(name, payload);
      calls_.emplace_back(name);
    }

   private:
    std::vector<std::string>& calls_;
  };
  auto ready = std::make_shared<LaunchRecordingContext>(calls);
  domReady(*app, ready);
  EXPECT_EQ(app->context(), ready);
  // The window position is restored before the launch files reach the page.
  EXPECT_EQ(calls, (std::vector<std::string>{"warmup", "warmup", "restore", "launch:open-files"}));
  ASSERT_EQ(ready->events.size(), 1u);
  EXPECT_EQ(ready->events[0].payload,
            (nlohmann::json{{"paths", {given.string()}}, {"commandLine", true}}));
}

TEST(Lifecycle, ShutdownRemovesWorkingFilesThenClosesTheEngineThenTheStores) {
  auto root = TempDir::create("tarvex-shell-test-");
  ASSERT_TRUE(root) << root.error().message;
  const auto folder = root->path() / "pdf-merge-work";
  std::filesystem::create_directories(folder / "nested");
  std::ofstream(folder / "nested" / "page.pdf") << "%PDF-1.7";
  const auto file = root->path() / "pdf-merge-result.pdf";
  std::ofstream(file) << "%PDF-1.7";
  const auto vanished = root->path() / "pdf-merge-gone.pdf";

  const auto pdf = root->path() / "open.pdf";
  ASSERT_TRUE(testing::writeFixturePdf(pdf, {testing::pageMM(100, 100)}));

  bool folderGoneWhenEngineClosed = false;
  bool storesOpenWhenEngineClosed = false;
  App* made = nullptr;
  auto app = recordingApp([&](std::string_view call) {
    if (call != "shutdown") return;
    folderGoneWhenEngineClosed = !std::filesystem::exists(folder);
    storesOpenWhenEngineClosed = !made->services().previewContexts.keys().empty();
  });
  made = app.get();
  {
    auto lock = app->services().previewContexts.lock();
    ASSERT_TRUE(app->services().previewContexts.previewPDFContextLocked(lock, pdf.string()));
  }
  ASSERT_TRUE(app->services().visibleInfo.fileVisibleInfo(pdf.string()));
  {
    std::lock_guard lock(app->stateMu);
    // The vanished entry comes first: its failure must not stop the others.
    app->workingFiles = {vanished.string(), folder.string(), file.string()};
  }
  shutdown(*app);

  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(folderGoneWhenEngineClosed);
  // The stores close last: no parsed document outlives the shut-down.
  EXPECT_TRUE(storesOpenWhenEngineClosed);
  EXPECT_TRUE(app->services().previewContexts.keys().empty());
  EXPECT_FALSE(app->services().visibleInfo.holds(pdf.string()));
  std::lock_guard lock(app->stateMu);
  EXPECT_TRUE(app->workingFiles.empty());
}

TEST(ShellOperations, AnswerThroughTheTable) {
  OperationTable table;
  registerShellOperations(table);
  auto app = NewApp();

  auto version = table.call(*app, "GetAppVersion", nlohmann::json::array());
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, "1.0.7");
  auto id = table.call(*app, "GetAppID", nlohmann::json::array());
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "타르벡스 PDF");

  ASSERT_TRUE(table.call(*app, "SetDocumentDirty", nlohmann::json::array({true})));
  {
    std::lock_guard lock(app->stateMu);
    EXPECT_TRUE(app->documentDirty);
  }
  ASSERT_TRUE(table.call(*app, "ConfirmClose", nlohmann::json::array()));
  std::lock_guard lock(app->stateMu);
  EXPECT_TRUE(app->allowClose);
}

TEST(ShellOperations, WebViewInstallerNamesTheExpectedPath) {
  auto app = NewApp();
  auto answer = InstallWebView2Runtime(*app);
  ASSERT_FALSE(answer);
  const auto expected = std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                        "MicrosoftEdgeWebView2RuntimeInstallerX64.exe";
  EXPECT_EQ(answer.error().kind, ErrorKind::notFound);
  EXPECT_EQ(answer.error().message, "WebView2 설치 파일을 찾을 수 없습니다: " + expected.string());
}

TEST(ShellOperationsDeathTest, QuitAppSavesTheWindowStateAndExitsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto quit = [] {
    auto app = recordingApp([](std::string_view call) {
      if (call == "save") std::fputs("window state saved\n", stderr);
    });
    QuitApp(*app);
  };
  EXPECT_EXIT(quit(), ::testing::ExitedWithCode(0), "window state saved");
}

}  // namespace
}  // namespace tarvex::shell
