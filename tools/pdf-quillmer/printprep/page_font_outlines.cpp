/*
 * Turns the text of one page into curves and answers a page item for the result. The page is
 * prepared in a work folder, opened, serialized to bytes and given to applyFontOutlines with the
 * caller's render job. Changed bytes go into a reserved result file, which is then kept and
 * described by the returned item. A failing step ends the run with its error; a page where nothing
 * changed comes back as the original item.
 */
#include "printprep/page_font_outlines.hpp"

#include "pageimport/single_page_context.hpp"
#include "pageimport/stamp_engine.hpp"
#include "pageops/shift_pages.hpp"

namespace tarvex::printprep {
namespace {

constexpr std::string_view kWorkPrefix = "pdf-merge-font-outline-";
constexpr std::string_view kPreparePrefix = "font-outline";
constexpr const char* kPrepareFailed = "페이지 준비 실패";
constexpr const char* kReadFailed = "페이지 읽기 실패";

// A template so that the ordered and the plain JSON overloads below produce the same fields. Keys
// are added in the order an ordered_json will show them.
template <class Json>
void resultToJson(Json& j, const FontOutlineResult& r) {
  Json page;
  to_json(page, r.page);
  j = Json::object();
  j["page"] = std::move(page);
  j["outlinedChars"] = r.outlinedChars;
  j["removedObjects"] = r.removedObjects;
  j["skippedObjects"] = r.skippedObjects;
  j["unchanged"] = r.unchanged;
  j["message"] = r.message;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const FontOutlineResult& result) {
  resultToJson(j, result);
}
void to_json(nlohmann::json& j, const FontOutlineResult& result) {
  resultToJson(j, result);
}

Result<FontOutlineResult> outlinePageFonts(const pageops::PageOpContext& ctx, const PageItem& item,
                                           const RenderJobRunner& outlineJob) {
  auto work = pageops::makeWorkFolder(kWorkPrefix);
  if (!work) return std::unexpected(work.error());
  auto prepared = pageops::preparePage(ctx, *work, kPreparePrefix, item);
  if (!prepared) return failWrapped(kPrepareFailed, prepared.error());
  const pageimport::PageImportRef source = pageops::contentEditCopy(ctx, *prepared, *work);
  auto page =
      pageimport::openStampPage(source, work->path(), prepared->widthMM, prepared->heightMM);
  if (!page) return failWrapped(kReadFailed, page.error());
  auto bytes = pageimport::writeContextBytes(*page->ctx.pdf);
  if (!bytes) return failWrapped(kReadFailed, bytes.error());

  auto outlined = applyFontOutlines(*bytes, outlineJob);
  if (!outlined) return std::unexpected(outlined.error());
  FontOutlineResult result;
  // Returns before a result file is reserved, handing back the caller's own item. With nothing
  // skipped the page had no text to convert; otherwise the message says that none of it could be
  // outlined.
  if (outlined->changed <= 0) {
    result.page = item;
    result.skippedObjects = outlined->skipped;
    result.unchanged = true;
    result.message = std::string(outlined->skipped == 0 ? kMsgNoText : kMsgNothingOutlined);
    return result;
  }
  // Reserved only once there are bytes to store, and kept only after they were written, so an
  // earlier failure does not publish a result.
  auto reserved = pageops::reserveResult(kWorkPrefix);
  if (!reserved) return std::unexpected(reserved.error());
  if (auto st = pageimport::writeBytesIntoReserved(reserved->path(), outlined->bytes); !st) {
    return std::unexpected(st.error());
  }
  auto kept = pageops::keepResult(ctx, *reserved);
  if (!kept) return std::unexpected(kept.error());
  result.page = pageops::onePageResult(*kept, prepared->widthMM, prepared->heightMM);
  result.outlinedChars = outlined->chars;
  // Two different counts: this one is of changed objects, while outlinedChars counts characters.
  result.removedObjects = outlined->changed;
  result.skippedObjects = outlined->skipped;
  result.message = "글자 " + std::to_string(outlined->chars) + "자를 곡선으로 바꿨습니다.";
  // With 12 characters outlined and 2 groups skipped, the message has both sentences; with none
  // skipped it ends after the first.
  if (outlined->skipped > 0) {
    result.message +=
        " 바꾸지 못한 글자 묶음 " + std::to_string(outlined->skipped) + "개는 그대로 두었습니다.";
  }
  return result;
}

}  // namespace tarvex::printprep
