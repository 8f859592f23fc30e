#include "shell/save_choice.hpp"

#include <filesystem>
#include <system_error>

namespace tarvex::shell {

bool pathEntryExists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // A query that fails for another reason than a missing entry counts as taken: the caller asks.
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return status.type() != std::filesystem::file_type::not_found;
}

std::string runSaveChoice(OpenDialogOptions options, const SaveChoiceSteps& steps) {
  for (;;) {
    const std::string chosen = steps.choose(options);
    if (chosen.empty()) return {};
    const std::string completed = options.completeName ? options.completeName(chosen) : chosen;
    // A completed name is another file than the chooser confirmed: it needs its own question.
    if (completed == chosen || !steps.exists(completed)) return completed;
    if (steps.confirmReplace(completed)) return completed;
    // Back to the chooser where the user was, with the name as typed.
    const std::filesystem::path typed(chosen);
    options.defaultDirectory = typed.parent_path().string();
    options.defaultFilename = typed.filename().string();
  }
}

}  // namespace tarvex::shell
