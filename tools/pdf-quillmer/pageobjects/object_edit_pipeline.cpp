/*
 * Applies one action to a page's workspace and stores the outcome once. applyPageEdit splits the
 * references, rewrites the annotations first and passes the resulting bytes as the seed to
 * applyObjectEditSeeded, which runs editPageObjectBytes on them. There a route either returns
 * finished bytes or leaves `working` as it was for the next one. The workspace's `pdfBytes` is
 * shared state, read under `state.mu`; the edit itself works outside the lock on the version it
 * picked up.
 */
#include "pageobjects/object_edit_pipeline.hpp"

#include <algorithm>

#include "pageimport/annotation_carry.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageobjects/annotation_refs.hpp"
#include "pageobjects/content_object_edit.hpp"
#include "pageobjects/fragile_page_edit.hpp"
#include "pageobjects/object_splice_edit.hpp"

namespace tarvex::pageobjects {
namespace {

constexpr double kHoistAreaRatio = 1.5;

// True for an empty list as well.
bool allTopLevel(const std::vector<wantedRef>& wanted) {
  return std::all_of(wanted.begin(), wanted.end(),
                     [](const wantedRef& w) { return w.path.size() == 1; });
}

// An inverted box counts as empty, so two negative sides cannot multiply to a positive area.
double area(const PdfRect& b) {
  return std::max(0.0, b.width()) * std::max(0.0, b.height());
}

}  // namespace

bool fragileObjectEditCanFallBack(const Error& error) {
  return error.kind == ErrorKind::declined;
}

std::vector<wantedRef> hoistWantedToSharedForm(const ObjectPage& page,
                                               const std::vector<wantedRef>& wanted,
                                               bool* hoisted) {
  if (hoisted) *hoisted = false;
  if (wanted.empty()) return wanted;
  // Shrinks to the longest path all references share: {2, 0, 1} and {2, 0, 3} leave {2, 0}.
  // References under different top-level objects leave nothing, and the list is returned
  // unchanged.
  std::vector<int64_t> prefix = wanted.front().path;
  for (const wantedRef& w : wanted) {
    size_t n = 0;
    while (n < prefix.size() && n < w.path.size() && prefix[n] == w.path[n]) ++n;
    prefix.resize(n);
  }
  if (prefix.empty()) return wanted;
  auto found = lookupPageObject(page, prefix);
  if (!found || !pageObjectIsForm(&page.walk.objects[static_cast<size_t>(found->object)]))
    return wanted;
  const auto formBox = pageSpaceObjectBounds(page, prefix);
  if (!formBox) return wanted;
  std::optional<PdfRect> united;
  for (const wantedRef& w : wanted) {
    const auto box = pageSpaceObjectBounds(page, w.path);
    // An object without page-space bounds does not add to the union; if none has any, nothing is
    // hoisted.
    if (!box) continue;
    if (!united) {
      united = box;
      continue;
    }
    united->llx = std::min(united->llx, box->llx);
    united->lly = std::min(united->lly, box->lly);
    united->urx = std::max(united->urx, box->urx);
    united->ury = std::max(united->ury, box->ury);
  }
  if (!united) return wanted;
  const double a = area(*formBox);
  const double u = area(*united);
  // A form of 100 × 60 has area 6000: a union of 4000 just qualifies (1.5 × 4000 = 6000), one of
  // 3900 does not (5850). Areas below 1 are left out because the ratio means little for such thin
  // or empty boxes.
  if (a < 1 || u < 1 || a > kHoistAreaRatio * u) return wanted;
  if (hoisted) *hoisted = true;
  return {wantedRef{prefix, "form"}};
}

Result<std::string> editPageObjectBytes(std::string_view working,
                                        const std::vector<wantedRef>& wanted,
                                        const objectEditAction& action) {
  const bool topLevel = allTopLevel(wanted);
  if (!action.isDelete() && topLevel) {
    // Its refusals are not the user's business: the next route simply runs.
    if (auto spliced = applyContentStreamObjectEdit(working, wanted, action)) return spliced;
  }
  // Deletions of top-level objects start at this route, as the one above is for transforms only.
  if (topLevel && pdfPageHasFragileGraphics(working)) {
    auto fragile = applyFragilePageObjectEdit(working, wanted, action);
    if (fragile) return fragile;
    // Only a `declined` refusal goes on to the byte splice; any other failure is the answer to the
    // whole edit.
    if (!fragileObjectEditCanFallBack(fragile.error())) return std::unexpected(fragile.error());
  }
  std::vector<wantedRef> targets = wanted;
  // Deletions are never hoisted, since removing the shared form would also remove the objects in
  // it that were not asked for. If the page cannot be opened here, the splice simply gets the
  // original references.
  if (!action.isDelete()) {
    if (auto page = openObjectPage(working)) targets = hoistWantedToSharedForm(*page, wanted);
  }
  return applyObjectSpliceEdit(working, targets, action);
}

Result<PageItem> applyObjectEditSeeded(const ObjectEditState& state,
                                       const WorkspaceServices& services,
                                       const std::vector<PageObjectRef>& refs,
                                       const objectEditAction& action, const PageItem& item,
                                       std::optional<std::string> seed) {
  auto wanted = collectWantedRefs(refs);
  if (!wanted) return std::unexpected(wanted.error());
  auto ws = ensureObjectEditWorkspace(state, services, item);
  if (!ws) return std::unexpected(ws.error());
  std::shared_ptr<const std::string> current;
  {
    // The lock covers just the copy of the pointer. The string behind it is const and the copy
    // keeps it alive, so it can be read afterwards even if the workspace moves on to another
    // version.
    std::lock_guard lock(*state.mu);
    current = (*ws)->pdfBytes;
  }
  // A seed shorter than kMinPdfBytes is set aside, and the edit starts from the stored bytes
  // instead.
  if (seed && seed->size() < kMinPdfBytes) seed.reset();
  const std::string working = seed ? *seed : (current ? *current : std::string());
  auto edited = editPageObjectBytes(working, *wanted, action);
  if (!edited) return std::unexpected(edited.error());
  // Both steps take `working`, not the stored version, as their reference, so annotation changes
  // that came in with a seed are part of what is kept. Mind the argument order: the reference
  // comes first here and last in the next call.
  std::string result = pageimport::keepSeedAnnotations(working, *edited);
  result = pageimport::keepOptionalContentState(std::move(result), working);
  return storeObjectEditPDF(state, services, *ws,
                            std::make_shared<const std::string>(std::move(result)));
}

Result<PageItem> applyPageEdit(const ObjectEditState& state, const WorkspaceServices& services,
                               const std::vector<PageObjectRef>& refs,
                               const objectEditAction& action, const PageItem& item) {
  std::vector<PageObjectRef> annotations;
  std::vector<PageObjectRef> objects;
  for (const PageObjectRef& ref : refs)
    (ref.type == "annotation" ? annotations : objects).push_back(ref);
  // Without annotations there is no seed, and the object part reads the workspace itself. An empty
  // request also goes this way, so collectWantedRefs is what judges it.
  if (annotations.empty()) return applyObjectEditSeeded(state, services, objects, action, item, {});
  auto ws = ensureObjectEditWorkspace(state, services, item);
  if (!ws) return std::unexpected(ws.error());
  std::shared_ptr<const std::string> current;
  {
    std::lock_guard lock(*state.mu);
    current = (*ws)->pdfBytes;
  }
  const std::string before = current ? *current : std::string();
  auto rewritten = rewriteAnnotationRefs(before, annotations, action);
  if (!rewritten) return std::unexpected(rewritten.error());
  std::string seed = pageimport::keepOptionalContentState(std::move(*rewritten), before);
  // The annotation result is stored here only when no objects follow. Otherwise
  // applyObjectEditSeeded does the single store, so if the object part fails the annotation
  // changes are not stored either.
  if (objects.empty())
    return storeObjectEditPDF(state, services, *ws,
                              std::make_shared<const std::string>(std::move(seed)));
  return applyObjectEditSeeded(state, services, objects, action, item, std::move(seed));
}

}  // namespace tarvex::pageobjects
