// Native file dialogs of the window (GtkFileChooserNative, so a desktop portal is used where
// there is one).
//
// Thread rules: GTK thread only; the dialog runs modally in a nested main loop and returns the
// chosen paths (empty when cancelled). The window shell hops here from the calling task.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/shell_context.hpp"

namespace tarvex::shell {

enum class ChooserKind { OpenFile, OpenFiles, Folder, Save };

std::vector<std::string> runFileChooser(GtkWindow* parent, ChooserKind kind,
                                        const OpenDialogOptions& options);

// Asks in a message dialog over `parent` whether the existing file `path` is to be replaced;
// true when the user chose to replace it.
bool confirmReplaceFile(GtkWindow* parent, const std::string& path);

// The glob patterns one filter entry ("*.pdf;*.PNG") adds: each pattern as written, in lower
// case and in upper case, since GTK matches patterns case-sensitively and files named
// "SCAN.PDF" must show too. "*.*" means every file, with or without an extension.
std::vector<std::string> filterPatterns(std::string_view patternList);

}  // namespace tarvex::shell
