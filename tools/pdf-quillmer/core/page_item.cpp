/*
 * Converts PageItem and SaveResult to and from JSON, and derives the crop window, scale, blank
 * size and rotation that follow from a page item. Each conversion is written once as a template,
 * and the overloads for nlohmann::json and ordered_json forward to it. Reading fills a fresh
 * object and assigns it to the caller's only at the end, so an exception leaves the target
 * unchanged. Impossible page geometry is refused on reading; the derived values do not rely on
 * that and replace unusable numbers with defaults.
 */
#include "core/page_item.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/rotation.hpp"
#include "core/json_fields.hpp"

namespace tarvex {
namespace {

// A crop edge closer to the page edge than this is no crop at all.
constexpr double kCropEdgeEpsilon = 1e-6;
// A scale closer to 1 than this is no scale at all.
constexpr double kScaleEpsilon = 1e-9;
// A4 upright, used for whichever side of a blank page is not given.
constexpr double kDefaultBlankWidthMM = 210;
constexpr double kDefaultBlankHeightMM = 297;

// Fields behind an if are left out at their empty value (empty text, false or 0), so a reader has
// to take absence as that value. For ordered_json the order of these lines is the order in the
// output.
template <class Json>
void writePageItem(Json& j, const PageItem& p) {
  j = Json::object();
  j["filePath"] = p.filePath;
  j["originalFilePath"] = p.originalFilePath;
  j["pageNo"] = p.pageNo;
  j["rotation"] = p.rotation;
  j["isBlank"] = p.isBlank;
  j["widthMM"] = p.widthMM;
  j["heightMM"] = p.heightMM;
  j["cropLeft"] = p.cropLeft;
  j["cropBottom"] = p.cropBottom;
  j["cropRight"] = p.cropRight;
  j["cropTop"] = p.cropTop;
  j["grayscale"] = p.grayscale;
  if (!p.thumbnailJpeg.empty()) j["thumbnailJpeg"] = p.thumbnailJpeg;
  j["scaleX"] = p.scaleX;
  j["scaleY"] = p.scaleY;
  if (!p.warning.empty()) j["warning"] = p.warning;
  if (!p.saveSuggestName.empty()) j["saveSuggestName"] = p.saveSuggestName;
  if (p.objectEditLive) j["objectEditLive"] = true;
  if (p.objectEditRev != 0) j["objectEditRev"] = p.objectEditRev;
  if (p.objectEditFromPage != 0) j["objectEditFromPage"] = p.objectEditFromPage;
}

// Returns the exception instead of throwing it, so the throw stays visible at each check. The text
// ends with the refused value, as in ": 45" for a rotation of 45.
std::invalid_argument geometryError(std::string_view what, std::string_view value) {
  return std::invalid_argument(fmt::format("{}: {}", what, value));
}

// Geometry no page can have is refused rather than read as "no edit": the save would otherwise
// report success for a page that is not what was asked for. Pages turn by quarters only; a crop
// window, once any edge is given, must keep some of the page; sizes and scales are finite and
// not negative (0 stays "not given").
void checkGeometry(const PageItem& p) {
  // Negative and large multiples pass, since -90 % 90 and 450 % 90 are both 0; bringing them into
  // range is left to normalizedRotation.
  if (p.rotation % 90 != 0) {
    throw geometryError("rotation 값은 90의 배수여야 합니다", std::to_string(p.rotation));
  }
  const std::pair<std::string_view, double> lengths[] = {
      {"widthMM", p.widthMM}, {"heightMM", p.heightMM}, {"scaleX", p.scaleX}, {"scaleY", p.scaleY}};
  for (const auto& [key, value] : lengths) {
    // The sign test alone would let NaN through, because NaN < 0 is false.
    if (!std::isfinite(value) || value < 0) {
      throw geometryError(fmt::format("{} 값이 올바르지 않습니다", key), fmt::format("{}", value));
    }
  }
  const std::pair<std::string_view, double> edges[] = {{"cropLeft", p.cropLeft},
                                                       {"cropBottom", p.cropBottom},
                                                       {"cropRight", p.cropRight},
                                                       {"cropTop", p.cropTop}};
  // Four edges at 0 mean that no crop was asked for. One nonzero edge makes it a request for a
  // whole window: cropRight 0.5 alone is refused, because bottom and top are then 0 to 0.
  bool given = false;
  for (const auto& [key, value] : edges) {
    if (!std::isfinite(value)) {
      throw geometryError(fmt::format("{} 값이 올바르지 않습니다", key), fmt::format("{}", value));
    }
    given = given || value != 0;
  }
  if (!given) return;
  // Edges may lie outside the page as long as something remains after clamping to 0..1: -0.2 to
  // 0.4 keeps 0 to 0.4, while 1.1 to 1.5 compares 1.1 with 1 and is refused.
  const auto keepsSome = [](double low, double high) {
    return std::max(low, 0.0) < std::min(high, 1.0);
  };
  if (!keepsSome(p.cropLeft, p.cropRight)) {
    throw geometryError("cropLeft/cropRight 자르기 창이 뒤집혔거나 비어 있습니다",
                        fmt::format("{} ~ {}", p.cropLeft, p.cropRight));
  }
  if (!keepsSome(p.cropBottom, p.cropTop)) {
    throw geometryError("cropBottom/cropTop 자르기 창이 뒤집혔거나 비어 있습니다",
                        fmt::format("{} ~ {}", p.cropBottom, p.cropTop));
  }
}

// Each key that writePageItem writes is read here; a field added to only one of the two would be
// lost on a round trip.
template <class Json>
void readPageItem(const Json& j, PageItem& p) {
  const FieldReader<Json> r(j, "페이지 항목");
  PageItem out;
  r.read("filePath", out.filePath);
  r.read("originalFilePath", out.originalFilePath);
  r.read("pageNo", out.pageNo);
  r.read("rotation", out.rotation);
  r.read("isBlank", out.isBlank);
  r.read("widthMM", out.widthMM);
  r.read("heightMM", out.heightMM);
  r.read("cropLeft", out.cropLeft);
  r.read("cropBottom", out.cropBottom);
  r.read("cropRight", out.cropRight);
  r.read("cropTop", out.cropTop);
  r.read("grayscale", out.grayscale);
  r.read("thumbnailJpeg", out.thumbnailJpeg);
  r.read("scaleX", out.scaleX);
  r.read("scaleY", out.scaleY);
  r.read("warning", out.warning);
  r.read("saveSuggestName", out.saveSuggestName);
  r.read("objectEditLive", out.objectEditLive);
  r.read("objectEditRev", out.objectEditRev);
  r.read("objectEditFromPage", out.objectEditFromPage);
  // Has to come before the move, so that a refused item never reaches p.
  checkGeometry(out);
  p = std::move(out);
}

// The two lists and cancelled appear only when there is something to tell; the other four fields
// are in each result.
template <class Json>
void writeSaveResult(Json& j, const SaveResult& s) {
  j = Json::object();
  j["success"] = s.success;
  j["filePath"] = s.filePath;
  j["pageCount"] = s.pageCount;
  j["message"] = s.message;
  if (!s.blankFallbackPages.empty()) j["blankFallbackPages"] = s.blankFallbackPages;
  if (!s.skippedFiles.empty()) {
    Json skipped = Json::array();
    for (const SkippedFile& file : s.skippedFiles) {
      Json entry = Json::object();
      entry["filePath"] = file.filePath;
      entry["reason"] = file.reason;
      skipped.push_back(std::move(entry));
    }
    j["skippedFiles"] = std::move(skipped);
  }
  if (s.cancelled) j["cancelled"] = true;
}

template <class Json>
void readSaveResult(const Json& j, SaveResult& s) {
  const FieldReader<Json> r(j, "저장 결과");
  SaveResult out;
  r.read("success", out.success);
  r.read("filePath", out.filePath);
  r.read("pageCount", out.pageCount);
  r.read("message", out.message);
  r.read("cancelled", out.cancelled);
  // Read leniently: a value that is no array is passed over like an absent one, and elements that
  // are not integers are dropped, so [2, "x", 5] gives 2 and 5.
  if (auto pages = j.find("blankFallbackPages"); pages != j.end() && pages->is_array()) {
    for (const auto& page : *pages) {
      if (page.is_number_integer()) out.blankFallbackPages.push_back(page.template get<int64_t>());
    }
  }
  if (auto skipped = j.find("skippedFiles"); skipped != j.end() && skipped->is_array()) {
    for (const auto& entry : *skipped) {
      // Entries are not filtered by type as the page numbers are; each goes through a reader with
      // its own label.
      const FieldReader<Json> file(entry, "건너뛴 파일");
      SkippedFile read;
      file.read("filePath", read.filePath);
      file.read("reason", read.reason);
      out.skippedFiles.push_back(std::move(read));
    }
  }
  s = std::move(out);
}

}  // namespace

// The JSON library finds these functions by argument-dependent lookup, so they have to stay in the
// namespace of PageItem. json and ordered_json are distinct types, hence a pair for each
// direction.
void to_json(nlohmann::json& j, const PageItem& item) {
  writePageItem(j, item);
}
void to_json(nlohmann::ordered_json& j, const PageItem& item) {
  writePageItem(j, item);
}
void from_json(const nlohmann::json& j, PageItem& item) {
  readPageItem(j, item);
}
void from_json(const nlohmann::ordered_json& j, PageItem& item) {
  readPageItem(j, item);
}

void to_json(nlohmann::json& j, const SaveResult& result) {
  writeSaveResult(j, result);
}
void to_json(nlohmann::ordered_json& j, const SaveResult& result) {
  writeSaveResult(j, result);
}
void from_json(const nlohmann::json& j, SaveResult& result) {
  readSaveResult(j, result);
}
void from_json(const nlohmann::ordered_json& j, SaveResult& result) {
  readSaveResult(j, result);
}

int normalizedRotation(const PageItem& item) {
  return normalizeRotation(item.rotation);
}

// Edges that are all 0 fail the strict comparison too and give the default window. Otherwise the
// edges are clamped to the page: left -0.1, bottom 0.2, right 0.5, top 1.3 becomes 0, 0.2, 0.5, 1.
CropWindow cropWindow(const PageItem& item) {
  // Written as "a < b" so NaN edges fall through to the whole page.
  if (!(item.cropLeft < item.cropRight && item.cropBottom < item.cropTop)) return CropWindow{};
  return CropWindow{std::max(item.cropLeft, 0.0), std::max(item.cropBottom, 0.0),
                    std::min(item.cropRight, 1.0), std::min(item.cropTop, 1.0)};
}

// Each axis falls back by itself, so scaleX 0.5 with scaleY 0 gives 0.5 and 1. Negative values and
// NaN also fail the > 0 test and read as 1.
Scale effectiveScale(const PageItem& item) {
  return Scale{item.scaleX > 0 ? item.scaleX : 1.0, item.scaleY > 0 ? item.scaleY : 1.0};
}

// The sides are independent: a width of 100 without a height gives 100 x 297.
SizeMM blankSizeMM(const PageItem& item) {
  return SizeMM{item.widthMM > 0 ? item.widthMM : kDefaultBlankWidthMM,
                item.heightMM > 0 ? item.heightMM : kDefaultBlankHeightMM};
}

// Tells whether a crop or a scale changes the page; rotation plays no part. It compares the
// derived values, not the raw fields, because an unset crop is stored as four zeros and would
// otherwise look like a cut.
bool needsVisibleFlatten(const PageItem& item) {
  const CropWindow w = cropWindow(item);
  if (w.left > kCropEdgeEpsilon || w.bottom > kCropEdgeEpsilon || w.right < 1 - kCropEdgeEpsilon ||
      w.top < 1 - kCropEdgeEpsilon) {
    return true;
  }
  const Scale s = effectiveScale(item);
  // One changed axis is enough. The margin lets a scale that is off by rounding, such as 1 +
  // 1e-12, count as 1.
  return std::abs(s.x - 1) >= kScaleEpsilon || std::abs(s.y - 1) >= kScaleEpsilon;
}

}  // namespace tarvex
