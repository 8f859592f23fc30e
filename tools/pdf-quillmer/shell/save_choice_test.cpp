/*
 * Tests how a save path is completed, questioned and answered, and what counts as an existing
 * entry. Most tests drive runSaveChoice through a Script, whose steps answer from lists held in
 * memory and record what they were asked, so no dialog or disk is involved. One test sends the
 * same decision through the headless shell and its queued answers over a real file, and the last
 * checks pathEntryExists against real entries.
 */
#include "shell/save_choice.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/temp_dir.hpp"
#include "core/app.hpp"
#include "shell/event_hub.hpp"
#include "shell/headless_shell.hpp"

namespace tarvex::shell {
namespace {

// Leaves a name that already ends in ".pdf" alone, which makes the completed path equal to the
// chosen one and so skips the extra question.
std::string withPdf(std::string_view chosen) {
  std::string out(chosen);
  if (!out.ends_with(".pdf")) out += ".pdf";
  return out;
}

// A scripted run: the chooser's answers in turn, the files on disk, the replace answers in turn;
// records what was asked.
struct Script {
  // Used up from the front, one per opening of the chooser; once empty, the chooser reports a
  // cancel.
  std::vector<std::string> chosen;
  std::set<std::string> onDisk;
  std::vector<bool> replace;
  // The paths confirmReplace was called with, in order.
  std::vector<std::string> asked;
  // The options of each opening, copied, so a later change by the loop does not alter the earlier
  // entries.
  std::vector<OpenDialogOptions> shown;

  // The steps hold `this` and use up its lists, so the Script must outlive them and stay where it
  // is, and each run needs a fresh one.
  SaveChoiceSteps steps() {
    return {.choose =
                [this](const OpenDialogOptions& options) {
                  shown.push_back(options);
                  // This also ends a run whose question was declined: the loop comes back here,
                  // finds no name left and stops with "".
                  if (chosen.empty()) return std::string();
                  std::string next = chosen.front();
                  chosen.erase(chosen.begin());
                  return next;
                },
            .exists = [this](const std::string& path) { return onDisk.contains(path); },
            .confirmReplace =
                [this](const std::string& path) {
                  asked.push_back(path);
                  // An unexpected question is declined, so it cannot pass as an agreed
                  // replacement; it still shows up in `asked`.
                  if (replace.empty()) return false;
                  const bool answer = replace.front();
                  replace.erase(replace.begin());
                  return answer;
                }};
  }
};

TEST(SaveChoice, AppendedNameThatExistsIsOnlyReplacedAfterItsOwnQuestion) {
  struct Case {
    std::string name;
    std::vector<std::string> chosen;
    std::set<std::string> onDisk;
    std::vector<bool> replace;
    std::string answer;
    std::vector<std::string> asked;
  };
  // In the case with another free name, "/d/report" becomes "/d/report.pdf", which exists and is
  // declined; the chooser then gives "/d/other", whose completed name is free. The answer is
  // "/d/other.pdf" after a single question.
  const std::vector<Case> cases = {
      {"appended name free", {"/d/report"}, {}, {}, "/d/report.pdf", {}},
      {"chosen with .pdf: the chooser asked already",
       {"/d/a.pdf"},
       {"/d/a.pdf"},
       {},
       "/d/a.pdf",
       {}},
      {"appended name exists, replace",
       {"/d/report"},
       {"/d/report.pdf"},
       {true},
       "/d/report.pdf",
       {"/d/report.pdf"}},
      {"declined, then another free name",
       {"/d/report", "/d/other"},
       {"/d/report.pdf"},
       {false},
       "/d/other.pdf",
       {"/d/report.pdf"}},
      {"declined, then the chooser cancelled",
       {"/d/report"},
       {"/d/report.pdf"},
       {false},
       "",
       {"/d/report.pdf"}},
      {"cancelled", {}, {"/d/report.pdf"}, {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script{.chosen = c.chosen, .onDisk = c.onDisk, .replace = c.replace};
    OpenDialogOptions options{.defaultDirectory = "/start", .defaultFilename = "결합문서.pdf"};
    options.completeName = withPdf;
    EXPECT_EQ(runSaveChoice(options, script.steps()), c.answer);
    EXPECT_EQ(script.asked, c.asked);
  }
}

TEST(SaveChoice, DecliningReturnsToTheChooserWithTheNameAsTyped) {
  Script script{.chosen = {"/d/report"}, .onDisk = {"/d/report.pdf"}, .replace = {false}};
  OpenDialogOptions options{.defaultDirectory = "/start", .defaultFilename = "결합문서.pdf"};
  options.completeName = withPdf;
  EXPECT_EQ(runSaveChoice(options, script.steps()), "");
  // One opening before the declined question and one after it, the second being cancelled by the
  // empty list.
  ASSERT_EQ(script.shown.size(), 2u);
  EXPECT_EQ(script.shown[1].defaultDirectory, "/d");
  // The name is neither the completed "report.pdf" nor the name first suggested.
  EXPECT_EQ(script.shown[1].defaultFilename, "report");
}

TEST(SaveChoice, WithoutCompletionTheChosenPathIsTheAnswer) {
  // Both paths exist, yet nothing may be asked: without a completion the answer is the chosen path
  // itself, and replacing that is the chooser's own question.
  Script script{.chosen = {"/d/report"}, .onDisk = {"/d/report", "/d/report.pdf"}};
  EXPECT_EQ(runSaveChoice(OpenDialogOptions{}, script.steps()), "/d/report");
  EXPECT_TRUE(script.asked.empty());
}

// In serve mode the question takes the next scripted answer: only true replaces.
TEST(SaveChoice, ServeModeAnswersTheQuestionFromTheScript) {
  auto temp = TempDir::create("save-choice-");
  ASSERT_TRUE(temp);
  const std::string typed = (temp->path() / "report").string();
  // Only the completed name exists on disk, so the answer for the chooser must be followed by one
  // for the question.
  std::ofstream(typed + ".pdf") << "x";
  App app;
  EventHub hub;
  HeadlessShellContext headless(app, hub, {});
  OpenDialogOptions options;
  options.completeName = withPdf;

  // Answers are taken in the order of the dialogs: first the path for the chooser, then the
  // boolean for the question.
  ASSERT_TRUE(headless.queueDialogAnswer(typed));
  ASSERT_TRUE(headless.queueDialogAnswer(true));
  EXPECT_EQ(headless.saveFileDialog(options), typed + ".pdf");

  ASSERT_TRUE(headless.queueDialogAnswer(typed));
  ASSERT_TRUE(headless.queueDialogAnswer(false));
  ASSERT_TRUE(headless.queueDialogAnswer(nullptr));  // the chooser again, cancelled
  EXPECT_EQ(headless.saveFileDialog(options), "");

  ASSERT_TRUE(headless.queueDialogAnswer(typed));  // no answer queued for the question
  // The question finds an empty queue and counts as declined, and the chooser that reopens finds
  // it empty too and counts as cancelled.
  EXPECT_EQ(headless.saveFileDialog(options), "");
}

TEST(SaveChoice, EntriesOnDiskIncludeDanglingLinks) {
  auto temp = TempDir::create("save-choice-");
  ASSERT_TRUE(temp);
  const std::filesystem::path dir = temp->path();
  std::ofstream(dir / "file.pdf") << "x";
  // The target "gone" is not created. A check that followed the link would report nothing there,
  // so this entry tells the two kinds of check apart.
  std::filesystem::create_symlink(dir / "gone", dir / "link.pdf");
  EXPECT_TRUE(pathEntryExists((dir / "file.pdf").string()));
  EXPECT_TRUE(pathEntryExists((dir / "link.pdf").string()));
  EXPECT_FALSE(pathEntryExists((dir / "missing.pdf").string()));
}

}  // namespace
}  // namespace tarvex::shell
