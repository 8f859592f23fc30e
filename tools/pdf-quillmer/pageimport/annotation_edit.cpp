/*
 * Moves, turns and deletes the annotations that a page holds by reference, working directly on the
 * document's objects. A transform first checks that the requested targets are on the page, then
 * shares one visited set and one AppearanceTurner across the whole call, so a pop-up or appearance
 * stream reached from several annotations is handled once. For each annotation the coordinate
 * arrays change in place, then /AP and /MK are replaced, then its pop-up follows. Deletion
 * rebuilds /Annots before the dropped widgets leave their form fields. Exceptions become error
 * results, but edits made before them stay in the document.
 */
#include "pageimport/annotation_edit.hpp"

#include <algorithm>
#include <cmath>

#include "base/number_text.hpp"
#include "pageimport/annotation_form.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace {

// The cosine of 90 degrees computed in doubles is about 6e-17, not 0; entries below this limit
// count as zero, so such a matrix still reads as a quarter turn.
constexpr double kAxisEpsilon = 1e-9;
constexpr int kRealDecimals = 6;
constexpr int kMaxPopupDepth = 8;  // a pop-up of a pop-up is already unusual
// Flat lists of x y pairs. transformAnnotDict walks this table and isAnnotGeomKey answers from it,
// so a key added here takes effect in both.
constexpr std::string_view kPointListKeys[] = {"/QuadPoints", "/L", "/Vertices", "/CL"};

bool allNumbers(const std::vector<QPDFObjectHandle>& items, size_t count) {
  if (items.size() < count) return false;
  return std::all_of(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count),
                     [](QPDFObjectHandle item) { return item.isNumber(); });
}

// Leaves the array alone unless its first four entries are numbers. The result is ordered low
// corner first, even when the input named its corners the other way round.
void transformRectArray(QPDFObjectHandle arr, const PdfMatrix& m) {
  auto items = arr.getArrayAsVector();
  if (!allNumbers(items, 4)) return;
  const auto r = transformedRect(m, items[0].getNumericValue(), items[1].getNumericValue(),
                                 items[2].getNumericValue(), items[3].getNumericValue());
  for (int i = 0; i < 4; ++i) arr.setArrayItem(i, realNumber(r[static_cast<size_t>(i)]));
}

// Pairs keep their order; a pair with a non-number is skipped while later pairs still move, and an
// odd last entry stays as it is.
void transformPointArray(QPDFObjectHandle arr, const PdfMatrix& m) {
  auto items = arr.getArrayAsVector();
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (!items[i].isNumber() || !items[i + 1].isNumber()) continue;
    const PdfPoint p = m.apply({items[i].getNumericValue(), items[i + 1].getNumericValue()});
    arr.setArrayItem(static_cast<int>(i), realNumber(p.x));
    arr.setArrayItem(static_cast<int>(i + 1), realNumber(p.y));
  }
}

void transformAnnotDict(QPDFObjectHandle annot, const PdfMatrix& m, std::set<int>& visited,
                        AppearanceTurner& turner, int popupDepth = 0) {
  const int id = annot.getObjectID();
  // The number is recorded before any change, so a /Popup cycle ends here. The depth test comes
  // first: a pop-up that is too deep is not recorded and can still move through its own /Annots
  // entry.
  if (popupDepth > kMaxPopupDepth || (id > 0 && !visited.insert(id).second)) return;
  if (QPDFObjectHandle rect = pageAnnotArray(annot, "/Rect");
      rect.isArray() && rect.getArrayNItems() > 1) {
    transformRectArray(rect, m);
  }
  for (std::string_view key : kPointListKeys) {
    QPDFObjectHandle points = pageAnnotArray(annot, key);
    if (points.isArray() && points.getArrayNItems() > 1) transformPointArray(points, m);
  }
  if (QPDFObjectHandle ink = pageAnnotArray(annot, "/InkList"); ink.isArray()) {
    std::set<QPDFObjGen> strokes;  // a stroke object listed twice moves once
    for (auto item : ink.getArrayAsVector()) {
      QPDFObjectHandle stroke = inkStrokeArray(item);
      if (!stroke.isArray() || stroke.getArrayNItems() <= 1) continue;
      if (stroke.isIndirect() && !strokes.insert(stroke.getObjGen()).second) continue;
      transformPointArray(stroke, m);
    }
  }
  turner.apply(annot);
  // The pop-up moves along even when the caller's targets name only its annotation.
  if (QPDFObjectHandle popup = popupRef(annot); popup.isDictionary()) {
    transformAnnotDict(popup, m, visited, turner, popupDepth + 1);
  }
}

std::optional<PdfMatrix> readMatrix(QPDFObjectHandle obj) {
  if (!obj.isArray()) return std::nullopt;
  auto items = obj.getArrayAsVector();
  if (items.size() != 6 || !allNumbers(items, 6)) return std::nullopt;
  return PdfMatrix{items[0].getNumericValue(), items[1].getNumericValue(),
                   items[2].getNumericValue(), items[3].getNumericValue(),
                   items[4].getNumericValue(), items[5].getNumericValue()};
}

QPDFObjectHandle matrixArray(const PdfMatrix& m) {
  return QPDFObjectHandle::newArray(
      std::vector<QPDFObjectHandle>{realNumber(m.a), realNumber(m.b), realNumber(m.c),
                                    realNumber(m.d), realNumber(m.e), realNumber(m.f)});
}

// Counter-clockwise quarter turns of `m` (0 to 3), or nothing when it is no plain quarter turn.
std::optional<int> quarterTurns(const PdfMatrix& m) {
  // A mirroring matrix has a negative determinant and cannot be expressed as a turn.
  if (m.determinant() <= 0) return std::nullopt;
  const bool axes = std::abs(m.b) < kAxisEpsilon && std::abs(m.c) < kAxisEpsilon;
  const bool swapped = std::abs(m.a) < kAxisEpsilon && std::abs(m.d) < kAxisEpsilon;
  // With a positive determinant a and d share a sign here, and in the swapped case b and c have
  // opposite signs, so one entry decides. {0, 1, -1, 0} has b > 0 and gives 1; scale factors do
  // not matter.
  if (axes) return m.a > 0 ? 0 : 2;
  if (swapped) return m.b > 0 ? 1 : 3;
  return std::nullopt;
}

}  // namespace

std::vector<QPDFObjectHandle> pageAnnotRefs(QPDFObjectHandle page) {
  std::vector<QPDFObjectHandle> out;
  if (!page.isDictionary()) return out;
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return out;
  for (auto item : annots.getArrayAsVector()) {
    if (item.isIndirect() && item.getObjectID() > 0) out.push_back(item);
  }
  return out;
}

QPDFObjectHandle pageAnnotArray(QPDFObjectHandle dict, std::string_view key) {
  if (!dict.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle value = dict.getKey(std::string(key));
  return value.isArray() ? value : QPDFObjectHandle::newNull();
}

QPDFObjectHandle inkStrokeArray(QPDFObjectHandle obj) {
  return obj.isArray() ? obj : QPDFObjectHandle::newNull();
}

QPDFObjectHandle popupRef(QPDFObjectHandle annot) {
  if (!annot.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle popup = annot.getKey("/Popup");
  if (popup.isIndirect() && popup.getObjectID() > 0) return popup;
  return QPDFObjectHandle::newNull();
}

Status requireAnnotTargets(const std::vector<QPDFObjectHandle>& refs,
                           const std::set<int>& targets) {
  std::set<int> present;
  for (auto ref : refs) present.insert(ref.getObjectID());
  for (int t : targets) {
    if (!present.contains(t)) return fail(ErrorKind::notFound, kAnnotNotFound);
  }
  return ok();
}

bool isAnnotGeomKey(std::string_view key) {
  return key == "/Rect" || key == "/InkList" ||
         std::find(std::begin(kPointListKeys), std::end(kPointListKeys), key) !=
             std::end(kPointListKeys);
}

std::array<double, 4> transformedRect(const PdfMatrix& m, double x1, double y1, double x2,
                                      double y2) {
  // Two opposite corners would not do: a 10 x 10 square at the origin turned by 45 degrees has
  // them at (0, 0) and (0, 14.14), a box without width, while the other two reach x = -7.07 and
  // 7.07.
  const PdfPoint corners[] = {m.apply({x1, y1}), m.apply({x2, y1}), m.apply({x1, y2}),
                              m.apply({x2, y2})};
  std::array<double, 4> r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const auto& p : corners) {
    r[0] = std::min(r[0], p.x);
    r[1] = std::min(r[1], p.y);
    r[2] = std::max(r[2], p.x);
    r[3] = std::max(r[3], p.y);
  }
  return r;
}

QPDFObjectHandle realNumber(double value) {
  return QPDFObjectHandle::newReal(pdfNumber(value, kRealDecimals));
}

// The shift is left out because the viewer places the appearance by /Rect, which carries the shift
// itself. A scale by (2, 2) leaves the turner inactive; a half turn has b and c near 0 but a < 0
// and activates it.
AppearanceTurner::AppearanceTurner(const PdfMatrix& m, Streams mode)
    : linear_{m.a, m.b, m.c, m.d, 0, 0}, mode_(mode) {
  active_ = std::abs(m.b) > kAxisEpsilon || std::abs(m.c) > kAxisEpsilon || m.a < 0 || m.d < 0;
}

QPDFObjectHandle AppearanceTurner::turned(QPDFObjectHandle stream) {
  const QPDFObjGen og = stream.getObjGen();
  // Keyed by the original stream, so annotations sharing one get the same result and the turn is
  // not composed again.
  if (auto it = done_.find(og); it != done_.end()) return it->second;
  QPDFObjectHandle out = mode_ == Streams::copyFirst ? stream.copyStream() : stream;
  QPDFObjectHandle dict = out.getDict();
  const PdfMatrix old = readMatrix(dict.getKey("/Matrix")).value_or(PdfMatrix::identity());
  // The old matrix applies first, then the turn; a missing or malformed one counts as identity.
  dict.replaceKey("/Matrix", matrixArray(old * linear_));
  done_.emplace(og, out);
  return out;
}

void AppearanceTurner::apply(QPDFObjectHandle annot) {
  if (!active_ || !annot.isDictionary()) return;
  QPDFObjectHandle ap = annot.getKey("/AP");
  if (ap.isDictionary()) {
    // A fresh /AP per annotation: the old one may be shared with annotations that stay put.
    QPDFObjectHandle fresh = QPDFObjectHandle::newDictionary();
    for (const auto& key : ap.getKeys()) {
      QPDFObjectHandle value = ap.getKey(key);
      if (value.isStream()) {
        fresh.replaceKey(key, turned(value));
      } else if (value.isDictionary()) {
        // This entry holds one appearance per state, such as a check box's on and off. It is
        // rebuilt as well, because an edit in place would reach annotations sharing it.
        QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
        for (const auto& state : value.getKeys()) {
          QPDFObjectHandle s = value.getKey(state);
          states.replaceKey(state, s.isStream() ? turned(s) : s);
        }
        fresh.replaceKey(key, states);
      } else {
        fresh.replaceKey(key, value);
      }
    }
    annot.replaceKey("/AP", fresh);
  }
  // A widget whose appearance is regenerated draws its content turned by /MK /R.
  QPDFObjectHandle mk = annot.getKey("/MK");
  auto turns = quarterTurns(linear_);
  if (annot.getKey("/Subtype").isNameAndEquals("/Widget") && mk.isDictionary() && turns &&
      *turns != 0) {
    QPDFObjectHandle r = mk.getKey("/R");
    const long long old = r.isInteger() ? r.getIntValue() : 0;
    // Both angles count counter-clockwise. An old 270 plus one turn is 360 and wraps to 0; an old
    // -180 plus one turn is -90, which the next line lifts to 270.
    long long next = (old + 90LL * *turns) % 360;
    if (next < 0) next += 360;
    QPDFObjectHandle copy = mk.shallowCopy();
    copy.replaceKey("/R", QPDFObjectHandle::newInteger(next));
    annot.replaceKey("/MK", copy);
  }
}

Status transformPageAnnotations(QPDF& /*doc*/, QPDFObjectHandle page,
                                const std::optional<std::set<int>>& targets, const PdfMatrix& m) {
  try {
    auto refs = pageAnnotRefs(page);
    // Absent targets mean the whole page; an empty set skips this check and then matches no
    // annotation, so nothing moves.
    if (targets && !targets->empty()) {
      if (auto present = requireAnnotTargets(refs, *targets); !present) return present;
    }
    std::set<int> visited;
    AppearanceTurner turner(m, AppearanceTurner::Streams::copyFirst);
    for (auto ref : refs) {
      if (targets && !targets->contains(ref.getObjectID())) continue;
      if (!ref.isDictionary()) {
        if (targets) return fail(ErrorKind::damaged, kAnnotReadFailed);
        continue;
      }
      transformAnnotDict(ref, m, visited, turner);
    }
    return ok();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

Status offsetAllPageAnnotations(QPDF& doc, QPDFObjectHandle page, double dx, double dy) {
  if (!page.isDictionary()) return ok();
  if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) return ok();
  if (pageAnnotRefs(page).empty()) return ok();
  return transformPageAnnotations(doc, page, std::nullopt, PdfMatrix::translate(dx, dy));
}

Status deletePageAnnotations(QPDF& doc, QPDFObjectHandle page, const std::set<int>& targets) {
  try {
    auto refs = pageAnnotRefs(page);
    if (auto present = requireAnnotTargets(refs, targets); !present) return present;
    std::set<int> removal = targets;
    for (auto ref : refs) {
      if (!targets.contains(ref.getObjectID())) continue;
      if (QPDFObjectHandle popup = popupRef(ref); popup.isDictionary()) {
        removal.insert(popup.getObjectID());
      }
    }
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return ok();
    // A new array is built instead of editing the old one, and direct entries are carried over,
    // since they have no object number to match.
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    std::vector<QPDFObjectHandle> removed;
    for (auto item : annots.getArrayAsVector()) {
      if (item.isIndirect() && removal.contains(item.getObjectID())) {
        removed.push_back(item);
        continue;
      }
      kept.appendItem(item);
    }
    if (kept.getArrayNItems() == 0) {
      page.removeKey("/Annots");
    } else {
      page.replaceKey("/Annots", kept);
    }
    unregisterWidgets(doc, removed);
    return ok();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

}  // namespace tarvex::pageimport
