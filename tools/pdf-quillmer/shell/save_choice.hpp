// The save dialog's answer as the path the program will write, with the overwrite question the
// chooser could not ask.
//
// A save chooser confirms replacing the file whose name the user typed. When the program then
// completes that name (".pdf" appended to "report"), the file it writes is another one, which
// may exist too: its replacement must be confirmed as well, or a save destroys a file nobody
// agreed to lose. Declining returns to the chooser in the same folder with the name as typed,
// as declining the chooser's own question does. The steps are passed in, so the window (GTK
// dialogs) and the headless shell (scripted answers) share this one decision.
// Thread rules: runs on the caller's task; the steps hop to wherever their dialogs live.
#pragma once

#include <functional>
#include <string>

#include "core/shell_context.hpp"

namespace tarvex::shell {

struct SaveChoiceSteps {
  // The chooser; "" when cancelled.
  std::function<std::string(const OpenDialogOptions& options)> choose;
  // Whether an entry of that path exists (a dangling link counts: it would be replaced too).
  std::function<bool(const std::string& path)> exists;
  // Asks whether to replace the existing `path`; true replaces.
  std::function<bool(const std::string& path)> confirmReplace;
};

// The chosen path completed by `options.completeName` (unchanged without it); "" when the
// user cancelled the chooser. A completed path that differs from the chosen one and exists is
// only answered after confirmReplace agreed.
std::string runSaveChoice(OpenDialogOptions options, const SaveChoiceSteps& steps);

// A path's entry exists on disk (a dangling link included).
bool pathEntryExists(const std::string& path);

}  // namespace tarvex::shell
