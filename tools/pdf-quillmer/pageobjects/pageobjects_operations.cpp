#include "pageobjects/pageobjects_operations.hpp"

#include <fstream>
#include <iterator>

#include "base/temp_dir.hpp"
#include "base/units.hpp"
#include "pageobjects/object_edit_session.hpp"
#include "pageobjects/page_listing.hpp"

namespace tarvex::pageobjects {
namespace {

struct ObjectPageBytes {
  std::string bytes;
};

// The page as the object tools see it: the live version, else the item prepared as shown.
Result<ObjectPageBytes> objectPageBytes(const PageItem& item) {
  if (auto live = peekLiveObjectEditBytes(item)) return ObjectPageBytes{std::move(*live)};
  auto dir = TempDir::create("pdf-merge-obj-inspect-");
  if (!dir) return failWrapped("임시 폴더 생성 실패", dir.error());
  const auto src = dir->path() / "src.pdf";
  if (auto size = preparePageForObjectEdit(src, item); !size) return std::unexpected(size.error());
  std::ifstream in(src, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || bytes.empty()) return failWrapped("페이지 읽기 실패", Error("읽을 수 없습니다"));
  return ObjectPageBytes{std::move(bytes)};
}

template <class T>
nlohmann::json plainJson(const T& value) {
  nlohmann::ordered_json ordered;
  to_json(ordered, value);
  return nlohmann::json::parse(ordered.dump());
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

Result<InspectPageObjectsResult> InspectPageObjects(App&, PageItem item, ObjectSelectRect rect) {
  auto r = normalizeObjectSelectRect(rect.left, rect.top, rect.right, rect.bottom);
  if (!r) return std::unexpected(r.error());
  if (item.isBlank) return fail(ErrorKind::invalidArgument, "빈 페이지에는 편집할 객체가 없습니다");
  auto page = objectPageBytes(item);
  if (!page) return std::unexpected(page.error());
  // The listing carries the page's box, so each call opens and walks its page once.
  auto listing = listSelectableObjectsFromBytes(page->bytes, *r, item);
  if (!listing) return std::unexpected(listing.error());
  const CropWindow w = cropWindow(item);
  const Scale s = effectiveScale(item);
  InspectPageObjectsResult result;
  result.objects = std::move(listing->objects);
  result.skippedCount = listing->skippedCount;
  result.message = std::move(listing->message);
  result.pageWidthMM = (w.right - w.left) * units::ptToMM(listing->space.widthPt) * s.x;
  result.pageHeightMM = (w.top - w.bottom) * units::ptToMM(listing->space.heightPt) * s.y;
  if (result.objects.empty() && result.message.empty())
    result.message = std::string(result.skippedCount == 0 ? kMsgNoObjects : kMsgNoEditableObjects);
  return result;
}

Result<std::vector<PageSnapPoint>> ListPagePathSnapPoints(App&, PageItem item) {
  if (item.isBlank) return fail(ErrorKind::invalidArgument, "빈 페이지에는 편집할 객체가 없습니다");
  auto page = objectPageBytes(item);
  if (!page) return std::unexpected(page.error());
  return listPathSnapPointsFromBytes(page->bytes, item);
}

Result<PageColorSample> SamplePDFPageColor(App&, PageItem item, double x, double y) {
  return samplePDFPageColor(item, x, y);
}

ObjectEditState objectEditStateOf(App& app) {
  return {&app.objectEditMu, &app.objectEditWorkspace, &app.objectEditPages, &app.objectEditClock};
}

void installObjectEditHooks(App& app) {
  const ObjectEditState state = objectEditStateOf(app);
  bindObjectEditOwner(state);
  app.hooks.discardObjectEditWorkspaces = [state](const std::vector<std::string>& pathsInUse) {
    discardObjectEditWorkspaces(state, pathsInUse);
  };
  app.hooks.liveObjectEditPageBytes = [](const std::string& path, int64_t pageNo) {
    return peekLiveObjectEditBytesByPath(path, pageNo);
  };
}

void registerPageObjectsOperations(OperationTable& table) {
  table.add("InspectPageObjects", {"item", "rect"}, &InspectPageObjects);
  table.add("ListPagePathSnapPoints", {"item"}, &ListPagePathSnapPoints);
  table.add("SamplePDFPageColor", {"item", "x", "y"}, &SamplePDFPageColor);
}

}  // namespace tarvex::pageobjects
