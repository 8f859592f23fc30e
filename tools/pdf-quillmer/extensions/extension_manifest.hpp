// The records of extensions: one listed plug-in or feature, the view bundle the page mounts, and
// the normalising of a manifest ("plugin.json", "feature.json") into a listed record.
//
// A manifest is one JSON object of string values; unknown keys are ignored and missing ones read
// as empty, so the normalising fills the gaps (id from the folder, name from the id, runtime
// "js", entry "plugin.js" or "feature.js"). Only the page runs extension code; these records
// merely say where it is. Thread rules: plain values and pure functions.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace tarvex::extensions {

// One listed plug-in. JSON keys in this order; `view`, `style` and `uiRoot` are left out when
// empty.
struct PluginInfo {
  std::string id;           // official ids end in "-js"
  std::string name;         // menu text
  std::string version;      // informational
  std::string runtime;      // lower case; only "js" can run
  std::string entry;        // file name of the entry script inside the folder
  std::string kind;         // informational category
  std::string description;  // tooltip text
  std::string view;         // file name of the view (an HTML fragment)
  std::string style;        // file name of the style sheet
  std::string uiRoot;       // id of the view's root element
  std::string dir;          // the folder on disk, or "embedded:plugins/<id>"
  bool builtin = false;     // one of the official plug-ins

  bool operator==(const PluginInfo&) const = default;
};

// One listed feature: the fields of a plug-in without `builtin` (every feature is official).
struct FeatureInfo {
  std::string id;
  std::string name;
  std::string version;
  std::string runtime;
  std::string entry;
  std::string kind;
  std::string description;
  std::string view;
  std::string style;
  std::string uiRoot;
  std::string dir;  // the folder on disk, or "embedded:features/<id>"

  bool operator==(const FeatureInfo&) const = default;
};

// What the page mounts for one extension; every field is present, a file the manifest does not
// name is "".
struct UIBundle {
  std::string view;
  std::string style;
  std::string uiRoot;

  bool operator==(const UIBundle&) const = default;
};

void to_json(nlohmann::json& j, const PluginInfo& info);
void to_json(nlohmann::ordered_json& j, const PluginInfo& info);
void to_json(nlohmann::json& j, const FeatureInfo& info);
void to_json(nlohmann::ordered_json& j, const FeatureInfo& info);
void to_json(nlohmann::json& j, const UIBundle& bundle);
void to_json(nlohmann::ordered_json& j, const UIBundle& bundle);

// The manifest `bytes` as a listed record with `dir` as its folder text and `fallbackId` as the
// id when the manifest has none; `builtin` is false (the lister decides it). Fails with the JSON
// reader's text when the bytes are no JSON object, or name the key whose value is no string.
[[nodiscard]] Result<PluginInfo> parsePluginManifest(std::string_view bytes, std::string_view dir,
                                                     std::string_view fallbackId);
[[nodiscard]] Result<FeatureInfo> parseFeatureManifest(std::string_view bytes, std::string_view dir,
                                                       std::string_view fallbackId);

}  // namespace tarvex::extensions
