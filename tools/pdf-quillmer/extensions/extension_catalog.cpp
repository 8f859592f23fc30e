/*
 * Resolves an extension id to its manifest, entry script, view and style, taking the bytes from
 * disk folders or from the files carried in the program. A lookup starts by building the full
 * list: official ids first, from a recognised source folder or the carried copy, then, for
 * plug-ins, the folders found in the search roots. The id is picked from that list, so the
 * precedence rules of listing also hold for scripts and views. The chosen entry or asset name must
 * pass the file-name check before it is joined to a folder or store path, and the read is bounded
 * by kMaxAssetBytes. No state is kept between calls; failures travel as error values whose kind
 * decides which text is shown.
 */
#include "extensions/extension_catalog.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/file_error_text.hpp"

namespace tarvex::extensions {
namespace fs = std::filesystem;
namespace {

// Marks a manifest origin that is not a path on disk, as in "embedded:plugins/nup-js".
constexpr std::string_view kEmbeddedPrefix = "embedded:";
constexpr std::string_view kJsRuntime = "js";
constexpr std::string_view kPluginManifest = "plugin.json";
constexpr std::string_view kFeatureManifest = "feature.json";
constexpr std::string_view kDefaultPluginEntry = "plugin.js";
constexpr std::string_view kDefaultFeatureEntry = "feature.js";

// Texts ending in Format hold one %s and go through fmt::sprintf, so a reworded text must keep
// exactly that one placeholder. Those ending in Prefix are handed to failWrapped together with a
// cause.
constexpr const char* kNoManifestFormat = "plugin.json 또는 %s.json 이 없습니다";
constexpr const char* kNotRegularFileCause = "일반 파일이 아닙니다";

// Plug-in texts.
constexpr const char* kPluginNoId = "플러그인 ID가 없습니다";
constexpr const char* kPluginNotFoundFormat = "플러그인을 찾을 수 없습니다: %s";
constexpr const char* kPluginNotJsFormat = "이 플러그인은 JS 런타임이 아닙니다 (%s)";
constexpr const char* kPluginBadEntry = "플러그인 진입 파일이 올바르지 않습니다";
constexpr const char* kPluginFileMissingFormat = "플러그인 실행 파일이 없습니다: %s";
constexpr const char* kPluginFileUncheckedPrefix = "플러그인 실행 파일을 확인하지 못했습니다";
constexpr const char* kPluginFileIsFolderFormat = "플러그인 실행 파일 경로가 폴더입니다: %s";
constexpr const char* kPluginScriptUnreadPrefix = "플러그인 스크립트를 읽지 못했습니다";
constexpr const char* kPluginAssetBadPathFormat = "플러그인 %s 파일 경로가 올바르지 않습니다";
constexpr const char* kPluginAssetUnreadFormat = "플러그인 %s 파일을 읽지 못했습니다";
constexpr const char* kPluginAssetTooLargeFormat = "플러그인 %s 파일이 너무 큽니다";

// Feature texts.
constexpr const char* kFeatureNoId = "기본 기능 ID가 없습니다";
constexpr const char* kFeatureNotFoundFormat = "기본 기능을 찾을 수 없습니다: %s";
constexpr const char* kFeatureNotJsFormat = "기본 기능은 JS 형식이 아닙니다: %s";
constexpr const char* kFeatureBadEntry = "기본 기능 진입 파일 경로가 올바르지 않습니다";
constexpr const char* kFeatureScriptUnreadPrefix = "기본 기능 실행 파일을 읽지 못했습니다";
constexpr const char* kFeatureAssetBadPathFormat = "기본 기능 %s 파일 경로가 올바르지 않습니다";
constexpr const char* kFeatureAssetUnreadFormat = "기본 기능 %s 파일을 읽지 못했습니다";
constexpr const char* kFeatureAssetTooLargeFormat = "기본 기능 %s 파일이 너무 큽니다";

// These fill the %s of the asset texts, so one format serves view, style and script.
constexpr const char* kViewLabel = "화면";
constexpr const char* kStyleLabel = "스타일";
constexpr const char* kScriptLabel = "스크립트";

// What tells the two kinds of extension apart on disk and in the carried files.
struct KindRules {
  std::string_view folder;        // "plugins", "features"
  std::string_view manifestName;  // "plugin.json", "feature.json"
  // Views an array with static storage from the header, so the span stays valid for the whole run.
  std::span<const std::string_view> officialIds;
  size_t officialThreshold;  // official folders a root needs to be taken as the source folder
};

// Three of the 17 official plug-ins, or two of the 4 official features, must be present before a
// folder counts as the source folder. A user folder that happens to hold a single official id is
// therefore not taken for it.
constexpr KindRules kPlugins{"plugins", kPluginManifest, kOfficialPluginIds, 3};
constexpr KindRules kFeatures{"features", kFeatureManifest, kOfficialFeatureIds, 2};

// The error_code overload makes an unreadable or missing path count as "no" instead of throwing.
// Links are followed, so a link to a regular file passes.
bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool isOfficial(const KindRules& rules, std::string_view id) {
  return std::ranges::find(rules.officialIds, id) != rules.officialIds.end();
}

// The key of a carried file, for example "plugins/nup-js/plugin.json". It is built with "/" on
// every platform, unlike a joined fs::path.
std::string storePath(const KindRules& rules, std::string_view id, std::string_view name) {
  return fmt::format("{}/{}/{}", rules.folder, id, name);
}

std::optional<std::string_view> carriedFile(const ExtensionSources& sources,
                                            const std::string& path) {
  // Calling an empty std::function would throw, so an unset source is treated like a file that is
  // not carried.
  if (!sources.carried) return std::nullopt;
  return sources.carried(path);
}

// The entries of `dir` in name order; an unreadable folder fails with the system's reason.
Result<std::vector<fs::directory_entry>> entriesByName(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(pdf::fileError(dir, ec));
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(pdf::fileError(dir, ec));
    entries.push_back(*it);
  }
  // Directory iteration has no defined order. Sorting fixes which ".json" file is taken as a
  // fallback manifest and which of two folders with the same id in one root is listed.
  std::ranges::sort(entries, {}, [](const fs::directory_entry& e) { return e.path().filename(); });
  return entries;
}

// Collects the candidate folders in order of precedence, then keeps the ones that exist. With
// programDir "/opt/app/bin" a development build tries "/opt/app/bin/plugins", "/opt/app/plugins"
// and "/opt/plugins", then the working folder and last the data folder; a release build tries the
// first and the data folder. The order matters because listPlugins keeps the first plug-in found
// with an id.
std::vector<fs::path> searchRoots(const ExtensionSources& sources, const KindRules& rules) {
  const bool development = sources.build == BuildType::development;
  std::vector<fs::path> candidates;
  // An empty base must be skipped: joined with "plugins" it would give a relative path, which
  // resolves against the working folder, and a release build must not look there.
  if (!sources.programDir.empty()) {
    candidates.push_back(sources.programDir / rules.folder);
    if (development) {
      candidates.push_back(sources.programDir / ".." / rules.folder);
      candidates.push_back(sources.programDir / ".." / ".." / rules.folder);
    }
  }
  if (development && !sources.workingDir.empty()) {
    candidates.push_back(sources.workingDir / rules.folder);
    candidates.push_back(sources.workingDir / "tools" / "pdf-quillmer" / rules.folder);
  }
  if (!sources.dataDir.empty()) candidates.push_back(sources.dataDir / rules.folder);

  std::vector<fs::path> roots;
  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    const fs::path cleaned = fs::path(trimWhiteSpace(candidate.string())).lexically_normal();
    if (cleaned.empty() || cleaned == "." || !isFolder(cleaned)) continue;
    // One folder reached by two spellings (a link, "..") is searched once. Paths compare exactly:
    // two names that differ only in letter case are two folders here.
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(cleaned, ec);
    // When the canonical form cannot be computed, the cleaned spelling serves as the key, so the
    // folder is still searched.
    if (!seen.insert(ec ? cleaned.string() : canonical.string()).second) continue;
    // The cleaned path is returned, not the canonical one; the canonical form serves just to
    // detect repeats.
    roots.push_back(cleaned);
  }
  return roots;
}

// Counts the official ids whose manifest lies under the root. Looking at the manifests rather than
// the folder's name tells a source folder from a user's "plugins" folder.
bool looksLikeOfficialRoot(const fs::path& root, const KindRules& rules) {
  size_t found = 0;
  for (const auto id : rules.officialIds) {
    if (isRegularFile(root / id / rules.manifestName)) ++found;
  }
  return found >= rules.officialThreshold;
}

// The source folder of an official extension in a development build; empty otherwise.
fs::path findRepoOfficialDir(const ExtensionSources& sources, const KindRules& rules,
                             std::string_view id) {
  // This is what ties a release build to the carried copies: with no source folder, both the
  // manifests and the files of official extensions fall through to them.
  if (sources.build != BuildType::development) return {};
  for (const auto& root : searchRoots(sources, rules)) {
    if (looksLikeOfficialRoot(root, rules) && isRegularFile(root / id / rules.manifestName)) {
      return root / id;
    }
  }
  return {};
}

// A manifest candidate: nothing when it is not there or cannot be read (the next one is tried);
// a manifest past the limit fails the folder.
std::optional<Result<std::string>> readManifestCandidate(const fs::path& path) {
  if (!isRegularFile(path)) return std::nullopt;
  auto bytes = pdf::readFileBytes(path, kMaxAssetBytes);
  // Gives a filled optional holding an error for an oversized manifest, which stops the caller's
  // search, while other read errors give an empty one, which continues it.
  if (!bytes && bytes.error().kind != ErrorKind::tooLarge) return std::nullopt;
  return bytes;
}

// Compares the last suffix without regard to ASCII case: "A.JSON" passes, "a.json.bak" does not. A
// file named just ".json" passes too, though fs::path::extension() would report no extension for
// it.
bool hasJsonExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && lowerAscii(name.substr(dot)) == ".json";
}

// Expects a path without a trailing separator, since filename() would be empty then and the
// "<folder>.json" candidate and the id fallback would lose their name.
Result<std::string> readPluginManifestBytes(const fs::path& dir) {
  const std::string base = dir.filename().string();
  for (const auto& name : {std::string(kPluginManifest), base + ".json"}) {
    // The test is on the optional, not on the result inside it, so a size error is returned here
    // as well as the bytes.
    if (auto bytes = readManifestCandidate(dir / name)) return std::move(*bytes);
  }
  auto entries = entriesByName(dir);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    std::error_code ec;
    if (entry.is_directory(ec) || !hasJsonExtension(entry.path().filename().string())) continue;
    if (auto bytes = readManifestCandidate(entry.path())) return std::move(*bytes);
  }
  return fail(ErrorKind::notFound, fmt::sprintf(kNoManifestFormat, base));
}

// Accepts anything that exists and is not a folder. It merely chooses between entry names; whether
// the file can be read is settled later by readUserPluginFile.
bool pluginFileExists(const fs::path& dir, std::string_view name) {
  const auto trimmed = trimWhiteSpace(name);
  if (trimmed.empty()) return false;
  std::error_code ec;
  const fs::path path = dir / trimmed;
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

Result<PluginInfo> loadOfficialPlugin(const ExtensionSources& sources, std::string_view id) {
  if (const auto dir = findRepoOfficialDir(sources, kPlugins, id); !dir.empty()) {
    // The source manifest counts only if it declares the id asked for. A broken or renamed one
    // falls through to the carried copy instead of dropping the plug-in from the list.
    if (auto info = loadPluginManifestFromDir(dir); info && info->id == id) {
      info->builtin = true;
      return info;
    }
  }
  const auto bytes = carriedFile(sources, storePath(kPlugins, id, kPluginManifest));
  if (!bytes) {
    // The bare store path is enough as a text, because listPlugins discards this error and leaves
    // the plug-in out.
    return fail(ErrorKind::notFound, storePath(kPlugins, id, kPluginManifest));
  }
  auto info =
      parsePluginManifest(*bytes, fmt::format("{}{}/{}", kEmbeddedPrefix, kPlugins.folder, id), id);
  if (info) info->builtin = true;
  return info;
}

Result<FeatureInfo> loadOfficialFeature(const ExtensionSources& sources, std::string_view id) {
  if (const auto dir = findRepoOfficialDir(sources, kFeatures, id); !dir.empty()) {
    // Features accept just "feature.json"; the search for other manifest names applies to
    // plug-ins.
    if (auto bytes = pdf::readFileBytes(dir / kFeatureManifest, kMaxAssetBytes)) {
      auto info = parseFeatureManifest(*bytes, dir.string(), dir.filename().string());
      if (info && info->id == id) return info;
    }
  }
  const auto bytes = carriedFile(sources, storePath(kFeatures, id, kFeatureManifest));
  if (!bytes) {
    return fail(ErrorKind::notFound, storePath(kFeatures, id, kFeatureManifest));
  }
  return parseFeatureManifest(*bytes, fmt::format("{}{}/{}", kEmbeddedPrefix, kFeatures.folder, id),
                              id);
}

// Returns a copy on purpose: the callers pass a temporary list, and a pointer or reference into it
// would dangle after the call's expression ends.
template <class Info>
std::optional<Info> findById(const std::vector<Info>& list, std::string_view id) {
  const auto it = std::ranges::find(list, id, &Info::id);
  if (it == list.end()) return std::nullopt;
  return *it;
}

// A file of a user folder on disk, examined before it is read.
Result<std::string> readUserPluginFile(const fs::path& dir, std::string_view name, uint64_t limit) {
  const fs::path path = dir / name;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  // A missing file is tested before ec, because fs::status can set ec for it too; in the other
  // order the user would read "could not be checked" instead of "missing".
  if (status.type() == fs::file_type::not_found) {
    return fail(ErrorKind::notFound, fmt::sprintf(kPluginFileMissingFormat, std::string(name)));
  }
  if (ec) return failWrapped(kPluginFileUncheckedPrefix, pdf::fileError(path, ec));
  if (status.type() == fs::file_type::directory) {
    return fail(ErrorKind::invalidArgument,
                fmt::sprintf(kPluginFileIsFolderFormat, std::string(name)));
  }
  // A pipe or a device would block the read or never end.
  if (status.type() != fs::file_type::regular) {
    return failWrapped(
        kPluginFileUncheckedPrefix,
        Error{ErrorKind::unsupported, fmt::format("{}: {}", path.string(), kNotRegularFileCause)});
  }
  auto bytes = pdf::readFileBytes(path, limit);
  if (!bytes) return failWrapped(kPluginScriptUnreadPrefix, bytes.error());
  return bytes;
}

// A carried file, limited like a file on disk.
Result<std::string> readCarried(const ExtensionSources& sources, const std::string& path,
                                uint64_t limit, Error missing) {
  const auto bytes = carriedFile(sources, path);
  if (!bytes) return std::unexpected(std::move(missing));
  // The size is checked on the view, before the bytes are copied into a string.
  if (bytes->size() > limit) return fail(ErrorKind::tooLarge, path);
  return std::string(*bytes);
}

// A file of an official extension: from its source folder first in a development build (any
// failure there falls through), then the carried copy.
std::optional<std::string> readFromSourceFolder(const ExtensionSources& sources,
                                                const KindRules& rules, std::string_view id,
                                                std::string_view name, uint64_t limit) {
  // The choice is made anew for each file, so in a development build the view can come from the
  // source folder while a style missing there comes from the carried copy.
  const auto dir = findRepoOfficialDir(sources, rules, id);
  if (dir.empty() || !isRegularFile(dir / name)) return std::nullopt;
  auto bytes = pdf::readFileBytes(dir / name, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Result<std::string> readPluginFile(const ExtensionSources& sources, const PluginInfo& info,
                                   std::string_view name, uint64_t limit) {
  // The builtin flag, set by listPlugins and not left to the manifest, decides where bytes may
  // come from. A user plug-in is read from its own folder and has no fallback to the carried
  // files.
  if (!info.builtin) return readUserPluginFile(info.dir, name, limit);
  if (auto bytes = readFromSourceFolder(sources, kPlugins, info.id, name, limit)) {
    return std::move(*bytes);
  }
  return readCarried(
      sources, storePath(kPlugins, info.id, name), limit,
      Error{ErrorKind::notFound, fmt::sprintf(kPluginFileMissingFormat, std::string(name))});
}

// Features have no user variant, so there is no flag to test. A file found in neither place is
// reported as the system's "no such file" error, which featureScript and readAsset then wrap in
// their own text.
Result<std::string> readFeatureFile(const ExtensionSources& sources, const FeatureInfo& info,
                                    std::string_view name, uint64_t limit) {
  if (auto bytes = readFromSourceFolder(sources, kFeatures, info.id, name, limit)) {
    return std::move(*bytes);
  }
  const auto path = storePath(kFeatures, info.id, name);
  return readCarried(
      sources, path, limit,
      pdf::fileError(path, std::make_error_code(std::errc::no_such_file_or_directory)));
}

// The texts of one kind's view and style reads.
struct AssetTexts {
  // Each text takes the asset's label as its single argument.
  const char* badPath;
  const char* unread;
  const char* tooLarge;
};

constexpr AssetTexts kPluginAssetTexts{kPluginAssetBadPathFormat, kPluginAssetUnreadFormat,
                                       kPluginAssetTooLargeFormat};
constexpr AssetTexts kFeatureAssetTexts{kFeatureAssetBadPathFormat, kFeatureAssetUnreadFormat,
                                        kFeatureAssetTooLargeFormat};

// Checks the name, reads through the given reader and words the failure for one asset. The reader
// takes the trimmed name and a byte limit, which lets plug-ins and features share this code
// although their files are found differently.
template <class Read>
Result<std::string> readAsset(std::string_view rawName, const char* label, const AssetTexts& texts,
                              const Read& read) {
  const auto name = trimWhiteSpace(rawName);
  // Naming no view or no style is valid and yields an empty text, not an error.
  if (name.empty()) return std::string();
  if (!safePluginAssetName(name)) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(texts.badPath, label));
  }
  auto bytes = read(name, kMaxAssetBytes);
  if (!bytes && bytes.error().kind == ErrorKind::tooLarge) {
    return fail(ErrorKind::tooLarge, fmt::sprintf(texts.tooLarge, label));
  }
  if (!bytes) return failWrapped(fmt::sprintf(texts.unread, label), bytes.error());
  return bytes;
}

// Both assets must be readable before anything is returned: an error in the view is reported
// first, and an error in the style also discards a view that was read.
template <class Info, class Read>
Result<UIBundle> readBundle(const Info& info, const AssetTexts& texts, const Read& read) {
  UIBundle bundle;
  bundle.uiRoot = std::string(trimWhiteSpace(info.uiRoot));
  auto view = readAsset(info.view, kViewLabel, texts, read);
  if (!view) return std::unexpected(view.error());
  auto style = readAsset(info.style, kStyleLabel, texts, read);
  if (!style) return std::unexpected(style.error());
  bundle.view = std::move(*view);
  bundle.style = std::move(*style);
  return bundle;
}

// The entry to read, "" when it is not a safe name.
std::string entryName(std::string_view entry, std::string_view fallback) {
  // The fallback applies to a blank entry, not to an unsafe one: "" becomes "plugin.js", while
  // "../a.js" gives "", which the callers report as a bad entry.
  auto name = trimWhiteSpace(entry);
  if (name.empty()) name = fallback;
  return safePluginAssetName(name) ? std::string(name) : std::string();
}

// Searches the same list the page is shown, so an id resolves to the extension that won there, and
// a plug-in left out of the list cannot be reached by its id.
Result<PluginInfo> findPlugin(const ExtensionSources& sources, std::string_view rawId) {
  const auto id = trimWhiteSpace(rawId);
  if (id.empty()) return fail(ErrorKind::invalidArgument, kPluginNoId);
  auto info = findById(listPlugins(sources), id);
  if (!info) return fail(ErrorKind::notFound, fmt::sprintf(kPluginNotFoundFormat, std::string(id)));
  return std::move(*info);
}

Result<FeatureInfo> findFeature(const ExtensionSources& sources, std::string_view rawId) {
  const auto id = trimWhiteSpace(rawId);
  if (id.empty()) return fail(ErrorKind::invalidArgument, kFeatureNoId);
  auto info = findById(listFeatures(sources), id);
  if (!info)
    return fail(ErrorKind::notFound, fmt::sprintf(kFeatureNotFoundFormat, std::string(id)));
  return std::move(*info);
}

}  // namespace

std::vector<fs::path> pluginSearchRoots(const ExtensionSources& sources) {
  return searchRoots(sources, kPlugins);
}

std::vector<fs::path> featureSearchRoots(const ExtensionSources& sources) {
  return searchRoots(sources, kFeatures);
}

// Accepts a plain file name such as "view.html". The search for ".." covers the whole name, so
// "a..b.js" is refused along with "../a.js". The function trims but returns just a verdict, so
// callers must trim before they use the name, as readAsset and entryName do; otherwise the name
// read would differ from the name checked.
bool safePluginAssetName(std::string_view rawName) {
  const auto name = trimWhiteSpace(rawName);
  // "." names the folder itself.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  // No folder part in either spelling of a separator, and no drive ("C:name").
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  // Leaves the last word to the platform's own path rules: the name must be its own final
  // component, with no root and no parent.
  const fs::path path(name);
  return !path.is_absolute() && path.filename() == path;
}

Result<PluginInfo> loadPluginManifestFromDir(const fs::path& dir) {
  auto bytes = readPluginManifestBytes(dir);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string base = dir.filename().string();
  auto info = parsePluginManifest(*bytes, dir.string(), base);
  if (!info) return info;
  // In a folder "my-tool" without "plugin.js" but with "my-tool.js", the entry becomes
  // "my-tool.js". The value alone is compared, so a manifest that spells out "plugin.js" is
  // treated the same. If neither file exists the entry stays, and reading the script later reports
  // it as missing.
  if (info->entry == kDefaultPluginEntry && !pluginFileExists(dir, kDefaultPluginEntry)) {
    if (const auto named = base + ".js"; pluginFileExists(dir, named)) info->entry = named;
  }
  return info;
}

// Lists official plug-ins first, then user plug-ins root by root. The first holder of an id wins,
// so a plug-in beside the program hides one with the same id in the data folder.
std::vector<PluginInfo> listPlugins(const ExtensionSources& sources) {
  std::vector<PluginInfo> list;
  std::set<std::string, std::less<>> seen;
  for (const auto id : kOfficialPluginIds) {
    auto info = loadOfficialPlugin(sources, id);
    if (!info || info->id.empty() || seen.contains(info->id)) continue;
    info->builtin = true;
    seen.insert(info->id);
    list.push_back(std::move(*info));
  }
  for (const auto& root : pluginSearchRoots(sources)) {
    auto entries = entriesByName(root);
    // One unreadable root is skipped so that the others are still listed.
    if (!entries) continue;
    for (const auto& entry : *entries) {
      std::error_code ec;
      if (!entry.is_directory(ec)) continue;
      auto info = loadPluginManifestFromDir(entry.path());
      // The official check is needed besides the seen set: an official id whose manifest failed to
      // load was not added to the set, and a user folder could otherwise take its place.
      if (!info || info->id.empty() || seen.contains(info->id) || isOfficial(kPlugins, info->id)) {
        continue;
      }
      // Set here whatever the manifest gave, because this flag and the folder below steer
      // readPluginFile to the disk.
      info->builtin = false;
      info->dir = entry.path().string();
      seen.insert(info->id);
      list.push_back(std::move(*info));
    }
  }
  return list;
}

// No search root is walked for further ids: a folder under "features" counts only as the source of
// an official id, and only in a development build.
std::vector<FeatureInfo> listFeatures(const ExtensionSources& sources) {
  std::vector<FeatureInfo> list;
  std::set<std::string, std::less<>> seen;
  for (const auto id : kOfficialFeatureIds) {
    auto info = loadOfficialFeature(sources, id);
    if (!info || info->id.empty() || seen.contains(info->id)) continue;
    seen.insert(info->id);
    list.push_back(std::move(*info));
  }
  return list;
}

// The checks run from the id to the runtime to the entry name, and the file is touched only after
// all three pass. Other read failures are returned as they come, since readPluginFile already
// words them for plug-ins.
Result<std::string> pluginScript(const ExtensionSources& sources, std::string_view id) {
  auto info = findPlugin(sources, id);
  if (!info) return std::unexpected(info.error());
  // Only scripts run, and only in the page: any other runtime (an "exe" with its program) is
  // listed but never started.
  if (lowerAscii(info->runtime) != kJsRuntime) {
    return fail(ErrorKind::unsupported, fmt::sprintf(kPluginNotJsFormat, info->runtime));
  }
  const auto entry = entryName(info->entry, kDefaultPluginEntry);
  if (entry.empty()) return fail(ErrorKind::invalidArgument, kPluginBadEntry);
  // The script is handed to the page whole, like a view: a huge one would be read, encoded and
  // evaluated at several times its size.
  auto bytes = readPluginFile(sources, *info, entry, kMaxAssetBytes);
  // For a user plug-in this error has already passed through failWrapped, so the test relies on
  // the wrapper keeping the kind of its cause.
  if (!bytes && bytes.error().kind == ErrorKind::tooLarge) {
    return fail(ErrorKind::tooLarge, fmt::sprintf(kPluginAssetTooLargeFormat, kScriptLabel));
  }
  return bytes;
}

Result<std::string> featureScript(const ExtensionSources& sources, std::string_view id) {
  auto info = findFeature(sources, id);
  if (!info) return std::unexpected(info.error());
  if (lowerAscii(info->runtime) != kJsRuntime) {
    return fail(ErrorKind::unsupported, fmt::sprintf(kFeatureNotJsFormat, info->runtime));
  }
  const auto entry = entryName(info->entry, kDefaultFeatureEntry);
  if (entry.empty()) return fail(ErrorKind::invalidArgument, kFeatureBadEntry);
  auto bytes = readFeatureFile(sources, *info, entry, kMaxAssetBytes);
  if (!bytes && bytes.error().kind == ErrorKind::tooLarge) {
    return fail(ErrorKind::tooLarge, fmt::sprintf(kFeatureAssetTooLargeFormat, kScriptLabel));
  }
  // Unlike the plug-in path, readFeatureFile returns bare causes, so the text for the page is put
  // in front here.
  if (!bytes) return failWrapped(kFeatureScriptUnreadPrefix, bytes.error());
  return bytes;
}

// The runtime is not consulted, so a plug-in whose script is refused for its runtime can still
// supply its view and style.
Result<UIBundle> pluginUI(const ExtensionSources& sources, std::string_view id) {
  auto info = findPlugin(sources, id);
  if (!info) return std::unexpected(info.error());
  return readBundle(*info, kPluginAssetTexts, [&](std::string_view name, uint64_t limit) {
    return readPluginFile(sources, *info, name, limit);
  });
}

Result<UIBundle> featureUI(const ExtensionSources& sources, std::string_view id) {
  auto info = findFeature(sources, id);
  if (!info) return std::unexpected(info.error());
  // Capturing by reference is fine because readBundle uses the reader during the call and does not
  // keep it.
  return readBundle(*info, kFeatureAssetTexts, [&](std::string_view name, uint64_t limit) {
    return readFeatureFile(sources, *info, name, limit);
  });
}

}  // namespace tarvex::extensions
