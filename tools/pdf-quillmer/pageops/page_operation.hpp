// What every page operation of this folder shares: the narrow inputs it is handed, its private
// work folder, its result file, and the ordered list of writers ("routes") that write it.
//
// An operation prepares its pages in a work folder "pdf-merge-<op>-*" of the private temporary
// folder, removed on every way out. Its result "pdf-merge-<op>-*.pdf" is created exclusively in
// the private folder before anything is written and kept only once registered as a working
// file; every failure removes it. The writers run in order until one succeeds; a failed writer's
// partial output is emptied before the next one runs, and the failures of all of them, each
// with its own message, come back to the operation to word its error. A fault (an exception)
// inside a writer is that writer's failure, worded with the writer's own fault message.
//
// Thread rules: no shared state; an operation's folder, result and writers belong to its call.
// The geometry store and the registration function guard themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/temp_dir.hpp"
#include "core/cancel_token.hpp"
#include "core/page_item.hpp"
#include "core/preview_context_store.hpp"
#include "core/visible_info_store.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_import.hpp"

namespace tarvex::pageops {

// Test seams: failures injected where the PDF libraries would fail.
struct PageOpSeams {
  // Called as each writer starts, inside its fault handler: an error fails that writer with
  // the error, an exception is a fault inside it.
  std::function<Status(std::string_view route)> beforeRoute;
  // Called once a writer has written the result, before it counts as done: an error fails the
  // writer as a failed final write would, leaving its partial output behind to be emptied.
  std::function<Status(std::string_view route)> afterRoute;
  // Handed to every robust page import (its step hook).
  pageimport::JoinImportOptions importer;
};

// What an operation borrows from the application.
struct PageOpContext {
  VisibleInfoStore& geometry;
  // The parsed documents the geometry was read through; pages of many-page files are cut from
  // them instead of parsing the file again.
  PreviewContextStore& documents;
  // Registers a finished result as a working file; an error fails the operation.
  std::function<Status(std::string_view path)> trackResult;
  pageimport::PageImportOptions import;
  PageOpSeams seams;
  // The program's shut-down: runs over many pages stop between them once it is cancelled.
  CancelToken stop;
};

// The work folder "<prefix>XXXXXX". Error: "임시 폴더 생성 실패: %s".
[[nodiscard]] Result<TempDir> makeWorkFolder(std::string_view prefix);

// The result file "<prefix><random>.pdf", created empty and exclusively; its owner removes it
// unless `keepResult` let it go. Error: "결과 파일 준비 실패: %s".
[[nodiscard]] Result<TempFile> reserveResult(std::string_view prefix);

// Registers the finished result and answers its path; on success the owner lets it go, on
// failure it stays owned (and is removed) and the registration's error is returned.
[[nodiscard]] Result<std::filesystem::path> keepResult(const PageOpContext& ctx, TempFile& result);

// Prepares an item with the context's import options (page_import.hpp).
[[nodiscard]] Result<pageimport::PageImportRef> preparePage(const PageOpContext& ctx,
                                                            const TempDir& work,
                                                            std::string_view prefix,
                                                            const PageItem& item);

// One writer of the chain.
struct WriterRoute {
  std::string_view name;
  // The writer's fault message ("페이지 이동 중 오류: %s"); null: the fault's own text.
  const char* faultFormat = nullptr;
  std::function<Status(const std::filesystem::path& out)> write;
};

struct RouteFailure {
  std::string_view name;
  Error error;
};

struct RouteChainResult {
  std::optional<std::string_view> route;  // the writer that succeeded
  std::vector<RouteFailure> failures;     // in the order the writers ran

  bool succeeded() const { return route.has_value(); }
  // The last writer's error (a chain without writers: an empty error).
  const Error& lastError() const;
};

[[nodiscard]] RouteChainResult runRouteChain(const std::filesystem::path& out,
                                             const std::vector<WriterRoute>& routes,
                                             const PageOpSeams& seams);

// The result item of a one-page result: the file, page 1, the size; all else empty.
PageItem onePageResult(const std::filesystem::path& path, double widthMM, double heightMM);

}  // namespace tarvex::pageops
