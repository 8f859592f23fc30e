// The rendering subsystem's place in the application: its bound operations (preview URLs, the
// colour analysis and the scan measurements), the services it installs and the preview handler
// over `App`'s token registry.
//
// Thread rules: as preview_file_server.hpp and render_engine.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/colour_mode_info.hpp"
#include "core/operation_table.hpp"
#include "core/page_image_store.hpp"
#include "rendering/footer_shift.hpp"
#include "rendering/near_gray.hpp"
#include "rendering/preview_file_server_httplib.hpp"
#include "rendering/scan_deskew.hpp"
#include "rendering/thumbnail_renders.hpp"

namespace tarvex::rendering {

// The preview tokens of `app`'s services, under their lock.
PreviewTokens previewTokensOf(App& app);

// The URL path of a fresh token for the PDF at `path`; the file served is the viewer copy that
// the installed viewer-font service names, or the file itself without one.
[[nodiscard]] Result<std::string> OpenPDFPreviewURL(App& app, std::string path);

// Page images of scanned pages and the thumbnails files store (page_images.hpp).
[[nodiscard]] Result<EmbeddedPDFPageImage> GetPDFPageMainImage(App& app, std::string path,
                                                               int pageNo);
[[nodiscard]] Result<EmbeddedPDFPageImage> GetPDFPageListImage(App& app, std::string path,
                                                               int pageNo, int64_t widthPx);
[[nodiscard]] Result<std::vector<EmbeddedPDFThumbnail>> GetPDFEmbeddedThumbnails(App& app,
                                                                                 std::string path);
[[nodiscard]] Result<EmbeddedPDFThumbnail> GetPDFPageEmbeddedThumbnail(App& app, std::string path,
                                                                       int pageNo);
// PreparePDFPageLookups: has the parsed-document store make the file's checked document now
// (preview_context_store.hpp), so the page images of pages past its first ones, asked later,
// find it made instead of waiting for the check of every page dictionary; answers the page
// count. The page asks it of a large file once the file's first card is drawn.
[[nodiscard]] Result<int64_t> PreparePDFPageLookups(App& app, std::string path);

// Composited previews (composited_preview.hpp); an edited page is rendered from the bytes of
// the installed object-edit service.
[[nodiscard]] Result<bool> GetPDFPageNeedsCompositedPreview(App& app, std::string path, int pageNo);
[[nodiscard]] Result<EmbeddedPDFPageImage> GetPDFPageCompositedPreview(App& app, std::string path,
                                                                       int pageNo, int64_t pixels);
// Several pages of a file rendered at a thumbnail's pixel size in one engine job
// (thumbnail_renders.hpp), for the first screenful of a file the page has not opened yet;
// `encoding` "jpeg" or "rgba" (the raw pixels of a few small cards).
[[nodiscard]] Result<std::vector<PageThumbnailRender>> GetPDFPageThumbnailRenders(
    App& app, std::string path, std::vector<int> pageNos, int64_t pixels, std::string encoding);
// The colour mode of a page (pageNo 1 or more) or of the document (0 or less), from the file's
// structure; cached per path and page while the file keeps its size and modification time.
[[nodiscard]] Result<ColorModeInfo> GetPDFColorMode(App& app, std::string path, int pageNo);

// What a gray save would leave in colour on each of `pageNos` of the file (gray_conversion.hpp),
// so marking pages gray can say it at once; "" for a page that turns gray whole.
[[nodiscard]] Result<std::vector<std::string>> CheckGrayConversion(App& app, std::string path,
                                                                   std::vector<int> pageNos);

// Whether the page's small render is near gray within `tolerance` (clamped to 1..20); cached.
[[nodiscard]] Result<bool> IsPDFPageNearGray(App& app, std::string path, int pageNo,
                                             int64_t tolerance);

// The same verdicts for up to 200 pages of one file in one call, one answer per asked page.
[[nodiscard]] Result<std::vector<NearGrayVerdict>> ArePDFPagesNearGray(App& app, std::string path,
                                                                       std::vector<int> pageNos,
                                                                       int64_t tolerance);

// The footer-centring moves of the requested pages, with "footer-center:progress".
[[nodiscard]] Result<std::vector<FooterNumberShift>> MeasureFooterNumberShifts(
    App& app, std::vector<FooterNumberShiftRequest> requests);

// The skew corrections of the requested pages, with "scan-deskew:progress" (first pass only).
[[nodiscard]] Result<std::vector<ScanDeskewResult>> MeasureScanDeskew(
    App& app, std::vector<ScanDeskewRequest> requests);

// Where the first pass of MeasureScanDeskew finds the pages' single images.
DeskewImageSeam deskewImageSeamOf(App& app);

// Sends a scan measurement's progress event: nothing before the shell is ready or for a total
// of 0; `done` clamped to 0..total; the first message for 0, the second for the rest.
void emitMeasureProgress(const App& app, std::string_view event, std::string_view firstMessage,
                         std::string_view message, int done, int total);

// Installs the subsystem's services in `services`: the engine's warm-up and shut-down (on the
// process's installed engine, render_engine.hpp), the viewer font repair (the preview URL, the
// whole-file transfer and the save show and write a file's repaired copy) and the thumbnails
// the save writes into files.
void installRenderingServices(Services& services);

// Adds "OpenPDFPreviewURL" (path), the page-image operations above, "GetPDFColorMode" (path,
// pageNo), "IsPDFPageNearGray" (path, pageNo, tolerance), "ArePDFPagesNearGray" (path,
// pageNos, tolerance), "MeasureFooterNumberShifts" (requests) and "MeasureScanDeskew" (requests).
void registerRenderingOperations(OperationTable& table);

}  // namespace tarvex::rendering
