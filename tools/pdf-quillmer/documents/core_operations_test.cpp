/*
 * Calls the clean-up through the operation table with JSON arguments, as the page does, to prove
 * that the name, the argument order and the conversion to string lists fit together.
 */
#include "documents/core_operations.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/working_files.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> registryOf(App& app) {
  std::lock_guard lock(app.stateMu);
  return app.workingFiles;
}

TEST(CleanupWorkingPDFs, IsBoundWithBothArguments) {
  testing::FixtureDir dir;
  const fs::path done = dir.file("pdf-merge-done.pdf");
  const fs::path held = dir.file("pdf-merge-held.pdf");
  std::ofstream(done) << "%PDF";
  std::ofstream(held) << "%PDF";
  App app;
  registerEditResultPDF(app, done.string());
  registerEditResultPDF(app, held.string());
  OperationTable table;
  registerDocumentsCoreOperations(table);

  // Arguments go by position: candidates first, then files in use. `held` is in both lists and
  // must survive, which would fail if the two were swapped.
  const auto out =
      table.call(app, "CleanupWorkingPDFs",
                 nlohmann::json::array({{done.string(), held.string()}, {held.string()}}));
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_FALSE(fs::exists(done));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_EQ(registryOf(app), (std::vector<std::string>{held.string()}));

  // A missing second list must be an error. Read as empty, it would let the still registered
  // `held` be deleted.
  EXPECT_FALSE(
      table.call(app, "CleanupWorkingPDFs", nlohmann::json::array({{held.string()}})).has_value())
      << "the in-use list is required";
}

}  // namespace
}  // namespace tarvex::documents
