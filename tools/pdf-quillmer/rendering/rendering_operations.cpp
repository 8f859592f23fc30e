#include "rendering/rendering_operations.hpp"

#include <algorithm>

#include <fmt/printf.h>

#include "core/services.hpp"
#include "rendering/colour_mode.hpp"
#include "rendering/near_gray.hpp"
#include "rendering/preview_file_server.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::rendering {

PreviewTokens previewTokensOf(App& app) {
  return {app.stateMu, app.pdfPreviewTokens};
}

Result<std::string> OpenPDFPreviewURL(App& app, std::string path) {
  return openPDFPreviewURLAt(previewTokensOf(app), app.hooks.ensureViewerFontFile, path,
                             PreviewClock::now());
}

Result<ColorModeInfo> GetPDFColorMode(App& app, std::string path, int64_t pageNo) {
  // Every page number keeps its own key ("path#0" and "path#-1" are two entries).
  const int page = static_cast<int>(std::clamp<int64_t>(pageNo, INT32_MIN, INT32_MAX));
  return getPDFColorMode(app.services().colourModes, app.services().previewContexts, path, page);
}

Result<bool> IsPDFPageNearGray(App& app, std::string path, int64_t pageNo, int64_t tolerance) {
  const int page = static_cast<int>(std::clamp<int64_t>(pageNo, 0, INT32_MAX));
  const int tol = static_cast<int>(std::clamp<int64_t>(tolerance, 0, 100));
  return isPDFPageNearGray(app.services().nearGray, path, page, tol);
}

void emitMeasureProgress(const App& app, std::string_view event, std::string_view firstMessage,
                         std::string_view message, int done, int total) {
  if (total <= 0) return;
  done = std::clamp(done, 0, total);
  const double percent = static_cast<double>(done) / total * 100.0;
  const std::string text = done == 0 ? fmt::sprintf(std::string(firstMessage), total)
                                     : fmt::sprintf(std::string(message), done, total);
  app.emit(
      event,
      nlohmann::json{{"current", done}, {"total", total}, {"percent", percent}, {"message", text}});
}

Result<std::vector<FooterNumberShift>> MeasureFooterNumberShifts(
    App& app, std::vector<FooterNumberShiftRequest> requests) {
  return measureFooterNumberShifts(requests, [&app](int done, int total) {
    emitMeasureProgress(app, "footer-center:progress", "쪽번호 계산 준비… (0/%d)",
                        "쪽번호 계산 중… (%d/%d)", done, total);
  });
}

DeskewImageSeam deskewImageSeamOf(App&) {
  // No page-image cache answers here: every page takes the render pass.
  return {};
}

Result<std::vector<ScanDeskewResult>> MeasureScanDeskew(App& app,
                                                        std::vector<ScanDeskewRequest> requests) {
  return measureScanDeskew(requests, deskewImageSeamOf(app), [&app](int done, int total) {
    emitMeasureProgress(app, "scan-deskew:progress", "기울기 계산 준비… (0/%d)",
                        "기울기 계산 중… (%d/%d)", done, total);
  });
}

void installRenderEngineHooks(AppHooks& hooks) {
  hooks.warmupRenderEngine = &warmupRenderEngineAsync;
  hooks.shutdownRenderEngine = &shutdownRenderEngine;
}

void registerRenderingOperations(OperationTable& table) {
  table.add("OpenPDFPreviewURL", {"path"}, &OpenPDFPreviewURL);
  table.add("GetPDFColorMode", {"path", "pageNo"}, &GetPDFColorMode);
  table.add("IsPDFPageNearGray", {"path", "pageNo", "tolerance"}, &IsPDFPageNearGray);
  table.add("MeasureFooterNumberShifts", {"requests"}, &MeasureFooterNumberShifts);
  table.add("MeasureScanDeskew", {"requests"}, &MeasureScanDeskew);
}

}  // namespace tarvex::rendering
