/*
 * Runs a table of reports through SaveProgressEvents and checks the single event each one
 * produces. Every case gets its own recorder and its own events object, so no case sees another's
 * output. The report goes in through emitSaveProgress, which puts that helper under test as well.
 */
#include "documents/save_progress.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fake_shell.hpp"

namespace tarvex::documents {
namespace {

using ::tarvex::testing::SentEvent;

// Covers both audiences: the same "verify" report leaves as "save" for a save and stays "verify"
// with new wording for a print.
TEST(SaveProgressEvents, MapsPhasesForSavingAndPrinting) {
  // The first fields are the report as the engine gives it; those from `event` on are what the
  // page must receive.
  struct Case {
    std::string_view name;
    SaveAudience audience;
    std::string_view phase;
    int64_t current, total;
    std::string_view message;
    std::string_view event, sentPhase;
    int64_t sentCurrent, sentTotal;
    std::string_view sentMessage;
    double percent;
  } cases[] = {
      {"total 0 reads as 1", SaveAudience::save, "preprocess", 7, 0, "m", "save:progress",
       "preprocess", 1, 1, "m", 100},
      {"save ratio", SaveAudience::save, "save", 1, 4, "결합 중", "save:progress", "save", 1, 4,
       "결합 중", 25},
      {"save verification on the saving bar", SaveAudience::save, "verify", 4, 4,
       "저장 결과 확인 중… (4/4)", "save:progress", "save", 4, 4, "저장 결과 확인 중… (4/4)", 100},
      {"negative current", SaveAudience::save, "work", -3, 10, "w", "save:progress", "work", 0, 10,
       "w", 0},
      {"done is full", SaveAudience::save, "done", 0, 5, "완료", "save:progress", "done", 0, 5,
       "완료", 100},
      {"spool", SaveAudience::save, "spool", 1, 2, "s", "save:progress", "spool", 1, 2, "s", 96},
      {"print pages", SaveAudience::print, "preprocess", 3, 4, "m", "print:progress", "page", 3, 4,
       "인쇄용 페이지 구성 중… (3/4)", 66},
      {"print verify", SaveAudience::print, "verify", 2, 8, "저장 결과 확인 중", "print:progress",
       "verify", 2, 8, "인쇄용 PDF 확인 중…", 97},
      {"print merge", SaveAudience::print, "save", 1, 2, "결합 중", "print:progress", "merge", 1, 2,
       "인쇄용 PDF를 결합하는 중… (1/2)", 92},
      // The words of a message never decide the phase.
      {"print merge whose text says 확인", SaveAudience::print, "save", 1, 2, "결과 확인 중",
       "print:progress", "merge", 1, 2, "인쇄용 PDF를 결합하는 중… (1/2)", 92},
      {"print spool unchanged", SaveAudience::print, "spool", 1, 1, "s", "print:progress", "spool",
       1, 1, "s", 96},
      {"print work unchanged", SaveAudience::print, "work", 1, 5, "w", "print:progress", "work", 1,
       5, "w", 20},
  };
  for (const auto& c : cases) {
    std::vector<SentEvent> sent;
    SaveProgressEvents events(
        [&](std::string_view name, const nlohmann::json& payload) {
          // The name arrives as a view that owns no characters, so a string is built from it for
          // the check after the call.
          sent.push_back({std::string(name), payload});
        },
        c.audience);
    emitSaveProgress(events, c.phase, c.current, c.total, c.message);
    // Fatal on purpose, because sent[0] below needs an element; it also catches a report that is
    // sent twice.
    ASSERT_EQ(sent.size(), 1u) << c.name;
    const SentEvent& e = sent[0];
    EXPECT_EQ(e.name, c.event) << c.name;
    // Together with the five lookups below, this proves that the payload has no further key.
    EXPECT_EQ(e.payload.size(), 5u) << c.name;
    EXPECT_EQ(e.payload.at("phase"), c.sentPhase) << c.name;
    EXPECT_EQ(e.payload.at("current"), c.sentCurrent) << c.name;
    EXPECT_EQ(e.payload.at("total"), c.sentTotal) << c.name;
    EXPECT_EQ(e.payload.at("message"), c.sentMessage) << c.name;
    // Whole values such as 100 must also travel as floating-point JSON numbers, which holds as
    // long as the percentage is put into the payload as a double.
    EXPECT_TRUE(e.payload.at("percent").is_number_float()) << c.name;
    EXPECT_DOUBLE_EQ(e.payload.at("percent").get<double>(), c.percent) << c.name;
  }
}

}  // namespace
}  // namespace tarvex::documents
