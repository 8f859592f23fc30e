/*
 * Supplies the common steps of a page operation: a private folder, a reserved result, page
 * preparation, and a chain of writers that aim at one path. Ownership carries the clean-up: folder
 * and result come back as owning objects, so an early return drops them, and keepResult is what
 * lets a result go. runRouteChain turns returned errors and thrown standard exceptions alike into
 * recorded failures, so its callers handle one kind of outcome.
 */
#include "pageops/page_operation.hpp"

#include <exception>
#include <system_error>

#include <fmt/printf.h>

#include "pdf/qpdf_io.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;

Result<TempDir> makeWorkFolder(std::string_view prefix) {
  auto dir = TempDir::create(prefix);
  if (!dir) return failWrapped("임시 폴더 생성 실패", dir.error());
  return dir;
}

Result<TempFile> reserveResult(std::string_view prefix) {
  auto path = createUniqueFile(prefix, ".pdf");
  if (!path) return failWrapped("결과 파일 준비 실패", path.error());
  return TempFile(*path);
}

Result<fs::path> keepResult(const PageOpContext& ctx, TempFile& result) {
  if (ctx.trackResult) {
    // Registration comes before release: had the file been let go first, a refused registration
    // would leave it with no owner to remove it.
    if (auto st = ctx.trackResult(result.path().string()); !st) return std::unexpected(st.error());
  }
  return result.release();
}

Result<pageimport::PageImportRef> preparePage(const PageOpContext& ctx, const TempDir& work,
                                              std::string_view prefix, const PageItem& item) {
  return pageimport::preparePageImport(ctx.geometry, work.path(), prefix, item, ctx.import);
}

const Error& RouteChainResult::lastError() const {
  static const Error kNone;
  return failures.empty() ? kNone : failures.back().error;
}

RouteChainResult runRouteChain(const fs::path& out, const std::vector<WriterRoute>& routes,
                               const PageOpSeams& seams) {
  RouteChainResult result;
  for (const WriterRoute& route : routes) {
    Status st = ok();
    try {
      if (seams.beforeRoute) st = seams.beforeRoute(route.name);
      if (st) st = route.write(out);
      if (st && seams.afterRoute) st = seams.afterRoute(route.name);
    } catch (const std::exception& e) {
      Error fault = pdf::qpdfError(e);
      // The kind is overwritten after the translation, so a thrown exception reports as internal
      // whatever kind qpdfError chose.
      fault.kind = ErrorKind::internal;
      if (route.faultFormat != nullptr)
        fault.message = fmt::sprintf(route.faultFormat, fault.message);
      st = std::unexpected(std::move(fault));
    }
    if (st) {
      result.route = route.name;
      return result;
    }
    result.failures.push_back({route.name, st.error()});
    // The name stays reserved: only what the writer left in it goes.
    std::error_code ec;
    // File system errors land in ec and are dropped, so trouble while emptying does not stop the
    // next writer.
    if (fs::exists(out, ec)) fs::resize_file(out, 0, ec);
  }
  return result;
}

PageItem onePageResult(const fs::path& path, double widthMM, double heightMM) {
  PageItem item;
  item.filePath = path.string();
  item.pageNo = 1;
  item.widthMM = widthMM;
  item.heightMM = heightMM;
  return item;
}

}  // namespace tarvex::pageops
