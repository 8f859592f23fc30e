// The user's own folders for TarvexPDF, following the XDG base-directory rules.
//
// Configuration (the port, settings) lives in $XDG_CONFIG_HOME/TarvexPDF (default
// ~/.config/TarvexPDF), data the program writes for itself (the web view's storage, user
// presets) in $XDG_DATA_HOME/TarvexPDF (default ~/.local/share/TarvexPDF). Tests point both
// variables at a temporary folder. Thread rules: reads the environment only; any thread.
#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace tarvex::shell {

// The folder paths; nothing is created.
std::filesystem::path configDirectory();
std::filesystem::path dataDirectory();

// Creates `dir` and its parents; the last level is made private (0700), since it may hold the
// port and secrets.
[[nodiscard]] Status ensurePrivateDirectory(const std::filesystem::path& dir);

}  // namespace tarvex::shell
