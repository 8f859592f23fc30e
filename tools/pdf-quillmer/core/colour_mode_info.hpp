// ColorModeInfo: what the colour-mode detection answers for a page or a document. A shared
// record: the colour analysis fills it, the caches of `Services` keep it, the page reads it.
// Thread rules: a plain value.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tarvex {

struct ColorModeInfo {
  std::string mode;    // "RGB", "CMYK", "Gray", "Mixed" or "Unknown"
  std::string label;   // the badge text
  std::string detail;  // one line of explanation
  bool hasRGB = false;
  bool hasCMYK = false;
  bool hasGray = false;
  bool operator==(const ColorModeInfo&) const = default;
};

inline void to_json(nlohmann::json& j, const ColorModeInfo& info) {
  j = nlohmann::json{{"mode", info.mode},     {"label", info.label},     {"detail", info.detail},
                     {"hasRGB", info.hasRGB}, {"hasCMYK", info.hasCMYK}, {"hasGray", info.hasGray}};
}

}  // namespace tarvex
