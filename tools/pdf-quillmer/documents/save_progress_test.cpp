#include "documents/save_progress.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fake_shell.hpp"

namespace tarvex::documents {
namespace {

using ::tarvex::testing::SentEvent;

// Captures events; checks that the state lock is free while an event is sent.
class CapturingShell final : public ::tarvex::testing::FakeShell {
 public:
  explicit CapturingShell(App& app) : app_(app) {}

  void emitEvent(std::string_view name, const nlohmann::json& payload) override {
    const bool lockFree = app_.stateMu.try_lock();
    if (lockFree) app_.stateMu.unlock();
    EXPECT_TRUE(lockFree) << "stateMu held while sending " << name;
    FakeShell::emitEvent(name, payload);
  }

 private:
  App& app_;
};

TEST(EmitSaveProgress, NothingIsSentBeforeStartUp) {
  App app;
  emitSaveProgress(app, "save", 1, 2, "x");  // no context: must simply return
  auto shell = std::make_shared<CapturingShell>(app);
  app.ctx.store(shell);
  emitSaveProgress(app, "save", 1, 2, "x");
  EXPECT_EQ(shell->events.size(), 1u);
}

TEST(EmitSaveProgress, MapsPhasesForSavingAndPrinting) {
  struct Case {
    std::string_view name;
    bool printing;
    std::string_view phase;
    int64_t current, total;
    std::string_view message;
    std::string_view event, sentPhase;
    int64_t sentCurrent, sentTotal;
    std::string_view sentMessage;
    double percent;
  } cases[] = {
      {"total 0 reads as 1", false, "preprocess", 7, 0, "m", "save:progress", "preprocess", 1, 1,
       "m", 100},
      {"save ratio", false, "save", 1, 4, "결합 중", "save:progress", "save", 1, 4, "결합 중", 25},
      {"negative current", false, "work", -3, 10, "w", "save:progress", "work", 0, 10, "w", 0},
      {"done is full", false, "done", 0, 5, "완료", "save:progress", "done", 0, 5, "완료", 100},
      {"spool", false, "spool", 1, 2, "s", "save:progress", "spool", 1, 2, "s", 96},
      {"print pages", true, "preprocess", 3, 4, "m", "print:progress", "page", 3, 4,
       "인쇄용 페이지 구성 중… (3/4)", 66},
      {"print verify", true, "save", 2, 8, "저장 파일 확인 중", "print:progress", "verify", 2, 8,
       "인쇄용 PDF 확인 중…", 97},
      {"print merge", true, "save", 1, 2, "결합 중", "print:progress", "merge", 1, 2,
       "인쇄용 PDF를 결합하는 중… (1/2)", 92},
      {"print spool unchanged", true, "spool", 1, 1, "s", "print:progress", "spool", 1, 1, "s", 96},
      {"print work unchanged", true, "work", 1, 5, "w", "print:progress", "work", 1, 5, "w", 20},
  };
  for (const auto& c : cases) {
    App app;
    auto shell = std::make_shared<CapturingShell>(app);
    app.ctx.store(shell);
    app.printJobActive = c.printing;
    emitSaveProgress(app, c.phase, c.current, c.total, c.message);
    ASSERT_EQ(shell->events.size(), 1u) << c.name;
    const SentEvent& e = shell->events[0];
    EXPECT_EQ(e.name, c.event) << c.name;
    EXPECT_EQ(e.payload.size(), 5u) << c.name;
    EXPECT_EQ(e.payload.at("phase"), c.sentPhase) << c.name;
    EXPECT_EQ(e.payload.at("current"), c.sentCurrent) << c.name;
    EXPECT_EQ(e.payload.at("total"), c.sentTotal) << c.name;
    EXPECT_EQ(e.payload.at("message"), c.sentMessage) << c.name;
    EXPECT_TRUE(e.payload.at("percent").is_number_float()) << c.name;
    EXPECT_DOUBLE_EQ(e.payload.at("percent").get<double>(), c.percent) << c.name;
  }
}

}  // namespace
}  // namespace tarvex::documents
