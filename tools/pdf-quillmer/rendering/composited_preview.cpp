/*
 * Decides whether a PDF page has to be shown from the rendering engine and, if so, makes the JPEG.
 * The verdict needs a non-isolated transparency group first, then matching artwork in the page
 * content or its nested forms. pageCompositedPreview ties the steps together: live bytes of an
 * edited page are rendered at once, other pages go through the image store, the verdict and the
 * render. Verdicts and images are stored under a generation read before the work starts.
 */
#include "rendering/composited_preview.hpp"

#include <algorithm>
#include <set>
#include <span>

#include "base/base64_text.hpp"
#include "base/page_number.hpp"
#include "base/trim_text.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/page_tree_walk.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/page_image_codec.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::rendering {
namespace {

// Depth is 0 for the page's own resources, so depths 0 to 5 are searched and a form seven levels
// down is not reached.
constexpr int kMaxFormDepth = 5;
constexpr const char* kReadFailed = "PDF 읽기 실패";
constexpr const char* kEmptyBytes = "PDF 읽기 실패: 작업 페이지가 비어 있습니다";
constexpr const char* kOpenFailed = "PDF 열기 실패";
constexpr const char* kPageOutOfRange = "페이지 번호가 범위를 벗어났습니다";
constexpr const char* kRenderFailed = "페이지 렌더 실패";
constexpr const char* kEmptyRender = "렌더 이미지가 비어 있습니다";
constexpr const char* kJpegFailed = "JPEG 인코딩 실패";

// Walks forms depth first and stops at the first match. The set is shared by the whole walk, so a
// form that refers back to itself is not searched again.
bool searchForms(QPDFObjectHandle resources, int depth, std::set<QPDFObjGen>& visited) {
  if (depth > kMaxFormDepth || !resources.isDictionary()) return false;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return false;
  for (const std::string& key : xobjects.getKeys()) {
    QPDFObjectHandle form = xobjects.getKey(key);
    if (!form.isStream()) continue;
    if (form.isIndirect() && !visited.insert(form.getObjGen()).second) continue;
    QPDFObjectHandle subtype = form.getDict().getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Form") continue;
    auto content = pdf::decodeStreamLimited(form);
    // A form that does not decode counts as no match here, but the forms in its resources are
    // still searched.
    if (content && contentShowsComplexClipArtwork(*content)) return true;
    if (searchForms(form.getDict().getKey("/Resources"), depth + 1, visited)) return true;
  }
  return false;
}

}  // namespace

bool contentShowsComplexClipArtwork(std::string_view content) {
  if (content.empty()) return false;
  // Plain byte matches, not parsed operators: "BX /Sh0 sh EX" holds both and passes.
  if (content.find("BX") != std::string_view::npos &&
      content.find(" sh") != std::string_view::npos) {
    return true;
  }
  // W and W* hold one 'W' each: "re W n /Im0 Do" has a single clip and fails, a second W lets the
  // search for a paint go on.
  if (std::ranges::count(content, 'W') < 2) return false;
  return content.find(" Do") != std::string_view::npos;
}

bool pageHasNonIsolatedTransparencyGroup(QPDFObjectHandle page) {
  QPDFObjectHandle group = page.getKey("/Group");
  if (!group.isDictionary()) return false;
  QPDFObjectHandle s = group.getKey("/S");
  if (!s.isName() || s.getName() != "/Transparency") return false;
  QPDFObjectHandle isolated = group.getKey("/I");
  // A missing /I, or one that is not a boolean, counts as non-isolated; only an explicit true
  // rules the page out.
  return !(isolated.isBool() && isolated.getBoolValue());
}

bool resourcesShowComplexClipArtwork(QPDFObjectHandle resources, int depth) {
  std::set<QPDFObjGen> visited;
  return searchForms(resources, depth, visited);
}

bool pageNeedsEngineCompositedPreview(QPDF& pdf, int64_t pageNo) {
  try {
    QPDFObjectHandle page = pdf::pageAt(pdf, pageNo);
    if (!page.isInitialized()) return false;
    if (!pageHasNonIsolatedTransparencyGroup(page)) return false;
    std::string content;
    QPDFObjectHandle contents = page.getKey("/Contents");
    // One stream that does not decode rules out the content test as a whole; the forms are still
    // tested below.
    bool readable = true;
    const auto add = [&](QPDFObjectHandle stream) {
      if (!stream.isStream()) return;
      auto data = pdf::decodeStreamLimited(stream);
      if (!data) {
        readable = false;
        return;
      }
      content += *data;
      // Keeps the last token of one stream from joining the first of the next.
      content += '\n';
    };
    if (contents.isArray()) {
      for (int i = 0; i < contents.getArrayNItems(); ++i) add(contents.getArrayItem(i));
    } else {
      add(contents);
    }
    if (readable && contentShowsComplexClipArtwork(content)) return true;
    QPDFObjectHandle resources = pdf::inheritedPageAttribute(page, "/Resources");
    return resources.isDictionary() && resourcesShowComplexClipArtwork(resources, 0);
  } catch (const std::exception&) {
    return false;
  }
}

Result<EmbeddedPDFPageImage> renderPDFPageCompositedJPEGFromBytes(std::string_view bytes,
                                                                  int64_t pageNo, int64_t pixels) {
  if (bytes.size() < 8) return fail(ErrorKind::empty, kEmptyBytes);
  // Declared outside the job so the pixels outlive it: the JPEG and base64 work runs after the
  // engine is given back.
  Bitmap copy;
  const Status ran = withRenderEngine([&](RenderSession& session) -> Status {
    auto document = session.openDocumentFromBytes(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!document) return failWrapped(kOpenFailed, document.error());
    auto count = document->pageCount();
    // A page count that fails is taken as 0 and so ends as a page out of range.
    if (count.value_or(0) < pageNo) return std::unexpected(pageOutOfRange(kPageOutOfRange));
    const int side = static_cast<int>(pixels);
    auto rendered = document->renderPage(
        static_cast<int>(pageNo - 1),
        PageRender{.size = RenderSize::fitInto(side, side), .annotations = Annotations::show});
    if (!rendered) return failWrapped(kRenderFailed, rendered.error());
    copy = cloneImage(*rendered);
    return ok();
  });
  if (!ran) return std::unexpected(ran.error());
  if (copy.width <= 0 || copy.height <= 0) return fail(ErrorKind::empty, kEmptyRender);
  auto jpeg = encodeJpegFile(copy, kCompositedJpegQuality);
  if (!jpeg) return failWrapped(kJpegFailed, jpeg.error());
  EmbeddedPDFPageImage image;
  image.found = true;
  image.mimeType = "image/jpeg";
  image.dataBase64 = encodeBase64(*jpeg);
  image.width = copy.width;
  image.height = copy.height;
  image.colorSpace = "DeviceRGB";
  return image;
}

Result<EmbeddedPDFPageImage> renderPDFPageCompositedJPEG(std::string_view path, int64_t pageNo,
                                                         int64_t pixels) {
  auto bytes = pdf::readFileBytes(std::string(trimCachePath(path)));
  if (!bytes) return failWrapped(kReadFailed, bytes.error());
  return renderPDFPageCompositedJPEGFromBytes(*bytes, pageNo, pixels);
}

Result<bool> pageNeedsCompositedPreview(const CompositedPreviewStores& stores,
                                        std::string_view path, int64_t pageNo) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  if (pageNo <= 0) return false;
  const std::string key = CompositedPreviewStore::needKey(path, pageNo);
  if (auto stored = stores.store.findNeed(key)) return *stored;
  // Read before the document is opened: if the caches are released meanwhile, the number no longer
  // matches and the verdict is not stored.
  const uint64_t generation = stores.caches.generation();
  bool needs = false;
  {
    // The lock must last as long as the QPDF object is used; the block ends before storeNeed, so
    // the two locks are not nested here.
    auto held = stores.documents.lock();
    auto document = stores.documents.previewPDFPageContextLocked(held, path, pageNo);
    if (!document) return std::unexpected(document.error());
    needs = pageNeedsEngineCompositedPreview(*(*document)->pdf, pageNo);
  }
  stores.store.storeNeed(generation, path, key, needs);
  return needs;
}

Result<EmbeddedPDFPageImage> pageCompositedPreview(const CompositedPreviewStores& stores,
                                                   std::string_view path, int64_t pageNo,
                                                   int64_t pixels) {
  if (pageNo <= 0) return EmbeddedPDFPageImage{};
  // The clamped size goes into the key: requests for 10 and 20 both become 32 and share one image,
  // 10000 becomes 8192.
  const int64_t side = std::clamp(pixels, kMinCompositedPx, kMaxCompositedPx);
  // Comes before the store lookups, so an image of the saved file cannot hide the edit. The live
  // PDF holds one page, hence page 1 whatever `pageNo` is.
  if (stores.liveBytes) {
    if (auto live = stores.liveBytes(std::string(path), pageNo)) {
      return renderPDFPageCompositedJPEGFromBytes(*live, 1, side);
    }
  }
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  const std::string key = CompositedPreviewStore::imageKey(path, pageNo, side);
  if (auto stored = stores.store.findImage(key)) return *stored;
  auto needs = pageNeedsCompositedPreview(stores, path, pageNo);
  if (!needs) return std::unexpected(needs.error());
  if (!*needs) return EmbeddedPDFPageImage{};
  const uint64_t generation = stores.caches.generation();
  auto image = stores.renderFile ? stores.renderFile(path, pageNo, side)
                                 : renderPDFPageCompositedJPEG(path, pageNo, side);
  // Failures return before the store is touched, so the next call renders again.
  if (!image) return std::unexpected(image.error());
  stores.store.storeImage(generation, path, key, *image);
  return image;
}

}  // namespace tarvex::rendering
