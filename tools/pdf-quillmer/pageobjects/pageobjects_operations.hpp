// The page-objects subsystem's bound operations: listing a page's selectable objects and its
// path snap points, the four object edits with their undo, flush and close, and the eyedropper's
// stored colour.
//
// Every listing and edit works on the item's object-edit workspace (loaded on first use) inside
// one rendering job, so object work of the whole process runs one job at a time; the workspace
// lock is taken inside the job only around lookups and stores.
// Thread rules: each call runs on its caller's task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/object_edit_service.hpp"
#include "core/operation_table.hpp"
#include "pageobjects/color_sample.hpp"
#include "pageobjects/object_edit_session.hpp"
#include "pageobjects/object_edit_workspace.hpp"
#include "pageobjects/page_annotations.hpp"
#include "pageobjects/page_coords.hpp"
#include "rendering/render_session.hpp"

namespace tarvex::pageobjects {

struct InspectPageObjectsResult {
  std::vector<PageObjectInfo> objects;
  int64_t skippedCount = 0;
  std::string message;
  double pageWidthMM = 0;
  double pageHeightMM = 0;
};
void to_json(nlohmann::json& j, const InspectPageObjectsResult& r);

struct MovePageObjectsOptions {
  std::vector<PageObjectRef> objects;
  double offsetXMM = 0;  // to the right
  double offsetYMM = 0;  // upwards on the page as shown
};
struct DeletePageObjectsOptions {
  std::vector<PageObjectRef> objects;
};
struct TransformPageObjectsOptions {
  std::vector<PageObjectRef> objects;
  PageFractionRect oldRect;  // JSON "old"
  PageFractionRect newRect;  // JSON "new"
};
struct RotatePageObjectsOptions {
  std::vector<PageObjectRef> objects;
  double angleDegrees = 0;  // clockwise as shown
};
void from_json(const nlohmann::json& j, MovePageObjectsOptions& o);
void from_json(const nlohmann::json& j, DeletePageObjectsOptions& o);
void from_json(const nlohmann::json& j, TransformPageObjectsOptions& o);
void from_json(const nlohmann::json& j, RotatePageObjectsOptions& o);

inline constexpr double kMaxMoveMM = 5000;

[[nodiscard]] Result<InspectPageObjectsResult> InspectPageObjects(App& app, PageItem item,
                                                                  PageFractionRect rect);
[[nodiscard]] Result<std::vector<PageSnapPoint>> ListPagePathSnapPoints(App& app, PageItem item);
[[nodiscard]] Result<PageItem> MovePageObjects(App& app, PageItem item,
                                               MovePageObjectsOptions options);
[[nodiscard]] Result<PageItem> DeletePageObjects(App& app, PageItem item,
                                                 DeletePageObjectsOptions options);
[[nodiscard]] Result<PageItem> TransformPageObjects(App& app, PageItem item,
                                                    TransformPageObjectsOptions options);
[[nodiscard]] Result<PageItem> RotatePageObjects(App& app, PageItem item,
                                                 RotatePageObjectsOptions options);
[[nodiscard]] Result<std::vector<PageItem>> FlushObjectEditSession(App& app);
// Steps back the workspace of `item` when the item shows its current revision; an item without
// a file path steps back the workspace used last.
bool UndoObjectEditSession(App& app, PageItem item);
std::vector<PageItem> CloseObjectEditSession(App& app);
[[nodiscard]] Result<PageColorSample> SamplePDFPageColor(App& app, PageItem item, double x,
                                                         double y);

[[nodiscard]] Result<ListPageAnnotationsResult> ListPageAnnotations(App& app, PageItem item);
[[nodiscard]] Result<PageItem> AddPageAnnotation(App& app, PageItem item,
                                                 AddPageAnnotationDraft draft);
[[nodiscard]] Result<PageItem> RemovePageAnnotation(App& app, PageItem item,
                                                    RemovePageAnnotationRef ref);
[[nodiscard]] Result<PageItem> UpdatePageAnnotation(App& app, PageItem item,
                                                    UpdatePageAnnotationDraft draft);
// What the annotation calls borrow of `app`: the document store's page cut and the working-file
// registration.
AnnotationServices annotationServicesOf(App& app);

// The subsystem's service in `app.services()`: the object-edit workspaces (never locked together
// with `App::stateMu`) and the calls the rest of the program makes on them.
class ObjectEditWorkspaces final : public ObjectEditService {
 public:
  explicit ObjectEditWorkspaces(App& app) : app_(app) {}
  ObjectEditWorkspaces(const ObjectEditWorkspaces&) = delete;
  ObjectEditWorkspaces& operator=(const ObjectEditWorkspaces&) = delete;

  // The workspaces as the workspace functions take them.
  ObjectEditState state() { return {&mu_, &current_, &pages_, &clock_}; }

  void discardWorkspaces(const std::vector<std::string>& pathsInUse) override;
  std::optional<std::string> livePageBytes(const std::string& path, int64_t pageNo) override;
  std::optional<std::string> liveItemBytes(const PageItem& item) override;
  Result<std::vector<PageItem>> flushItems(std::vector<PageItem> items) override;

 private:
  App& app_;
  std::mutex mu_;
  std::shared_ptr<ObjectEditWorkspace> current_;
  std::map<std::string, std::shared_ptr<ObjectEditWorkspace>> pages_;
  uint64_t clock_ = 0;
};

// `app`'s service, installed on first use (in `app.services().objectEdits`).
ObjectEditWorkspaces& objectEditsOf(App& app);
// `app`'s object-edit workspaces as the workspace functions take them.
ObjectEditState objectEditStateOf(App& app);
// What the workspace functions borrow of `app`: its stores, the working-file registration and its
// live bytes, and the page copy of the rendering job `session` when one runs.
WorkspaceServices workspaceServicesOf(App& app, rendering::RenderSession* session = nullptr);
// Installs `app`'s service when the program starts, as the other subsystems install theirs: the
// discarding of workspaces of files out of use, the live bytes of a page or an item, committing
// live items before a save. The operations install it on first use too.
void installObjectEditService(App& app);

// Adds "InspectPageObjects" (item, rect), "ListPagePathSnapPoints" (item), "MovePageObjects",
// "DeletePageObjects", "TransformPageObjects", "RotatePageObjects" (item, options),
// "FlushObjectEditSession" (), "UndoObjectEditSession" (item), "CloseObjectEditSession" (),
// "SamplePDFPageColor" (item, x, y), "ListPageAnnotations" (item) and "AddPageAnnotation",
// "RemovePageAnnotation", "UpdatePageAnnotation" (item, draft or ref).
void registerPageObjectsOperations(OperationTable& table);

}  // namespace tarvex::pageobjects
