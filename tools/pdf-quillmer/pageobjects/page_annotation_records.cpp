/*
 * Turns annotation records into JSON and back, and picks the colour used when none was chosen. The
 * three decoders that carry a whole annotation read their own id and number, where they have them,
 * and share readDraft for the rest, so a new common field is decoded in one place. Absent or null
 * parts keep the record's defaults, while a points value that is no list is refused by exception.
 */
#include "pageobjects/page_annotation_records.hpp"

#include <stdexcept>

#include "core/json_fields.hpp"

namespace tarvex::pageobjects {
namespace {

// Absent, null and "not an object" all give nullptr, so callers treat `"color": null` like a
// missing colour. The pointer refers into `j` and is good only as long as `j` is.
const nlohmann::json* member(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

PageAnnotationPoint pointFrom(const nlohmann::json& j) {
  PageAnnotationPoint p;
  const FieldReader r(j, "point");
  r.read("x", p.x);
  r.read("y", p.y);
  return p;
}

PageAnnotationBounds boundsAt(const nlohmann::json& j) {
  PageAnnotationBounds b;
  const nlohmann::json* v = member(j, "bounds");
  if (!v) return b;
  const FieldReader r(*v, "bounds");
  r.read("left", b.left);
  r.read("top", b.top);
  r.read("right", b.right);
  r.read("bottom", b.bottom);
  return b;
}

// Without a colour the result stays 0,0,0, which pageAnnotationSimpleColor later reads as "use the
// default".
PageAnnotationColor colorAt(const nlohmann::json& j) {
  PageAnnotationColor c;
  const nlohmann::json* v = member(j, "color");
  if (!v) return c;
  const FieldReader r(*v, "color");
  r.read("r", c.r);
  r.read("g", c.g);
  r.read("b", c.b);
  return c;
}

std::vector<PageAnnotationPoint> pointsAt(const nlohmann::json& j) {
  std::vector<PageAnnotationPoint> out;
  const nlohmann::json* v = member(j, "points");
  if (!v) return out;
  if (!v->is_array()) throw std::invalid_argument("points 값이 목록이 아닙니다");
  // Comes before the loop so that an overlong list is refused without copying any of it.
  checkEntries(*v, "points", kMaxAnnotationPoints);
  for (const auto& p : *v) out.push_back(pointFrom(p));
  return out;
}

// The fields an added and a changed annotation share.
template <class Draft>
void readDraft(const nlohmann::json& j, Draft& draft) {
  // Works for any record with these five member names; renaming one in a single struct breaks the
  // build here.
  const FieldReader r(j, "draft");
  r.read("kind", draft.kind);
  r.read("contents", draft.contents);
  draft.bounds = boundsAt(j);
  draft.color = colorAt(j);
  draft.points = pointsAt(j);
}

}  // namespace

PageAnnotationColor pageAnnotationSimpleColor(std::string_view kind,
                                              const PageAnnotationColor& color) {
  // Pure black cannot be told from "no colour", so it too turns into the kind's default; 1,2,3 is
  // returned unchanged.
  if (!color.isUnset()) return color;
  if (kind == "arrow") return {220, 38, 38};
  if (kind == "highlight") return {255, 230, 80};
  return {37, 99, 235};
}

void to_json(nlohmann::json& j, const PageAnnotationInfo& info) {
  j = nlohmann::json{{"id", info.id},
                     {"objNr", info.objNr},
                     {"kind", info.kind},
                     {"contents", info.contents},
                     {"bounds",
                      {{"left", info.bounds.left},
                       {"top", info.bounds.top},
                       {"right", info.bounds.right},
                       {"bottom", info.bounds.bottom}}},
                     {"color", {{"r", info.color.r}, {"g", info.color.g}, {"b", info.color.b}}}};
  // The key is omitted for an empty list, and pointsAt reads a missing key as an empty list, so
  // the record survives a round trip.
  if (info.points.empty()) return;
  nlohmann::json points = nlohmann::json::array();
  for (const PageAnnotationPoint& p : info.points) points.push_back({{"x", p.x}, {"y", p.y}});
  j["points"] = std::move(points);
}

void to_json(nlohmann::json& j, const ListPageAnnotationsResult& result) {
  // Made as an array from the start, so a page without annotations gives [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const PageAnnotationInfo& info : result.annotations) list.push_back(info);
  j = nlohmann::json{{"annotations", std::move(list)}, {"message", result.message}};
}

void from_json(const nlohmann::json& j, PageAnnotationInfo& info) {
  const FieldReader r(j, "annotation");
  r.read("id", info.id);
  r.read("objNr", info.objNr);
  readDraft(j, info);
}

void from_json(const nlohmann::json& j, AddPageAnnotationDraft& draft) {
  readDraft(j, draft);
}

void from_json(const nlohmann::json& j, UpdatePageAnnotationDraft& draft) {
  const FieldReader r(j, "draft");
  r.read("id", draft.id);
  r.read("objNr", draft.objNr);
  readDraft(j, draft);
}

void from_json(const nlohmann::json& j, RemovePageAnnotationRef& ref) {
  const FieldReader r(j, "ref");
  r.read("id", ref.id);
  r.read("objNr", ref.objNr);
}

}  // namespace tarvex::pageobjects
