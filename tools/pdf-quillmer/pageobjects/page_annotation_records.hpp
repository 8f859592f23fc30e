// The annotation records the page and the back end exchange, and their JSON.
//
// Kinds are the page's words: "note", "arrow", "callout" and "highlight" are written; listing
// also reports "freetext", "square", "underline" and "strikeout" made by other programs, which
// can be deleted but not edited. A colour of 0,0,0 stands for the kind's default.
//
// Thread rules: plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pageobjects/page_annotation_geometry.hpp"

namespace tarvex::pageobjects {

// The most points one annotation carries: a polyline arrow gets one per click, so this is far
// past any drawn by hand, and a call with a million is refused before its points are read.
inline constexpr size_t kMaxAnnotationPoints = 4096;

struct PageAnnotationColor {
  int64_t r = 0, g = 0, b = 0;
  bool isUnset() const { return r == 0 && g == 0 && b == 0; }
  bool operator==(const PageAnnotationColor&) const = default;
};

struct PageAnnotationInfo {
  std::string id;  // the trimmed NM, or "obj:<objNr>" without one
  int64_t objNr = 0;
  std::string kind;
  std::string contents;
  PageAnnotationBounds bounds;
  PageAnnotationColor color;
  std::vector<PageAnnotationPoint> points;  // left out when empty
};

struct ListPageAnnotationsResult {
  std::vector<PageAnnotationInfo> annotations;
  std::string message;
};

struct AddPageAnnotationDraft {
  std::string kind;
  std::string contents;
  PageAnnotationBounds bounds;
  PageAnnotationColor color;
  std::vector<PageAnnotationPoint> points;
};

struct UpdatePageAnnotationDraft {
  std::string id;
  int64_t objNr = 0;
  std::string kind;
  std::string contents;
  PageAnnotationBounds bounds;
  PageAnnotationColor color;
  std::vector<PageAnnotationPoint> points;
};

struct RemovePageAnnotationRef {
  std::string id;
  int64_t objNr = 0;
};

inline constexpr std::string_view kObjIdPrefix = "obj:";

// The default colour of a kind: arrow 220,38,38, highlight 255,230,80, anything else
// 37,99,235; `color` itself when it is set.
PageAnnotationColor pageAnnotationSimpleColor(std::string_view kind,
                                              const PageAnnotationColor& color);

// Decoding is lenient about absent keys and strict about kinds (std::invalid_argument naming
// the field, a fraction where a colour component belongs included).
void to_json(nlohmann::json& j, const PageAnnotationInfo& info);
void to_json(nlohmann::json& j, const ListPageAnnotationsResult& result);
void from_json(const nlohmann::json& j, PageAnnotationInfo& info);
void from_json(const nlohmann::json& j, AddPageAnnotationDraft& draft);
void from_json(const nlohmann::json& j, UpdatePageAnnotationDraft& draft);
void from_json(const nlohmann::json& j, RemovePageAnnotationRef& ref);

}  // namespace tarvex::pageobjects
