/*
 * Works out which colours selected page objects show and returns each distinct one once, ready for
 * display. The PDF bytes are opened and the page walked a single time; the objects are then
 * indexed by path, and each reference is looked up there. A found object passes through the
 * fill-or-stroke choice, is rounded to 8 bits and gets its key, label and hex text. No state is
 * kept between calls.
 */
#include "layers/object_paints.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "layers/paint_color.hpp"
#include "pageobjects/content_object_check.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::layers {
namespace {

using pageobjects::EngineObject;
using pageobjects::ObjectColour;
using pageobjects::PageObjectType;

// Rounds to the nearest step: 0.5 gives 127.5 and so 128, and 1.2 is clamped to 255. NaN and both
// infinities give 0, as lround has no defined result for them.
int eightBit(double fraction) {
  if (!std::isfinite(fraction)) return 0;
  return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255.0));
}

// A colour the engine reports: any space but a pattern, whose paint has no one colour.
bool reported(const ObjectColour& colour) {
  // Alpha is judged after rounding: 0.001 becomes 0 and counts as invisible, 0.002 becomes 1 and
  // counts.
  return colour.space != "Pattern" && eightBit(colour.a) != 0;
}

// Rounding comes before the key is built, so 0.5 and 0.501 both become 128 and share one key.
PDFPaintColor paintOf(const ObjectColour& colour) {
  return displayPaint(eightBit(colour.r), eightBit(colour.g), eightBit(colour.b));
}

}  // namespace

// nlohmann/json finds this by argument-dependent lookup, so it must stay in the namespace of
// PDFPaintColor.
void to_json(nlohmann::json& j, const PDFPaintColor& color) {
  j = nlohmann::json{{"key", color.key}, {"label", color.label}, {"hex", color.hex},
                     {"r", color.r},     {"g", color.g},         {"b", color.b}};
}

PDFPaintColor displayPaint(int r, int g, int b) {
  // Clamped first so that key, label and hex agree and each hex part keeps two digits: 300, 128,
  // -5 gives "#ff8000".
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  PDFPaintColor out;
  out.key =
      "looks:" + formatComp(r / 255.0) + "," + formatComp(g / 255.0) + "," + formatComp(b / 255.0);
  out.label = fmt::format("RGB {}, {}, {}", r, g, b);
  out.hex = fmt::format("#{:02x}{:02x}{:02x}", r, g, b);
  out.r = r;
  out.g = g;
  out.b = b;
  return out;
}

std::optional<PDFPaintColor> objectDisplayPaint(const EngineObject& object) {
  if (object.type == PageObjectType::image) return std::nullopt;
  if (object.type == PageObjectType::path || object.type == PageObjectType::text) {
    // Only the colour the object really paints with counts.
    if (object.fills && reported(object.fill)) return paintOf(object.fill);
    // Reached also when the object fills with a pattern or an invisible colour.
    if (object.strokes && reported(object.stroke)) return paintOf(object.stroke);
    return std::nullopt;
  }
  // Forms and shadings paint with colours of their own; the state at their operator is what
  // the engine reports for them.
  if (reported(object.fill)) return paintOf(object.fill);
  if (reported(object.stroke)) return paintOf(object.stroke);
  return std::nullopt;
}

Result<std::vector<PDFPaintColor>> readWorkspaceObjectPaints(
    std::string_view pdfBytes, const std::vector<pageobjects::PageObjectRef>& refs) {
  if (pdfBytes.size() < 8) return fail(ErrorKind::damaged, kPageReadFailed);
  auto opened = pdf::openPdfBytes(std::string(pdfBytes), "page");
  if (!opened) return failWrapped(kPdfOpenFailed, opened.error());
  pageobjects::PageObjectWalk walk;
  // qpdf can throw while the page is read; the catch turns that into a Result.
  try {
    auto page = pageobjects::firstPageDict(*opened->pdf);
    if (!page) return failWrapped(kPageOpenFailed, page.error());
    auto walked = pageobjects::walkPageObjects(*page);
    if (!walked) return failWrapped(kPageOpenFailed, walked.error());
    walk = std::move(*walked);
  } catch (const std::exception& e) {
    return failWrapped(kPageOpenFailed, pdf::qpdfError(e));
  }
  // Points into walk.objects, which must not change while the map is in use.
  std::map<std::vector<int64_t>, const EngineObject*> byPath;
  for (const EngineObject& o : walk.objects) {
    byPath.emplace(std::vector<int64_t>(o.indexPath.begin(), o.indexPath.end()), &o);
  }

  std::vector<PDFPaintColor> out;
  size_t images = 0;
  for (const pageobjects::PageObjectRef& ref : refs) {
    if (ref.type == "annotation") continue;
    std::vector<int64_t> path = ref.path;
    // A reference without a path means a top-level object: index 2 becomes {2}. A negative index
    // leaves the path empty and is skipped below.
    if (path.empty() && ref.index >= 0) path.push_back(ref.index);
    const auto found = byPath.find(path);
    if (path.empty() || found == byPath.end()) continue;
    const EngineObject& object = *found->second;
    if (object.type == PageObjectType::image) {
      ++images;
      continue;
    }
    auto paint = objectDisplayPaint(object);
    if (!paint) continue;
    const bool known = std::any_of(out.begin(), out.end(),
                                   [&](const PDFPaintColor& c) { return c.key == paint->key; });
    if (!known) out.push_back(std::move(*paint));
  }
  // Compared with all references, so one image beside an annotation gives an empty list, not the
  // error.
  if (out.empty() && !refs.empty() && images == refs.size()) {
    return fail(ErrorKind::unsupported, kOnlyImages);
  }
  return out;
}

}  // namespace tarvex::layers
