// Bleed geometry: which sides of a page grow and by how much, and where the copies of the page
// that fill the band are placed on the bleed sheet.
//
// Lengths are millimetres at the interface; placements come back in points on a sheet measured
// from its top-left corner, y downwards, as the sheet writer takes them. A page of W x H mm
// sits at (left, top) on a sheet of (W + left + right) x (H + top + bottom).
// Thread rules: pure functions and plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "pageimport/sheet_writer.hpp"

namespace tarvex::pageops {

struct PageBleedOptions {
  std::string method;    // "stretch" (also when empty), "mirror", "symmetric" or "ai"
  std::string sizeMode;  // "target": grow to a finished size; anything else: a fixed amount
  double bleedMM = 0;
  double targetWidthMM = 0;
  double targetHeightMM = 0;
  // Absent: all four sides; an empty list chooses none.
  std::optional<std::vector<std::string>> sides;
  std::string aiProvider;
  std::string aiComposition;  // "overlay" (also when empty) or "full"
};
void from_json(const nlohmann::json& j, PageBleedOptions& options);
void to_json(nlohmann::json& j, const PageBleedOptions& options);

struct BleedInsets {
  double left = 0, top = 0, right = 0, bottom = 0;  // mm

  double sum() const { return left + top + right + bottom; }
};

inline constexpr double kMinBleedMM = 0.1;
inline constexpr double kMaxBleedMM = 100;
// Edge strip that "stretch" pulls outwards, at most half of the page's shorter side.
inline constexpr double kStretchStripMM = 0.25;

inline constexpr const char* kBleedMethodInvalid = "도련 생성 방식이 올바르지 않습니다";
inline constexpr const char* kBleedCompositionInvalid = "AI 결과 사용 방식을 확인하세요";

// The method with its default ("stretch" for empty); an unknown one fails.
[[nodiscard]] Result<std::string> normalizedBleedMethod(const std::string& method);
// The composition with its default ("overlay" for empty); an unknown one fails.
[[nodiscard]] Result<std::string> normalizedBleedComposition(const std::string& composition);

// The four insets of a W x H mm page. All zero means the page already has the target size (or
// exceeds it) and is skipped. Errors carry the messages the panel shows.
[[nodiscard]] Result<BleedInsets> resolveBleedInsets(double widthMM, double heightMM,
                                                     const PageBleedOptions& options);

// The placements of the bleed sheet: one clipped copy of page `pageNo` of `path` for every
// outer cell with area, row by row from the top, then the page itself clipped to its box.
// "mirror" and "symmetric" mirror whole copies next to the page; any other method stretches
// the page's outermost strip over the cell.
std::vector<pageimport::formPlace> bleedFormPlacesInsets(const std::string& path, int pageNo,
                                                         const std::string& method, double widthMM,
                                                         double heightMM,
                                                         const BleedInsets& insets);

}  // namespace tarvex::pageops
