/*
 * Checks how plug-ins and features are found, listed, parsed and served, by writing extension
 * folders into a fixture directory and reading them back through the catalog's functions.
 * `CarriedStore` stands for the files inside the program and is loaded from the source tree, so
 * the tests that use it also check the real official manifests and scripts. `CatalogTest` turns
 * that store and its own folders into an `ExtensionSources`, either as a release or as a
 * development build. Each test writes its folders first and then asks for lists, search roots,
 * scripts or views; the last group needs no folders and checks names, manifests and JSON keys
 * directly.
 */
#include "extensions/extension_catalog.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::extensions {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// The parent folders come first because an output stream does not create them. Binary mode keeps
// the byte count exact, which the tests at the size limit depend on, and the temporary stream is
// closed when its statement ends, so the file is complete on return.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Creates `dir` by itself first, so that an empty `files` still leaves a folder behind.
void writeFolder(const fs::path& dir, const Files& files) {
  fs::create_directories(dir);
  for (const auto& [name, text] : files) writeFile(dir / name, text);
}

// The official folders as this source tree holds them, keyed by store path: what the program
// carries.
struct CarriedStore {
  // The transparent `std::less<>` lets `find` take a `string_view` without building a string for
  // each lookup.
  std::map<std::string, std::string, std::less<>> files;

  // Without TARVEX_TEST_SOURCE_DIR the tests must be run from the top of the source tree. A
  // missing `plugins` or `features` folder makes the directory iterator throw, so a wrong folder
  // ends in an error and not in an empty store.
  CarriedStore() {
    const char* source = std::getenv("TARVEX_TEST_SOURCE_DIR");
    const fs::path program = fs::path(source ? source : ".") / "tools" / "pdf-quillmer";
    for (const auto* folder : {"plugins", "features"}) {
      for (const auto& entry : fs::recursive_directory_iterator(program / folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // The key is relative to the program's source folder and has forward slashes on every
        // platform: <program>/plugins/nup-js/plugin.js is stored as "plugins/nup-js/plugin.js".
        files.emplace(fs::relative(entry.path(), program).generic_string(), std::move(bytes));
      }
    }
  }

  // The function holds `this`, and the views it returns point into `files`; the store has to stay
  // in place and unchanged for as long as either is in use. An unknown path gives `nullopt`, which
  // differs from a file that is carried but empty.
  CarriedFiles reader() const {
    return [this](std::string_view path) -> std::optional<std::string_view> {
      const auto it = files.find(path);
      if (it == files.end()) return std::nullopt;
      return std::string_view(it->second);
    };
  }
};

// Loaded once, on the first call, and kept until the test program ends, so a reader copied into
// any `ExtensionSources` stays valid.
const CarriedStore& carried() {
  static const CarriedStore store;
  return store;
}

// Keeps the order of the list, so comparing the result checks the order as well as the members.
// Works for plug-ins and features alike.
std::vector<std::string> idsOf(const auto& list) {
  std::vector<std::string> ids;
  for (const auto& info : list) ids.push_back(info.id);
  return ids;
}

// Drops the official plug-ins, so that a test can state the user plug-ins it expects without
// repeating the official set.
std::vector<PluginInfo> userPlugins(const ExtensionSources& sources) {
  std::vector<PluginInfo> user;
  for (auto& info : listPlugins(sources)) {
    if (!info.builtin) user.push_back(info);
  }
  return user;
}

// `bin`, `data` and `work` are siblings under one fixture folder. A search that climbs from the
// program's folder therefore reaches `dir_` itself, where a test can plant a plug-in. GoogleTest
// makes a new fixture object for each test, so no folders carry over.
class CatalogTest : public ::testing::Test {
 protected:
  testing::FixtureDir dir_;
  fs::path program() const { return dir_.path() / "bin"; }
  fs::path data() const { return dir_.path() / "data"; }
  fs::path working() const { return dir_.path() / "work"; }

  // Only the program's folder is created here. The working and data folders are merely named and
  // exist just where a test writes into them, so the lookups have to cope with missing ones.
  ExtensionSources release() const {
    fs::create_directories(program());
    return {.carried = carried().reader(),
            .programDir = program(),
            .workingDir = working(),
            .dataDir = data(),
            .build = BuildType::release};
  }
  // Differs from `release()` in the build type alone, so any difference in the results comes from
  // that.
  ExtensionSources development() const {
    auto sources = release();
    sources.build = BuildType::development;
    return sources;
  }
};

TEST_F(CatalogTest, ReleaseListsTheCarriedSetInOrderThenTheUserPlugins) {
  writeFolder(data() / "plugins" / "my-tool", {{"plugin.json", R"({"name": "내 도구"})"}});
  const auto plugins = listPlugins(release());

  // The official ids lead in the order of their constant, and the user plug-in, whose id comes
  // from its folder name, follows them.
  std::vector<std::string> expected(kOfficialPluginIds.begin(), kOfficialPluginIds.end());
  expected.push_back("my-tool");
  EXPECT_EQ(idsOf(plugins), expected);
  for (size_t i = 0; i < kOfficialPluginIds.size(); ++i) {
    EXPECT_TRUE(plugins[i].builtin) << plugins[i].id;
    EXPECT_EQ(plugins[i].dir, "embedded:plugins/" + plugins[i].id);
    EXPECT_EQ(plugins[i].runtime, "js") << plugins[i].id;
    EXPECT_EQ(plugins[i].entry, "plugin.js") << plugins[i].id;
  }
  // These names differ from the ids, so they cannot be the fall-back of a nameless manifest: they
  // show that the carried manifests were really read.
  EXPECT_EQ(plugins[0].name, "N-up 배치");
  EXPECT_EQ(plugins[4].name, "두 문서 교차 합치기");
  EXPECT_FALSE(plugins.back().builtin);
  EXPECT_EQ(plugins.back().name, "내 도구");

  const auto features = listFeatures(release());
  EXPECT_EQ(idsOf(features),
            std::vector<std::string>(kOfficialFeatureIds.begin(), kOfficialFeatureIds.end()));
  for (const auto& feature : features) {
    EXPECT_EQ(feature.dir, "embedded:features/" + feature.id);
    EXPECT_EQ(feature.entry, "feature.js") << feature.id;
  }
  EXPECT_EQ(features[0].name, "페이지 나누기");

  // Each official entry script is there to be read.
  for (const auto& info : plugins) {
    if (!info.builtin) continue;
    EXPECT_TRUE(pluginScript(release(), info.id).has_value()) << info.id;
  }
  for (const auto& info : features) {
    EXPECT_TRUE(featureScript(release(), info.id).has_value()) << info.id;
  }
}

// One root holding many user folders: which are listed, in name order, and as what.
TEST_F(CatalogTest, UserFoldersAreListedByTheirManifestsAndBrokenOrClaimingOnesAreLeftOut) {
  const fs::path root = program() / "plugins";
  // Has no plugin.json: a manifest named after its folder is accepted, and its entry is then
  // expected to be my-tool.js instead of the default plugin.js.
  writeFolder(root / "my-tool", {{"my-tool.json", R"({"version": "0.1"})"}, {"my-tool.js", "x"}});
  // Neither file has a known manifest name, so the first JSON file by name is taken: aa.JSON
  // before zz.json, with the extension matched in any letter case. No entry script exists here,
  // and the folder is listed all the same.
  writeFolder(root / "any-json",
              {{"zz.json", R"({"id": "second-json"})"}, {"aa.JSON", R"({"id": "first-json"})"}});
  // Covers the clean-up on the way into the list: " EXE " becomes "exe", and " run " becomes the
  // entry "run".
  writeFolder(root / "launcher",
              {{"plugin.json", R"({"runtime": " EXE ", "executable": " run "})"}});
  // This folder and the next two are left out: one manifest does not parse, one is absent, and one
  // has an id that is no string.
  writeFolder(root / "not-json", {{"plugin.json", "{ id: nope"}});
  writeFolder(root / "no-manifest", {{"plugin.js", "x"}});
  writeFolder(root / "number-id", {{"plugin.json", R"({"id": 5})"}});
  // The blanks are trimmed before the id is compared, so " nup-js " still counts as the official
  // id and the folder is left out.
  writeFolder(root / "claims-official", {{"plugin.json", R"({"id": " nup-js "})"}});
  // Two folders with one id: dup-a comes first by folder name and keeps it, so the listed name is
  // "first".
  writeFolder(root / "dup-a", {{"plugin.json", R"({"id": "dup", "name": "first"})"}});
  writeFolder(root / "dup-b", {{"plugin.json", R"({"id": "dup", "name": "second"})"}});
  // Well-formed JSON whose padding alone is kMaxAssetBytes long, so the whole manifest is over the
  // limit and its size is the only reason to leave it out.
  writeFolder(root / "huge", {{"plugin.json", R"({"id": "huge", "pad": ")" +
                                                  std::string(kMaxAssetBytes, ' ') + "\"}"}});
  // A manifest lying directly in the root, not in a folder of its own, makes no plug-in.
  writeFile(root / "loose.json", R"({"id": "loose"})");

  struct Expected {
    std::string id, name, runtime, entry;
  };
  // The order is that of the folder names (any-json, dup-a, launcher, my-tool), not of the ids;
  // that is why "first-json" stands before "dup".
  const std::vector<Expected> expected{
      {"first-json", "first-json", "js", "plugin.js"},
      {"dup", "first", "js", "plugin.js"},
      {"launcher", "launcher", "exe", "run"},
      {"my-tool", "my-tool", "js", "my-tool.js"},
  };
  const auto user = userPlugins(release());
  // Must stop the test on a mismatch, because the loop and the check after it index `user` by the
  // expected positions.
  ASSERT_EQ(user.size(), expected.size()) << ::testing::PrintToString(idsOf(user));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(user[i].id, expected[i].id);
    EXPECT_EQ(user[i].name, expected[i].name);
    EXPECT_EQ(user[i].runtime, expected[i].runtime);
    EXPECT_EQ(user[i].entry, expected[i].entry);
    EXPECT_FALSE(user[i].builtin);
  }
  EXPECT_EQ(user[3].dir, (root / "my-tool").string());
}

TEST_F(CatalogTest, ReleaseSearchesBesideTheProgramAndTheDataFolderOnly) {
  // A manifest of "{}" is enough to be listed under the folder's name, so a folder missing from a
  // result means that its root was not searched.
  writeFolder(working() / "plugins" / "planted", {{"plugin.json", "{}"}});
  writeFolder(working() / "tools" / "pdf-quillmer" / "plugins" / "planted-too",
              {{"plugin.json", "{}"}});
  // Sits in the parent of `bin`, the place only a climb from the program's folder finds.
  writeFolder(dir_.path() / "plugins" / "above-program", {{"plugin.json", "{}"}});
  writeFolder(data() / "plugins" / "mine", {{"plugin.json", "{}"}});
  writeFolder(program() / "plugins" / "beside", {{"plugin.json", "{}"}});

  EXPECT_EQ(pluginSearchRoots(release()),
            (std::vector<fs::path>{program() / "plugins", data() / "plugins"}));
  // The order follows the roots, the program's folder before the data folder. A development build
  // puts its extra roots between these two.
  EXPECT_EQ(idsOf(userPlugins(release())), (std::vector<std::string>{"beside", "mine"}));
  // A development build looks above the program and in the working folder too.
  EXPECT_EQ(
      idsOf(userPlugins(development())),
      (std::vector<std::string>{"beside", "above-program", "planted", "planted-too", "mine"}));
}

TEST_F(CatalogTest, ARootReachedTwiceIsSearchedOnce) {
  writeFolder(program() / "plugins" / "once", {{"plugin.json", "{}"}});
  fs::create_directories(working());
  // The link and the data path below give the same folder two more spellings. Nothing creates
  // `sub`, so "bin/./sub/.." has to be reduced as text. The expected list keeps the first spelling
  // found and has no entry for roots that do not exist.
  fs::create_symlink(program() / "plugins", working() / "plugins");
  auto sources = development();
  sources.dataDir = program() / "." / "sub" / "..";
  EXPECT_EQ(pluginSearchRoots(sources), (std::vector<fs::path>{program() / "plugins"}));

  // Names that differ only in letter case are two folders here, and both are searched.
  const fs::path upper = dir_.path() / "Data";
  const fs::path lower = dir_.path() / "data";
  // The two calls make two folders only on a file system that tells letter case apart.
  fs::create_directories(upper / "plugins");
  fs::create_directories(lower / "plugins");
  EXPECT_EQ(pluginSearchRoots({.programDir = upper, .dataDir = lower}),
            (std::vector<fs::path>{upper / "plugins", lower / "plugins"}));
}

// A development build serves the official files from the source folder it finds, but only a
// folder holding at least three official plug-ins counts as that folder.
TEST_F(CatalogTest, DevelopmentBuildReadsOfficialFilesFromASourceFolderOfThreeOrMore) {
  // `fromDisk` says whether the edited files in the source folder should win over the carried
  // ones.
  struct Case {
    std::string name;
    std::vector<std::string> ids;
    bool fromDisk;
  };
  const std::vector<Case> cases{
      {"three official folders", {"nup-js", "cut-stack-js", "interleave-documents-js"}, true},
      {"two official folders", {"nup-js", "cut-stack-js"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case; with a shared one, the two-folder case would still see the three
    // folders of the case before it.
    testing::FixtureDir work;
    const fs::path source = work.path() / "tools" / "pdf-quillmer" / "plugins";
    for (const auto& id : c.ids) {
      // The id stays official while the name and the script become "edited", so the checks below
      // can tell which copy was served.
      writeFolder(source / id, {{"plugin.json", R"({"id": ")" + id + R"(", "name": "edited"})"},
                                {"plugin.js", "edited script"}});
    }
    auto sources = development();
    sources.workingDir = work.path();
    // The first entry is "nup-js", the first official id, and both cases write a folder for it.
    const auto nup = listPlugins(sources).front();
    // Comparing two booleans checks both directions: with three folders the edited name must
    // appear, with two it must not.
    EXPECT_EQ(nup.name == "edited", c.fromDisk);
    EXPECT_EQ(nup.dir == (source / "nup-js").string(), c.fromDisk);
    EXPECT_TRUE(nup.builtin);
    EXPECT_EQ(*pluginScript(sources, "nup-js") == "edited script", c.fromDisk);
    // A release build never reads them.
    sources.build = BuildType::release;
    EXPECT_EQ(listPlugins(sources).front().dir, "embedded:plugins/nup-js");
  }
}

TEST(SafePluginAssetName, AcceptsOnlyPlainNamesInsideTheFolder) {
  // Blanks around a name do not make it unsafe, but a name of blanks alone counts as empty. Two
  // dots are refused anywhere, even in "a..b.js". Backslashes and drive prefixes such as "C:" are
  // refused whatever the platform, and "." is refused because it names the folder itself.
  const std::vector<std::pair<std::string, bool>> cases{
      {"plugin.js", true},
      {" view.html ", true},
      {"my tool.js", true},
      {"", false},
      {"   ", false},
      {"..", false},
      {"../plugin.js", false},
      {"a..b.js", false},
      {"sub/plugin.js", false},
      {"/etc/passwd", false},
      {"sub\\plugin.js", false},
      {"C:plugin.js", false},
      {".", false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(safePluginAssetName(name), safe) << name;
}

TEST(ParsePluginManifest, FillsTheGapsFromTheFolderAndTrims) {
  struct Case {
    std::string name;
    std::string json;
    std::string id, displayName, runtime, entry, uiRoot;
  };
  // Trimming comes before the filling of gaps: the name "  " becomes empty and then takes the
  // trimmed id "x", not the folder's "fallback". An `executable` only fills an empty entry, so a
  // given "e" wins over "tool", and "exe" with neither falls back to plugin.js.
  const std::vector<Case> cases{
      {"empty object", "{}", "fallback", "fallback", "js", "plugin.js", ""},
      {"white space trimmed", R"({"id": " x ", "name": "  ", "uiRoot": " root "})", "x", "x", "js",
       "plugin.js", "root"},
      {"runtime lower-cased", R"({"runtime": "JS", "entry": "main.js"})", "fallback", "fallback",
       "js", "main.js", ""},
      {"exe names its entry", R"({"runtime": "exe", "executable": " tool "})", "fallback",
       "fallback", "exe", "tool", ""},
      {"exe keeps a given entry", R"({"runtime": "exe", "executable": "tool", "entry": "e"})",
       "fallback", "fallback", "exe", "e", ""},
      {"exe without executable", R"({"runtime": "exe"})", "fallback", "fallback", "exe",
       "plugin.js", ""},
      {"null and unknown keys", R"({"name": null, "extra": [1]})", "fallback", "fallback", "js",
       "plugin.js", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = parsePluginManifest(c.json, "/some/dir", "fallback");
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->id, c.id);
    EXPECT_EQ(info->name, c.displayName);
    EXPECT_EQ(info->runtime, c.runtime);
    EXPECT_EQ(info->entry, c.entry);
    EXPECT_EQ(info->uiRoot, c.uiRoot);
    EXPECT_EQ(info->dir, "/some/dir");
    EXPECT_FALSE(info->builtin);
  }
  // The first two do not parse, "[]" parses but is no object, and the last two hold a known key
  // whose value is no string.
  for (const std::string bad : {"", "{", "[]", R"({"id": 5})", R"({"view": true})"}) {
    EXPECT_FALSE(parsePluginManifest(bad, "d", "f").has_value()) << bad;
  }
  // A feature never reads `executable`.
  EXPECT_EQ(parseFeatureManifest(R"({"runtime": "exe", "executable": "x"})", "d", "f")->entry,
            "feature.js");
}

TEST(PluginInfoJson, KeysInTheirOrderAndEmptyFilesLeftOut) {
  // Goes through `ordered_json` because it keeps the order of insertion; plain `nlohmann::json`
  // sorts its keys and would hide a wrong order.
  const auto keys = [](const auto& value) {
    const nlohmann::ordered_json j = value;
    std::vector<std::string> out;
    for (const auto& [key, _] : j.items()) out.push_back(key);
    return out;
  };
  // `style` is left empty on purpose, so its key must be missing between "view" and "uiRoot",
  // while the empty `name` and `version` keep theirs.
  PluginInfo info{.id = "a", .view = "view.html", .uiRoot = "root", .builtin = true};
  EXPECT_EQ(keys(info),
            (std::vector<std::string>{"id", "name", "version", "runtime", "entry", "kind",
                                      "description", "view", "uiRoot", "dir", "builtin"}));
  EXPECT_EQ(keys(FeatureInfo{.id = "f"}),
            (std::vector<std::string>{"id", "name", "version", "runtime", "entry", "kind",
                                      "description", "dir"}));
  // A bundle keeps its keys even when all of its values are empty.
  EXPECT_EQ(keys(UIBundle{}), (std::vector<std::string>{"view", "style", "uiRoot"}));
}

// Requests for a user plug-in's files, each with the text the page shows.
TEST_F(CatalogTest, ScriptAndViewRequestsFailWithTheirTexts) {
  const fs::path root = data() / "plugins";
  writeFolder(root / "plain", {{"plugin.json", "{}"}, {"plugin.js", "var TarvexPlugin = 1;"}});
  writeFolder(root / "viewed",
              {{"plugin.json", R"({"view": "view.html", "style": "style.css", "uiRoot": " r "})"},
               {"view.html", "<div id=\"r\"></div>"},
               {"style.css", "#r{}"}});
  // The file "run" does exist, so the refusal can only come from the runtime.
  writeFolder(root / "launcher",
              {{"plugin.json", R"({"runtime": "exe", "executable": "run"})"}, {"run", "x"}});
  // The entry points at the script of the folder "plain", which exists, so it is refused for its
  // name and not for a missing file.
  writeFolder(root / "escapes",
              {{"plugin.json", R"({"entry": "../plain/plugin.js", "view": "/etc/hosts"})"}});
  writeFolder(root / "absent", {{"plugin.json", R"({"view": "view.html"})"}});
  writeFolder(root / "folder-entry", {{"plugin.json", "{}"}});
  // Gives the entry's name to a folder, which must be reported apart from a missing file.
  fs::create_directories(root / "folder-entry" / "plugin.js");
  writeFolder(root / "huge", {{"plugin.json", R"({"style": "style.css"})"},
                              {"style.css", std::string(kMaxAssetBytes + 1, 'x')}});
  // Exactly kMaxAssetBytes is still accepted; "huge" and "past-limit" are one byte over and are
  // refused.
  writeFolder(root / "at-limit", {{"plugin.json", R"({"style": "style.css"})"},
                                  {"style.css", std::string(kMaxAssetBytes, 'x')},
                                  {"plugin.js", std::string(kMaxAssetBytes, ' ')}});
  // A 300 MiB script (sparse, so the test writes nothing) is refused by its size, unread.
  writeFolder(root / "huge-script", {{"plugin.json", "{}"}, {"plugin.js", ""}});
  fs::resize_file(root / "huge-script" / "plugin.js", uintmax_t{300} << 20);
  writeFolder(root / "past-limit",
              {{"plugin.json", "{}"}, {"plugin.js", std::string(kMaxAssetBytes + 1, ' ')}});
  const auto sources = release();

  EXPECT_EQ(*pluginScript(sources, " plain "), "var TarvexPlugin = 1;");
  // A manifest that names no view or style gives an empty bundle, not an error.
  EXPECT_EQ(*pluginUI(sources, "plain"), UIBundle{});
  EXPECT_EQ(*pluginUI(sources, "viewed"), (UIBundle{"<div id=\"r\"></div>", "#r{}", "r"}));
  EXPECT_EQ(pluginUI(sources, "at-limit")->style.size(), kMaxAssetBytes);
  EXPECT_EQ(pluginScript(sources, "at-limit")->size(), kMaxAssetBytes);

  struct Case {
    // `got` is filled while the table is being built, so all the requests have run before the loop
    // checks the first message.
    std::string name;
    Result<std::string> got;
    std::string message;
  };
  // Turns a bundle's result into the type the table holds, so view and style failures can stand
  // beside script failures. A request that wrongly succeeds returns its view and is caught by the
  // check in the loop.
  const auto uiError = [&](std::string_view id) -> Result<std::string> {
    auto bundle = pluginUI(sources, id);
    if (!bundle) return std::unexpected(bundle.error());
    return bundle->view;
  };
  const std::vector<Case> cases{
      {"empty id", pluginScript(sources, "  "), "플러그인 ID가 없습니다"},
      {"unknown id", pluginScript(sources, "nothing"), "플러그인을 찾을 수 없습니다: nothing"},
      {"exe runtime", pluginScript(sources, "launcher"),
       "이 플러그인은 JS 런타임이 아닙니다 (exe)"},
      {"entry outside", pluginScript(sources, "escapes"), "플러그인 진입 파일이 올바르지 않습니다"},
      {"entry missing", pluginScript(sources, "absent"),
       "플러그인 실행 파일이 없습니다: plugin.js"},
      {"entry a folder", pluginScript(sources, "folder-entry"),
       "플러그인 실행 파일 경로가 폴더입니다: plugin.js"},
      {"view outside", uiError("escapes"), "플러그인 화면 파일 경로가 올바르지 않습니다"},
      {"view missing", uiError("absent"),
       "플러그인 화면 파일을 읽지 못했습니다: 플러그인 실행 파일이 없습니다: view.html"},
      {"style too large", uiError("huge"), "플러그인 스타일 파일이 너무 큽니다"},
      {"script one byte too large", pluginScript(sources, "past-limit"),
       "플러그인 스크립트 파일이 너무 큽니다"},
      {"script of 300 MiB", pluginScript(sources, "huge-script"),
       "플러그인 스크립트 파일이 너무 큽니다"},
      {"unknown feature", featureScript(sources, "nothing"),
       "기본 기능을 찾을 수 없습니다: nothing"},
      {"empty feature id", featureScript(sources, ""), "기본 기능 ID가 없습니다"},
  };
  for (const auto& c : cases) {
    // Has to be fatal: reading `error()` from a result that holds a value is undefined.
    ASSERT_FALSE(c.got.has_value()) << c.name;
    EXPECT_EQ(c.got.error().message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace tarvex::extensions
