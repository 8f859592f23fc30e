// The page-objects subsystem's bound operations: listing a page's selectable objects and its
// path snap points, and the eyedropper's stored colour.
//
// A page is read from its live object-edit bytes when a workspace holds it, else from the item
// written as a one-page PDF as it is shown (turned, grayed) in a temporary folder of its own.
// Thread rules: each call runs on its caller's task; the eyedropper takes one rendering job.
#pragma once

#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "pageobjects/color_sample.hpp"
#include "pageobjects/object_edit_session.hpp"
#include "pageobjects/page_coords.hpp"

namespace tarvex::pageobjects {

struct InspectPageObjectsResult {
  std::vector<PageObjectInfo> objects;
  int64_t skippedCount = 0;
  std::string message;
  double pageWidthMM = 0;
  double pageHeightMM = 0;
};
void to_json(nlohmann::json& j, const InspectPageObjectsResult& r);

[[nodiscard]] Result<InspectPageObjectsResult> InspectPageObjects(App& app, PageItem item,
                                                                  ObjectSelectRect rect);
[[nodiscard]] Result<std::vector<PageSnapPoint>> ListPagePathSnapPoints(App& app, PageItem item);
[[nodiscard]] Result<PageColorSample> SamplePDFPageColor(App& app, PageItem item, double x,
                                                         double y);

// App's object-edit fields as the workspace functions take them.
ObjectEditState objectEditStateOf(App& app);
// Binds `app`'s workspaces as the ones the package-level peeks read and installs its hook that
// discards the workspaces of files out of use.
void installObjectEditHooks(App& app);

// installObjectEditHooks for the life of the object; the owner is unbound before `app` goes.
class ObjectEditOwnerBinding {
 public:
  explicit ObjectEditOwnerBinding(App& app) { installObjectEditHooks(app); }
  ~ObjectEditOwnerBinding() { bindObjectEditOwner(std::nullopt); }
  ObjectEditOwnerBinding(const ObjectEditOwnerBinding&) = delete;
  ObjectEditOwnerBinding& operator=(const ObjectEditOwnerBinding&) = delete;
};

// Adds "InspectPageObjects" (item, rect), "ListPagePathSnapPoints" (item) and
// "SamplePDFPageColor" (item, x, y).
void registerPageObjectsOperations(OperationTable& table);

}  // namespace tarvex::pageobjects
