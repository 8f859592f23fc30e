// Print preparation of one page: the page item is prepared as a placeable one-page PDF (its
// crop window, scale, turn and gray setting baked in), the colours of its content and of every
// form below it are rewritten (prep_rewrite.hpp), and a new one-page PDF is written. A page
// with nothing to change gives no file; the page keeps its item then.
//
// Text to outlines runs after the colour fixes, on the one-page document they left, so outlined
// text keeps the fixed colours (font_outlines.hpp); runs of text that stay text are listed as
// "글자" among the skipped fonts.
//
// Files: the work folder "pdf-merge-prep-*" of the private temporary folder is removed on every
// way out; the result "pdf-merge-prep-*.pdf" is created exclusively there before anything is
// written into it, and kept only once registered as a working file. Source files are only read.
// Thread rules: no shared state; one call owns its folder, its document and its result.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "pageimport/page_import_ref.hpp"
#include "pageops/page_operation.hpp"
#include "printprep/font_outlines.hpp"
#include "printprep/prep_rewrite.hpp"

namespace tarvex::printprep {

struct PrintPrepOptions {
  bool clearWhiteOverprint = false;
  bool outlineFonts = false;
  bool spotToCMYK = false;
};
void from_json(const nlohmann::json& j, PrintPrepOptions& options);

struct PrintPrepApplyResult {
  PageItem page;  // the result page (page 1 of the new file); a zero item when unchanged
  bool unchanged = false;
  std::string message;
  int overprintFixes = 0;
  int spotFixes = 0;
  int outlinedRuns = 0;
  std::optional<std::vector<std::string>> skippedFonts;  // null when unchanged
  int skippedInline = 0;
};
void to_json(nlohmann::ordered_json& j, const PrintPrepApplyResult& result);
void to_json(nlohmann::json& j, const PrintPrepApplyResult& result);

inline constexpr std::string_view kMsgNoOption = "적용할 항목을 선택하세요.";
inline constexpr std::string_view kMsgBlankPage = "빈 페이지는 그대로 둡니다.";
inline constexpr std::string_view kMsgEmptyOutlines = "글꼴 윤곽선 결과가 비어 있습니다";
// The step that the context's `seams.afterRoute` is called with once the result is written.
inline constexpr std::string_view kPrintPrepWriteStep = "print-prep-write";

// Test seams: the page operations' (their `afterRoute` is called with kPrintPrepWriteStep once
// the result is written) and the rendering job of the outline step.
struct PrintPrepSeams {
  pageops::PageOpSeams page;
  RenderJobRunner outlineJob;
};

// Rewrites page 1 of `prepared` (expected at `widthMM` x `heightMM`) with the colour fixes of
// `options`, then outlines its text when asked, and, when anything changed, writes the page
// into `out`, a file its caller reserved empty. With no change nothing is written. Errors:
// those of opening the page, reading its content, rewriting its forms, outlining ("글꼴 윤곽선
// 결과가 비어 있습니다" among them) and writing ("결과 파일 쓰기 실패: %s").
[[nodiscard]] Result<prepStats> writePrintPrepPDF(const std::filesystem::path& out,
                                                  const pageimport::PageImportRef& prepared,
                                                  const std::filesystem::path& workDir,
                                                  double widthMM, double heightMM,
                                                  const PrintPrepOptions& options,
                                                  const PrintPrepSeams& seams = {});

// The bound operation's work. Expected outcomes (no option, a blank item, nothing to change,
// only inline-image content) are unchanged results with their message. Errors: "임시 폴더 생성
// 실패: %s", "페이지 준비 실패: %s", "페이지 크기가 올바르지 않습니다", "결과 파일 준비 실패: %s",
// the writer's, the registration's; the result file is removed after every one of them.
[[nodiscard]] Result<PrintPrepApplyResult> applyPrintPrep(const pageops::PageOpContext& ctx,
                                                          const PageItem& item,
                                                          const PrintPrepOptions& options,
                                                          const RenderJobRunner& outlineJob = {});

}  // namespace tarvex::printprep
