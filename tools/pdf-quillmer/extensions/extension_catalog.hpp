// Where the program's extensions are found, and the reading of their files for the page.
//
// The official plug-ins and features are carried inside the program, at the store paths
// "plugins/<id>/<file>" and "features/<id>/<file>". User plug-ins are folders named by their id
// in the search roots: beside the program and in the user's data folder
// ($XDG_DATA_HOME/TarvexPDF/plugins). A development build — decided when the program is built,
// never guessed from what lies on disk — also looks above the program and in the working folder,
// and reads an official extension from its source folder there, so that edits show without a
// rebuild. A release build never looks at the working folder or its parents: a folder the user
// merely started the program in cannot bring a view or a script into the page.
//
// Nothing is kept: every call lists and reads the folders and the carried files afresh. No
// extension code runs here; a runtime other than "js" is listed but never started.
// Thread rules: pure functions over the file system and the carried files; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "extensions/extension_manifest.hpp"

namespace tarvex::extensions {

enum class BuildType { release, development };

// The carried file at `storePath` ("plugins/nup-js/plugin.json"); nothing when there is none.
// The bytes live as long as the program.
using CarriedFiles = std::function<std::optional<std::string_view>(std::string_view storePath)>;

// Everything the lookups read besides the folders themselves.
struct ExtensionSources {
  CarriedFiles carried;              // unset: the program carries nothing
  std::filesystem::path programDir;  // empty when unknown
  std::filesystem::path workingDir;  // empty when unknown; read by development builds only
  std::filesystem::path dataDir;     // the user's data folder; empty when unknown
  BuildType build = BuildType::release;
};

// The largest script, view or style sheet handed to the page (2 MiB); manifests share the limit.
inline constexpr uint64_t kMaxAssetBytes = 2 * 1024 * 1024;

// The official ids in their fixed order: the order of the plug-in menu and the switcher.
inline constexpr std::array<std::string_view, 17> kOfficialPluginIds{
    "nup-js",
    "saddle-stitch-js",
    "partial-saddle-stitch-js",
    "cut-stack-js",
    "interleave-documents-js",
    "page-numbers-js",
    "numbering-js",
    "book-cover-js",
    "page-overlay-js",
    "masking-tape-js",
    "draw-rect-js",
    "page-rotate-js",
    "scan-center-js",
    "scan-deskew-js",
    "page-bleed-js",
    "print-prep-js",
    "custom-nup-js",
};
inline constexpr std::array<std::string_view, 4> kOfficialFeatureIds{"page-split", "page-join",
                                                                     "page-repeat", "page-shift"};

// The existing folders searched for extensions, in order, each once (two spellings of one folder
// count as one).
std::vector<std::filesystem::path> pluginSearchRoots(const ExtensionSources& sources);
std::vector<std::filesystem::path> featureSearchRoots(const ExtensionSources& sources);

// A file name an extension may name: after trimming not empty, without "..", not absolute and
// without a folder part.
bool safePluginAssetName(std::string_view name);

// The manifest of the user plug-in folder `dir`: "plugin.json", else "<folder name>.json", else
// the first ".json" file in name order; the id falls back to the folder's name and an entry
// "plugin.js" that is not there to "<folder name>.js" when that is.
[[nodiscard]] Result<PluginInfo> loadPluginManifestFromDir(const std::filesystem::path& dir);

// The official plug-ins in the fixed order, then the user plug-ins; an extension whose manifest
// is missing or broken, an empty id, a repeated id and a user folder claiming an official id are
// left out. Never fails.
std::vector<PluginInfo> listPlugins(const ExtensionSources& sources);
// The official features in the fixed order (there are no user features). Never fails.
std::vector<FeatureInfo> listFeatures(const ExtensionSources& sources);

// The entry script's text, for the page to evaluate (at most kMaxAssetBytes). The errors are the
// texts the page shows: an unknown id, a runtime other than "js", an unsafe entry, a missing
// file, a file past the limit.
[[nodiscard]] Result<std::string> pluginScript(const ExtensionSources& sources,
                                               std::string_view id);
[[nodiscard]] Result<std::string> featureScript(const ExtensionSources& sources,
                                                std::string_view id);

// The view and style texts (each at most kMaxAssetBytes) and the root id.
[[nodiscard]] Result<UIBundle> pluginUI(const ExtensionSources& sources, std::string_view id);
[[nodiscard]] Result<UIBundle> featureUI(const ExtensionSources& sources, std::string_view id);

}  // namespace tarvex::extensions
