/*
 * Connects the operation table to the workspace, listing and annotation functions. Requests arrive
 * as JSON whose absent fields become defaults, and the object edits refuse unusable options before
 * any engine work starts. Move and delete know their action up front, while resize and rotate
 * first read the workspace page inside their rendering job, because their matrix depends on its
 * size or its objects. The shared state sits in one service installed in the app; the functions
 * here hand it on as pointers, together with callbacks that borrow the app.
 */
#include "pageobjects/pageobjects_operations.hpp"

#include <cmath>
#include <stdexcept>

#include <fmt/printf.h>

#include "base/units.hpp"
#include "core/services.hpp"
#include "core/working_file_operations.hpp"
#include "pageimport/content_edit_source.hpp"
#include "pageobjects/object_edit_pipeline.hpp"
#include "pageobjects/page_listing.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::pageobjects {
namespace {

constexpr double kNoChange = 1e-9;
constexpr char kMoveLimitFormat[] = "이동 거리는 ±%.0f mm 이내여야 합니다";

// Writes the value into an ordered document, then parses the text back into the default json type.
// The ordered target also selects a different converter, so the to_json functions below can call
// this without calling themselves.
template <class T>
nlohmann::json plainJson(const T& value) {
  nlohmann::ordered_json ordered;
  to_json(ordered, value);
  return nlohmann::json::parse(ordered.dump());
}

// A missing key, a null or a string reads as zero instead of throwing, so callers cannot tell an
// absent number from a given 0.
template <class T>
T numberAt(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<T>() : T{};
}

// An absent or non-array list becomes an empty one, which each of the four object edits refuses
// with its own message.
std::vector<PageObjectRef> refsAt(const nlohmann::json& j) {
  const auto it = j.find("objects");
  if (it == j.end() || !it->is_array()) return {};
  return it->get<std::vector<PageObjectRef>>();
}

PageFractionRect rectAt(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_object() ? it->get<PageFractionRect>() : PageFractionRect{};
}

// Zero, negative and NaN scales all fail the comparison and count as 1, which keeps the divisions
// in MovePageObjects away from a zero divisor.
double scaleOrOne(double s) {
  return s > 0 ? s : 1;
}

// Runs `work` as one rendering job; its result, or the gate's error.
template <class T, class Work>
Result<T> inRenderJob(Work&& work) {
  // A placeholder, since Result has to hold something before the job runs; the closure overwrites
  // it with the real outcome.
  Result<T> out = fail(ErrorKind::internal, "");
  const Status ran = rendering::withRenderEngine([&](rendering::RenderSession& session) -> Status {
    // An error of the work travels in `out`, while the job itself reports success. That leaves
    // `ran` to carry only a failure to run the job, and it has to be looked at first, because
    // `out` still holds the placeholder then.
    out = work(session);
    return ok();
  });
  if (!ran) return std::unexpected(ran.error());
  return out;
}

// Loads the item's workspace if needed and shares its current bytes. The lock covers only the copy
// of the pointer; the caller's shared ownership then keeps these bytes alive even if another edit
// puts new ones in the workspace. The pointer can be null, so callers turn it into an empty view
// before use.
Result<std::shared_ptr<const std::string>> workspaceBytes(App& app,
                                                          rendering::RenderSession& session,
                                                          const PageItem& item) {
  const ObjectEditState state = objectEditStateOf(app);
  auto ws = ensureObjectEditWorkspace(state, workspaceServicesOf(app, &session), item);
  if (!ws) return std::unexpected(ws.error());
  std::lock_guard lock(*state.mu);
  return (*ws)->pdfBytes;
}

// Serves the edits whose action is complete before the page is opened. The services are built
// inside the job because they borrow its session.
Result<PageItem> editInJob(App& app, const PageItem& item, const std::vector<PageObjectRef>& refs,
                           const objectEditAction& action) {
  return inRenderJob<PageItem>([&](rendering::RenderSession& session) {
    return applyPageEdit(objectEditStateOf(app), workspaceServicesOf(app, &session), refs, action,
                         item);
  });
}

}  // namespace

void to_json(nlohmann::json& j, const InspectPageObjectsResult& r) {
  nlohmann::json objects = nlohmann::json::array();
  for (const PageObjectInfo& o : r.objects) objects.push_back(plainJson(o));
  j = nlohmann::json{{"objects", std::move(objects)},
                     {"skippedCount", r.skippedCount},
                     {"message", r.message},
                     {"pageWidthMM", r.pageWidthMM},
                     {"pageHeightMM", r.pageHeightMM}};
}

void to_json(nlohmann::json& j, const PageSnapPoint& p) {
  j = plainJson(p);
}
void to_json(nlohmann::json& j, const PageColorSample& s) {
  j = plainJson(s);
}

// Conversion accepts incomplete options: with only offsetXMM given, offsetYMM becomes 0 and the
// move is purely horizontal. With both absent, MovePageObjects refuses the request.
void from_json(const nlohmann::json& j, MovePageObjectsOptions& o) {
  o.objects = refsAt(j);
  o.offsetXMM = numberAt<double>(j, "offsetXMM");
  o.offsetYMM = numberAt<double>(j, "offsetYMM");
}
void from_json(const nlohmann::json& j, DeletePageObjectsOptions& o) {
  o.objects = refsAt(j);
}
void from_json(const nlohmann::json& j, TransformPageObjectsOptions& o) {
  o.objects = refsAt(j);
  o.oldRect = rectAt(j, "old");
  o.newRect = rectAt(j, "new");
}
void from_json(const nlohmann::json& j, RotatePageObjectsOptions& o) {
  o.objects = refsAt(j);
  o.angleDegrees = numberAt<double>(j, "angleDegrees");
}

Result<InspectPageObjectsResult> InspectPageObjects(App& app, PageItem item,
                                                    PageFractionRect rect) {
  // Normalized before the job is requested, so an unusable rectangle costs no page load.
  auto r = normalizeObjectSelectRect(rect.left, rect.top, rect.right, rect.bottom);
  if (!r) return std::unexpected(r.error());
  auto listing =
      inRenderJob<ObjectListing>([&](rendering::RenderSession& session) -> Result<ObjectListing> {
        auto bytes = workspaceBytes(app, session, item);
        if (!bytes) return std::unexpected(bytes.error());
        // The listing carries the page's box, so each call opens and walks its page once.
        return listSelectableObjectsFromBytes(
            *bytes ? std::string_view(**bytes) : std::string_view(), *r, item);
      });
  if (!listing) return std::unexpected(listing.error());
  const CropWindow w = cropWindow(item);
  const Scale s = effectiveScale(item);
  InspectPageObjectsResult result;
  // Only the object list and the message are moved out of the listing; its page space is still
  // read below.
  result.objects = std::move(listing->objects);
  result.skippedCount = listing->skippedCount;
  result.message = std::move(listing->message);
  // The crop window is a fraction of the page: from 0.5 to 1 on a 200 pt wide page shown at scale
  // 2 gives 0.5 * 200 pt * 2, about 70.56 mm.
  result.pageWidthMM = (w.right - w.left) * units::ptToMM(listing->space.widthPt) * s.x;
  result.pageHeightMM = (w.top - w.bottom) * units::ptToMM(listing->space.heightPt) * s.y;
  // A message from the listing takes precedence. Otherwise an empty result says whether the
  // rectangle held nothing at all or only objects that were skipped.
  if (result.objects.empty() && result.message.empty())
    result.message = std::string(result.skippedCount == 0 ? kMsgNoObjects : kMsgNoEditableObjects);
  return result;
}

Result<std::vector<PageSnapPoint>> ListPagePathSnapPoints(App& app, PageItem item) {
  return inRenderJob<std::vector<PageSnapPoint>>(
      [&](rendering::RenderSession& session) -> Result<std::vector<PageSnapPoint>> {
        auto bytes = workspaceBytes(app, session, item);
        if (!bytes) return std::unexpected(bytes.error());
        return listPathSnapPointsFromBytes(*bytes ? std::string_view(**bytes) : std::string_view(),
                                           item);
      });
}

Result<PageItem> MovePageObjects(App& app, PageItem item, MovePageObjectsOptions options) {
  if (options.objects.empty()) return fail(ErrorKind::invalidArgument, "이동할 객체를 선택하세요");
  if (std::abs(options.offsetXMM) < kNoChange && std::abs(options.offsetYMM) < kNoChange)
    return fail(ErrorKind::invalidArgument, "이동할 거리(mm)를 입력하세요");
  // Written as a negated `<=` so that NaN is refused here: it slips past the no-change test above,
  // where every comparison with it is false. The limit applies to the distance as shown, before
  // the division by the scale.
  if (!(std::abs(options.offsetXMM) <= kMaxMoveMM) || !(std::abs(options.offsetYMM) <= kMaxMoveMM))
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kMoveLimitFormat, kMaxMoveMM));
  // The offset is what the user sees on the scaled page: the content moves the unscaled amount.
  const double dx = units::mmToPt(options.offsetXMM / scaleOrOne(item.scaleX));
  // Page space has y upwards, like the option, so the sign is kept. An offset of 10 mm at scaleY 2
  // becomes 5 mm of content, about 14.17 pt.
  const double dy = units::mmToPt(options.offsetYMM / scaleOrOne(item.scaleY));
  return editInJob(app, item, options.objects, objectEditAction(objectEditMove{dx, dy}));
}

Result<PageItem> DeletePageObjects(App& app, PageItem item, DeletePageObjectsOptions options) {
  if (options.objects.empty()) return fail(ErrorKind::invalidArgument, "삭제할 객체를 선택하세요");
  return editInJob(app, item, options.objects, objectEditAction(objectEditDelete{}));
}

Result<PageItem> TransformPageObjects(App& app, PageItem item,
                                      TransformPageObjectsOptions options) {
  if (options.objects.empty())
    return fail(ErrorKind::invalidArgument, "크기를 바꿀 객체를 선택하세요");
  // Checked before any engine work, on the item's own size; the matrix itself is made on the
  // workspace page, which is the page as the user sees it (turned items included).
  const double widthPt = units::mmToPt(item.widthMM > 0 && item.heightMM > 0 ? item.widthMM : 210);
  // Both sides fall back together to 210 by 297 mm (A4) when either stored size is not positive,
  // so a known width is never paired with a default height.
  const double heightPt =
      units::mmToPt(item.widthMM > 0 && item.heightMM > 0 ? item.heightMM : 297);
  // This matrix is only examined, never applied: it lets bad rectangles and edits that change
  // nothing fail without a rendering job. Its offsets rest on the item's stored size, which may
  // differ from that of the workspace page.
  auto check = displayRectsToPdfMatrix(options.oldRect, options.newRect,
                                       PageSpace{0, 0, widthPt, heightPt}, item);
  if (!check) return std::unexpected(check.error());
  if (std::abs(check->a - 1) < kNoChange && std::abs(check->d - 1) < kNoChange &&
      std::abs(check->e) < kNoChange && std::abs(check->f) < kNoChange)
    return fail(ErrorKind::invalidArgument, "바꿀 크기나 위치가 없습니다");
  return inRenderJob<PageItem>([&](rendering::RenderSession& session) -> Result<PageItem> {
    auto bytes = workspaceBytes(app, session, item);
    if (!bytes) return std::unexpected(bytes.error());
    // The page space comes from the same bytes that the workspace holds for the edit, so the final
    // offsets fit the real page box.
    auto space = pageSpaceOfBytes(*bytes ? std::string_view(**bytes) : std::string_view());
    if (!space) return std::unexpected(space.error());
    auto m = displayRectsToPdfMatrix(options.oldRect, options.newRect, *space, item);
    if (!m) return std::unexpected(m.error());
    // Mapping one upright rectangle onto another needs only scales and offsets, so the two skew
    // entries are passed as zero.
    return applyPageEdit(objectEditStateOf(app), workspaceServicesOf(app, &session),
                         options.objects, objectEditAction(PdfMatrix{m->a, 0, 0, m->d, m->e, m->f}),
                         item);
  });
}

Result<PageItem> RotatePageObjects(App& app, PageItem item, RotatePageObjectsOptions options) {
  if (options.objects.empty()) return fail(ErrorKind::invalidArgument, "회전할 객체를 선택하세요");
  auto angle = normalizeObjectRotateAngle(options.angleDegrees);
  if (!angle) return std::unexpected(angle.error());
  return inRenderJob<PageItem>([&](rendering::RenderSession& session) -> Result<PageItem> {
    auto bytes = workspaceBytes(app, session, item);
    if (!bytes) return std::unexpected(bytes.error());
    // The rectangle reaches two page sizes beyond every edge of the shown page, so that selected
    // objects lying partly or wholly off the page can still be matched.
    auto listing = listSelectableObjectsFromBytes(
        *bytes ? std::string_view(**bytes) : std::string_view(), {-2, -2, 3, 3}, item);
    if (!listing) return std::unexpected(listing.error());
    // Only a selection with no match at all stops here. The edit below receives the caller's full
    // list, not the matched objects, so it does its own lookup of each reference.
    const auto matched = matchPageObjects(listing->objects, options.objects);
    if (matched.empty())
      return fail(ErrorKind::notFound, "회전할 객체를 찾지 못했습니다. 다시 선택하세요");
    // One centre serves the whole selection, so several objects turn together as a group instead
    // of each about its own middle.
    const DisplayCenter centre = groupDisplayCenter(matched);
    if (!centre.ok) return fail(ErrorKind::failed, "회전 중심을 계산하지 못했습니다");
    // The centre is in fractions of the shown page, while the matrix works in points of page
    // space.
    auto pivot = displayNormToPdfPoint(centre.cx, centre.cy, listing->space, item);
    if (!pivot) return std::unexpected(pivot.error());
    const auto m = clockwisePageMatrix(*angle, pivot->x, pivot->y);
    return applyPageEdit(objectEditStateOf(app), workspaceServicesOf(app, &session),
                         options.objects, objectEditAction(m), item);
  });
}

// Runs outside a rendering job, so the services carry no engine page copy.
Result<std::vector<PageItem>> FlushObjectEditSession(App& app) {
  return flushObjectEditSession(objectEditStateOf(app), workspaceServicesOf(app));
}

bool UndoObjectEditSession(App& app, PageItem item) {
  return undoObjectEditSession(objectEditStateOf(app), item);
}

std::vector<PageItem> CloseObjectEditSession(App&) {
  return {};
}

Result<PageColorSample> SamplePDFPageColor(App& app, PageItem item, double x, double y) {
  return samplePDFPageColor(
      item, x, y,
      pageimport::storedPageExtractor(app.services().visibleInfo, app.services().previewContexts),
      liveItemBytesCall(&objectEditsOf(app)));
}

Result<ListPageAnnotationsResult> ListPageAnnotations(App& app, PageItem item) {
  return listPageAnnotations(item, annotationServicesOf(app));
}

Result<PageItem> AddPageAnnotation(App& app, PageItem item, AddPageAnnotationDraft draft) {
  return addPageAnnotation(item, draft, annotationServicesOf(app));
}

Result<PageItem> RemovePageAnnotation(App& app, PageItem item, RemovePageAnnotationRef ref) {
  return removePageAnnotation(item, ref, annotationServicesOf(app));
}

Result<PageItem> UpdatePageAnnotation(App& app, PageItem item, UpdatePageAnnotationDraft draft) {
  return updatePageAnnotation(item, draft, annotationServicesOf(app));
}

// The callbacks hold `app` by reference, so the returned services must not outlive it.
AnnotationServices annotationServicesOf(App& app) {
  AnnotationServices services;
  services.extractPage =
      pageimport::storedPageExtractor(app.services().visibleInfo, app.services().previewContexts);
  services.trackResult = [&app](std::string_view path) { return trackEditResultPDF(&app, path); };
  services.liveBytes = liveItemBytesCall(&objectEditsOf(app));
  return services;
}

void ObjectEditWorkspaces::discardWorkspaces(const std::vector<std::string>& pathsInUse) {
  discardObjectEditWorkspaces(state(), pathsInUse);
}

std::optional<std::string> ObjectEditWorkspaces::livePageBytes(const std::string& path,
                                                               int64_t pageNo) {
  return liveObjectEditBytesByPath(state(), path, pageNo);
}

std::optional<std::string> ObjectEditWorkspaces::liveItemBytes(const PageItem& item) {
  return liveObjectEditBytes(state(), item);
}

// Uses the services without a session, as the flush operation does, so a save needs no rendering
// job from its caller.
Result<std::vector<PageItem>> ObjectEditWorkspaces::flushItems(std::vector<PageItem> items) {
  return flushObjectEditItemsForSave(state(), workspaceServicesOf(app_), std::move(items));
}

// Can be called any number of times: the factory is offered on every call, but the app keeps one
// service, and with it one set of workspaces. A service of another type raises logic_error instead
// of returning a Result.
ObjectEditWorkspaces& objectEditsOf(App& app) {
  ObjectEditService& installed = app.services().objectEdits.install(
      [&app] { return std::make_unique<ObjectEditWorkspaces>(app); });
  auto* ours = dynamic_cast<ObjectEditWorkspaces*>(&installed);
  // Only this subsystem installs a real service; a stand-in holds no workspaces to edit.
  if (ours == nullptr) throw std::logic_error("object edits: another service is installed");
  return *ours;
}

// The returned value is a set of pointers into the service, so copies share one state. Hold
// `*state.mu` while reading or changing the current workspace or the page map.
ObjectEditState objectEditStateOf(App& app) {
  return objectEditsOf(app).state();
}

// With a session, the page copy keeps the raw pointer, so these services may be used only while
// that job runs. Without one, enginePageCopy stays empty.
WorkspaceServices workspaceServicesOf(App& app, rendering::RenderSession* session) {
  WorkspaceServices services;
  if (session) {
    services.enginePageCopy = [session](const std::filesystem::path& file,
                                        int pageNo) -> Result<std::string> {
      auto doc = session->openDocument(file);
      if (!doc) return std::unexpected(doc.error());
      // Items count pages from 1 and the engine's document counts from 0, so page 1 is asked for
      // as index 0.
      return doc->copyPageAsPdf(pageNo - 1);
    };
  }
  services.geometry = &app.services().visibleInfo;
  services.documents = &app.services().previewContexts;
  services.trackResult = [&app](std::string_view path) { return trackEditResultPDF(&app, path); };
  services.liveBytes = liveItemBytesCall(&objectEditsOf(app));
  return services;
}

void installObjectEditService(App& app) {
  (void)objectEditsOf(app);
}

// The listed names follow the order of each function's parameters after `app`. Callers pass
// arguments by position, so a changed signature needs its list changed in step.
void registerPageObjectsOperations(OperationTable& table) {
  table.add("InspectPageObjects", {"item", "rect"}, &InspectPageObjects);
  table.add("ListPagePathSnapPoints", {"item"}, &ListPagePathSnapPoints);
  table.add("MovePageObjects", {"item", "options"}, &MovePageObjects);
  table.add("DeletePageObjects", {"item", "options"}, &DeletePageObjects);
  table.add("TransformPageObjects", {"item", "options"}, &TransformPageObjects);
  table.add("RotatePageObjects", {"item", "options"}, &RotatePageObjects);
  table.add("FlushObjectEditSession", {}, &FlushObjectEditSession);
  table.add("UndoObjectEditSession", {"item"}, &UndoObjectEditSession);
  table.add("CloseObjectEditSession", {}, &CloseObjectEditSession);
  table.add("SamplePDFPageColor", {"item", "x", "y"}, &SamplePDFPageColor);
  table.add("ListPageAnnotations", {"item"}, &ListPageAnnotations);
  table.add("AddPageAnnotation", {"item", "draft"}, &AddPageAnnotation);
  table.add("RemovePageAnnotation", {"item", "ref"}, &RemovePageAnnotation);
  table.add("UpdatePageAnnotation", {"item", "draft"}, &UpdatePageAnnotation);
}

}  // namespace tarvex::pageobjects
