/*
 * Tests what the operations add to the engines: the viewer copy sent for a file, the audience and
 * cancel token a save job picks, and the clean-up called through the operation table. An `App`
 * without a shell is enough for most of it. Where events matter, a capturing shell is stored in
 * `app.ctx`, and print jobs are started and cancelled under `stateMu`.
 */
#include "documents/documents_operations.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/services.hpp"
#include "core/working_file_operations.hpp"
#include "documents/open_files.hpp"
#include "testing/fake_shell.hpp"
#include "testing/fake_viewer_fonts.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace fs = std::filesystem;
namespace {

// Returns a copy made under the lock, so the comparison runs on a list that can no longer change.
std::vector<std::string> registryOf(App& app) {
  std::lock_guard lock(app.stateMu);
  return app.workingFiles;
}

// Captures events; checks that the state lock is free while an event is sent.
class CapturingShell final : public ::tarvex::testing::FakeShell {
 public:
  explicit CapturingShell(App& app) : app_(app) {}

  void emitEvent(std::string_view name, const nlohmann::json& payload) override {
    // The lock is only probed and given back at once, before the event is passed on.
    const bool lockFree = app_.stateMu.try_lock();
    if (lockFree) app_.stateMu.unlock();
    EXPECT_TRUE(lockFree) << "stateMu held while sending " << name;
    FakeShell::emitEvent(name, payload);
  }

 private:
  App& app_;
};

TEST(ShownFileData, TheWholeFileTransferSendsTheViewerCopy) {
  ::tarvex::testing::FixtureDir dir;
  const fs::path file = dir.file("a.pdf");
  const fs::path copy = dir.file("copy.pdf");
  ASSERT_TRUE(::tarvex::testing::writeFixturePdf(file, {::tarvex::testing::pageMM(100, 100)}));
  // Two small pages against the original's single large one: the files differ, so comparing the
  // bytes below shows which of them was sent.
  ASSERT_TRUE(::tarvex::testing::writeFixturePdf(
      copy, {::tarvex::testing::pageMM(50, 50), ::tarvex::testing::pageMM(50, 50)}));
  App app;
  std::string asked;
  app.services().viewerFonts.install(
      [&] { return std::make_unique<::tarvex::testing::FakeViewerFonts>(copy.string(), asked); });
  // The leading blank checks that the path is trimmed before the font service sees it.
  auto shown = GetShownPDFFileData(app, " " + file.string());
  ASSERT_TRUE(shown);
  EXPECT_EQ(asked, file.string());
  EXPECT_EQ(*shown, *GetPDFFileData(copy.string()));
  // The fake service would name the copy for this path too, so the failure has to come from the
  // check of the original.
  EXPECT_FALSE(GetShownPDFFileData(app, dir.file("missing.pdf").string()));
}

TEST(AppSaveJob, ReportsToThePageOnceStartedAndToThePrintDialogDuringAPrintJob) {
  App app;
  {
    const AppSaveJob job(app);
    emitSaveProgress(job.environment().progress, "save", 1, 2, "x");  // no context: nothing
  }
  auto shell = std::make_shared<CapturingShell>(app);
  app.ctx.store(shell);
  {
    const AppSaveJob job(app);
    EXPECT_FALSE(job.environment().cancel.cancelled());
    emitSaveProgress(job.environment().progress, "save", 1, 2, "x");
  }
  {
    std::lock_guard lock(app.stateMu);
    app.printJob.begin();
  }
  // Created after begin(), because a job reads the print state only in its constructor.
  const AppSaveJob printing(app);
  emitSaveProgress(printing.environment().progress, "save", 1, 2, "x");
  // One event from each of the two jobs made after the shell was stored; the first job's report
  // had nowhere to go. `printing` is still alive, so its event did not wait for the job to end.
  ASSERT_EQ(shell->events.size(), 2u);
  EXPECT_EQ(shell->events[0].name, "save:progress");
  EXPECT_EQ(shell->events[1].name, "print:progress");
  // The job's token is the print job's own: its cancel reaches the save.
  EXPECT_FALSE(printing.environment().cancel.cancelled());
  {
    std::lock_guard lock(app.stateMu);
    app.printJob.cancel();
  }
  EXPECT_TRUE(printing.environment().cancel.cancelled());
}

TEST(AppSaveJob, APrintJobCancelledBeforeTheSaveStartsStopsIt) {
  App app;
  {
    std::lock_guard lock(app.stateMu);
    app.printJob.begin();
    app.printJob.cancel();
  }
  const AppSaveJob job(app);
  EXPECT_TRUE(job.environment().cancel.cancelled());
}

TEST(CleanupWorkingPDFs, IsBoundWithBothArguments) {
  testing::FixtureDir dir;
  const fs::path done = dir.file("pdf-merge-done.pdf");
  const fs::path held = dir.file("pdf-merge-held.pdf");
  std::ofstream(done) << "%PDF";
  std::ofstream(held) << "%PDF";
  App app;
  registerEditResultPDF(workingFileList(app), done.string());
  registerEditResultPDF(workingFileList(app), held.string());
  OperationTable table;
  registerDocumentsOperations(table);

  // The outer array holds the two arguments: `paths` with both files, then `pathsInUse` with
  // `held` alone. Being in both lists, `held` must survive on disk and in the registry.
  const auto out =
      table.call(app, "CleanupWorkingPDFs",
                 nlohmann::json::array({{done.string(), held.string()}, {held.string()}}));
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_FALSE(fs::exists(done));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_EQ(registryOf(app), (std::vector<std::string>{held.string()}));

  EXPECT_FALSE(
      table.call(app, "CleanupWorkingPDFs", nlohmann::json::array({{held.string()}})).has_value())
      << "the in-use list is required";
}

}  // namespace
}  // namespace tarvex::documents
