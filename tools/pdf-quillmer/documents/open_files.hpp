// Bringing files in: the native open dialogs and the queries the page makes about a PDF before
// it imports it (page count, size in bytes, the whole file for the viewer's fallback loader).
//
// The dialogs run through the shell context (a native chooser in the window, scripted answers
// or "cancelled" when serving without a window); a cancelled dialog answers an empty list or an
// empty path, never an error. Filter patterns are written once, in lower case: the shell adds
// the other spellings its toolkit needs. Thread rules: every operation runs on its caller's
// task; the dialogs block that task until the user answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/shell_context.hpp"
#include "core/visible_info_store.hpp"

namespace tarvex::documents {

// The dialog options of the three open operations (titles and filters in order).
OpenDialogOptions pdfFilesDialogOptions();
OpenDialogOptions overlayPDFsDialogOptions();
OpenDialogOptions overlayPDFDialogOptions();

// The dialogs through `shell`; without one (before start-up) they fail with
// "앱이 준비되지 않았습니다".
// PDF and image files to add ("PDF·그림 파일 선택").
[[nodiscard]] Result<std::vector<std::string>> selectPDFFiles(ShellContext* shell);
// Several overlay PDFs.
[[nodiscard]] Result<std::vector<std::string>> selectOverlayPDFs(ShellContext* shell);
// One overlay PDF; "" when cancelled.
[[nodiscard]] Result<std::string> selectOverlayPDF(ShellContext* shell);

// The page count of the trimmed `path`: from the cached page geometry when it holds the file,
// else the page tree's own count (/Count) when the file's first pages agree with it, else
// counted by qpdf ("PDF 페이지 수 확인 실패: %s"). The path check's error as it is.
[[nodiscard]] Result<int> pdfPageCount(VisibleInfoStore& geometry, std::string_view path);

// Bound operation: the size in bytes of the trimmed `path`, after the path check.
[[nodiscard]] Result<int64_t> PDFFileBytes(std::string path);

// Bound operation: the whole file as base64 text, after the path check ("PDF 파일 읽기 실패:
// %s"). The viewer's font-repaired copy is not made yet, so the bytes are those of the file
// itself.
[[nodiscard]] Result<std::string> GetPDFFileData(std::string path);

}  // namespace tarvex::documents
