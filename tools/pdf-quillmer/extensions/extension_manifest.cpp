/*
 * Turns the bytes of a manifest into a plug-in or feature record, and writes such records and view
 * bundles as JSON. Parsing runs in three steps: `readManifest` checks and trims the strings,
 * `normalise` fills the gaps, and `infoFromManifest` moves the fields into the record. The two
 * kinds differ only in their default entry and in whether `executable` may name it. Writing goes
 * through templates shared by the sorted and the ordered JSON type, so both get the same keys.
 */
#include "extensions/extension_manifest.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"

namespace tarvex::extensions {
namespace {

constexpr std::string_view kDefaultRuntime = "js";
constexpr std::string_view kDefaultPluginEntry = "plugin.js";
constexpr std::string_view kDefaultFeatureEntry = "feature.js";
constexpr std::string_view kExeRuntime = "exe";

// Every key a manifest may hold; a feature's manifest never reads `executable`.
struct Manifest {
  std::string id, name, version, runtime, entry, kind, description, executable, view, style, uiRoot;
};

// The JSON reader reports bad input by throwing; the exception is caught here and returned as a
// `damaged` failure, so callers only have to check the result.
Result<Manifest> readManifest(std::string_view bytes) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    return fail(ErrorKind::damaged, e.what());
  }
  if (!doc.is_object()) return fail(ErrorKind::damaged, "매니페스트가 JSON 객체가 아닙니다");
  Manifest m;
  // The table points into the local `m`, so `m` must stay where it is until the loop has filled
  // it. A new key needs a member in `Manifest`, a row here and a larger array size.
  const std::array<std::pair<std::string_view, std::string*>, 11> fields{{
      {"id", &m.id},
      {"name", &m.name},
      {"version", &m.version},
      {"runtime", &m.runtime},
      {"entry", &m.entry},
      {"kind", &m.kind},
      {"description", &m.description},
      {"executable", &m.executable},
      {"view", &m.view},
      {"style", &m.style},
      {"uiRoot", &m.uiRoot},
  }};
  for (const auto& [key, target] : fields) {
    const auto it = doc.find(key);
    // A null counts as missing, so {"name": null} later gets the id as its name.
    if (it == doc.end() || it->is_null()) continue;
    // The first wrong value in table order ends the read, and its key is named in the message; no
    // half-filled manifest gets out.
    if (!it->is_string()) {
      return fail(ErrorKind::damaged,
                  fmt::format("매니페스트의 \"{}\" 값이 문자열이 아닙니다", key));
    }
    *target = std::string(trimWhiteSpace(it->get_ref<const std::string&>()));
  }
  return m;
}

// The fall-backs both kinds share; `defaultEntry` is what an empty entry becomes.
void normalise(Manifest& m, std::string_view fallbackId, std::string_view defaultEntry,
               bool exeMayNameEntry) {
  // The id must be settled before the name, which falls back to it. With {} and the folder
  // "my-tool", both become "my-tool".
  if (m.id.empty()) m.id = std::string(trimWhiteSpace(fallbackId));
  if (m.name.empty()) m.name = m.id;
  // Lower-casing has to come before the comparison with "exe" below; otherwise "EXE" with an
  // executable would get the default entry.
  m.runtime = m.runtime.empty() ? std::string(kDefaultRuntime) : lowerAscii(m.runtime);
  if (m.entry.empty()) {
    const bool fromExecutable =
        exeMayNameEntry && m.runtime == kExeRuntime && !m.executable.empty();
    m.entry = fromExecutable ? m.executable : std::string(defaultEntry);
  }
}

// The order of these assignments is the order of the keys in `ordered_json`.
template <class Json>
void writeCommon(Json& j, const auto& info) {
  j["id"] = info.id;
  j["name"] = info.name;
  j["version"] = info.version;
  j["runtime"] = info.runtime;
  j["entry"] = info.entry;
  j["kind"] = info.kind;
  j["description"] = info.description;
  if (!info.view.empty()) j["view"] = info.view;
  if (!info.style.empty()) j["style"] = info.style;
  if (!info.uiRoot.empty()) j["uiRoot"] = info.uiRoot;
  j["dir"] = info.dir;
}

template <class Json>
void writePlugin(Json& j, const PluginInfo& info) {
  // Starts from a new object, so nothing that `j` held before stays among the keys.
  j = Json::object();
  writeCommon(j, info);
  j["builtin"] = info.builtin;
}

template <class Json>
void writeFeature(Json& j, const FeatureInfo& info) {
  j = Json::object();
  writeCommon(j, info);
}

template <class Json>
void writeBundle(Json& j, const UIBundle& bundle) {
  j = Json::object();
  j["view"] = bundle.view;
  j["style"] = bundle.style;
  j["uiRoot"] = bundle.uiRoot;
}

}  // namespace

// The JSON library finds these overloads by the argument's namespace, so they must stay in the
// namespace of the records.
void to_json(nlohmann::json& j, const PluginInfo& info) {
  writePlugin(j, info);
}
void to_json(nlohmann::ordered_json& j, const PluginInfo& info) {
  writePlugin(j, info);
}
void to_json(nlohmann::json& j, const FeatureInfo& info) {
  writeFeature(j, info);
}
void to_json(nlohmann::ordered_json& j, const FeatureInfo& info) {
  writeFeature(j, info);
}
void to_json(nlohmann::json& j, const UIBundle& bundle) {
  writeBundle(j, bundle);
}
void to_json(nlohmann::ordered_json& j, const UIBundle& bundle) {
  writeBundle(j, bundle);
}

namespace {

// The fields a plug-in and a feature share, taken from a read and normalised manifest.
template <class Info>
Info infoFromManifest(auto&& m, std::string_view dir) {
  // Empties `m` while filling the record. `executable` is not copied: its one use was to supply
  // the entry in `normalise`.
  Info info;
  info.id = std::move(m.id);
  info.name = std::move(m.name);
  info.version = std::move(m.version);
  info.runtime = std::move(m.runtime);
  info.entry = std::move(m.entry);
  info.kind = std::move(m.kind);
  info.description = std::move(m.description);
  info.view = std::move(m.view);
  info.style = std::move(m.style);
  info.uiRoot = std::move(m.uiRoot);
  info.dir = std::string(dir);
  return info;
}

}  // namespace

Result<PluginInfo> parsePluginManifest(std::string_view bytes, std::string_view dir,
                                       std::string_view fallbackId) {
  auto m = readManifest(bytes);
  if (!m) return std::unexpected(m.error());
  normalise(*m, fallbackId, kDefaultPluginEntry, true);
  return infoFromManifest<PluginInfo>(std::move(*m), dir);  // builtin stays false
}

Result<FeatureInfo> parseFeatureManifest(std::string_view bytes, std::string_view dir,
                                         std::string_view fallbackId) {
  auto m = readManifest(bytes);
  if (!m) return std::unexpected(m.error());
  // With `false`, {"runtime": "exe", "executable": "x"} still gets the entry "feature.js".
  normalise(*m, fallbackId, kDefaultFeatureEntry, false);
  return infoFromManifest<FeatureInfo>(std::move(*m), dir);
}

}  // namespace tarvex::extensions
