/*
 * Turns the user's save requests into an output path and passes pages and path to
 * saveCombinedPDFToPath, along with whether the output is to be recorded. The path is either
 * derived from the items (saveCombinedPDFNamed) or chosen by the user (saveToChosenPath). The
 * select functions just ask: they go through runSaveDialog and answer a path, where an empty
 * string means the user cancelled. The saving side turns that empty string into a cancelledResult,
 * so a caller may pass a dialog's answer straight on. Nothing is kept between calls.
 */
#include "documents/save_commands.hpp"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/printf.h>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"
#include "documents/output_names.hpp"
#include "documents/save_engine.hpp"

namespace tarvex::documents {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoPagesMessage = "저장할 페이지가 없습니다";
constexpr const char* kNoSelectedPagesMessage = "저장할 선택 페이지가 없습니다";
// Used both for a missing window and for a dialog that threw, so the two read alike to the user
// and differ in the ErrorKind.
constexpr const char* kDialogFailedFormat = "저장 위치 선택 실패: %s";
constexpr const char* kNoWindowMessage = "저장 대화상자를 열 수 없습니다";
constexpr const char* kCancelledMessage = "저장이 취소되었습니다.";

constexpr const char* kSaveAsTitle = "다른 이름으로 저장";
constexpr const char* kSelectedTitle = "선택 페이지 다른 이름으로 저장";
constexpr const char* kDraggedTitle = "드래그한 선택 페이지 저장";
constexpr const char* kThumbnailTitle = "페이지 썸네일 저장";
constexpr const char* kPdfFilterName = "PDF (*.pdf)";
constexpr const char* kPdfFilterPattern = "*.pdf";

std::string trimmed(std::string_view s) {
  return std::string(trimWhiteSpace(s));
}

bool endsWithPdfAnyCase(std::string_view name) {
  // Without this guard size() - 4 would wrap around for a short name and substr would throw.
  if (name.size() < 4) return false;
  return lowerAscii(name.substr(name.size() - 4)) == ".pdf";
}

// A folder that is gone or cannot be read becomes an empty string, so the dialog is not told to
// start in it; the error code is dropped on purpose, as this is no reason to refuse the save.
std::string existingFolderOrNone(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(folder, ec) ? folder : std::string();
}

// Travels as a value, not as an error: callers must look at `success` and not just at whether the
// Result holds something. The path and the count keep their defaults.
SaveResult cancelledResult() {
  return SaveResult{.success = false, .message = kCancelledMessage};
}

// The shell's save dialog with one PDF filter; the answer trimmed with ".pdf" ensured, empty
// when the user cancelled.
Result<std::string> runSaveDialog(ShellContext* shell, std::string_view title,
                                  const std::string& folder, std::string_view defaultName) {
  // Trimmed before the test, so a name made of blanks falls back to the default too.
  std::string name = trimmed(defaultName);
  if (name.empty()) name = kCombinedDefaultFileName;
  OpenDialogOptions options{
      .title = std::string(title),
      .defaultDirectory = existingFolderOrNone(folder),
      .defaultFilename = ensurePdfExtension(name),
      .filters = {FileFilter{kPdfFilterName, kPdfFilterPattern}},
      // The chooser confirmed the name as typed; the shell asks again when
      // the name with ".pdf" is another file that exists.
      .completeName = [](std::string_view chosen) { return ensurePdfExtension(trimmed(chosen)); }};
  if (shell == nullptr)
    return fail(ErrorKind::unsupported, fmt::sprintf(kDialogFailedFormat, kNoWindowMessage));
  std::string chosen;
  try {
    chosen = trimmed(shell->saveFileDialog(options));
  } catch (const std::exception& e) {
    // A shell answers a cancelled dialog with an empty path; an exception is a dialog that
    // failed, whatever its text says.
    return fail(ErrorKind::failed, fmt::sprintf(kDialogFailedFormat, e.what()));
  }
  // Tested before the extension is added, so that a cancelled dialog stays recognisable as an
  // empty string.
  if (chosen.empty()) return std::string();
  return ensurePdfExtension(chosen);
}

// The single source's folder, else the folder the sources or page files give; none otherwise.
std::string defaultFolderOf(std::span<const PageItem> items) {
  const auto sources = uniqueOriginalSourcePaths(items);
  if (sources.size() == 1) return fs::path(sources.front()).parent_path().string();
  auto folder = outputFolderFromItems(items);
  return folder ? *folder : std::string();
}

// Shared by the selected, dragged and thumbnail dialogs, which differ in title and start folder.
// The callers work out `folder` before the empty check here, so defaultFolderOf must cope with an
// empty list.
Result<std::string> selectPagesSavePath(ShellContext* shell, std::span<const PageItem> items,
                                        const std::string& folder, std::string_view title) {
  if (items.empty()) return fail(ErrorKind::empty, kNoSelectedPagesMessage);
  return runSaveDialog(shell, title, folder, selectedPagesDefaultFilename(items));
}

Result<SaveResult> saveCombinedPDFNamed(const SaveEnvironment& env, std::vector<PageItem> items,
                                        std::string_view base, RecordOutput record) {
  if (items.empty()) return fail(ErrorKind::empty, kNoPagesMessage);
  // The name is worked out from the items first; they are moved into the save afterwards and must
  // not be read again.
  auto path = autoCombinedOutputPath(items, base);
  if (!path) return std::unexpected(path.error());
  return saveCombinedPDFToPath(env, std::move(items), *path, record);
}

Result<SaveResult> saveToChosenPath(const SaveEnvironment& env, std::vector<PageItem> items,
                                    std::string_view path, RecordOutput record) {
  // A blank path is answered as cancelled before the items are looked at, so even an empty list
  // gives a cancellation here and not an error.
  const std::string chosen = trimmed(path);
  if (chosen.empty()) return cancelledResult();
  return saveCombinedPDFToPath(env, std::move(items), ensurePdfExtension(chosen), record);
}

}  // namespace

Result<SaveResult> saveCombinedPDF(const SaveEnvironment& env, std::vector<PageItem> items) {
  return saveCombinedPDFNamed(env, std::move(items), kCombinedBaseName, RecordOutput::yes);
}

Result<std::string> selectCombinedPDFSavePath(ShellContext* shell,
                                              std::span<const PageItem> items) {
  if (items.empty()) return fail(ErrorKind::empty, kNoPagesMessage);
  // The proposed name comes from the first of these that applies: the name suggested by the items,
  // the single source's file name, the combined default.
  std::string name = firstSaveSuggestName(items);
  const bool suggested = !name.empty();
  if (!suggested) name = kCombinedDefaultFileName;
  std::string folder;
  const auto sources = uniqueOriginalSourcePaths(items);
  if (sources.size() == 1) {
    const fs::path source(sources.front());
    if (!suggested) {
      name = source.filename().string();
      // "scan.jpeg" becomes "scan.pdf" instead of "scan.jpeg.pdf", while "report.PDF" is kept as
      // it is.
      if (!endsWithPdfAnyCase(name)) name = fs::path(name).replace_extension(".pdf").string();
    }
    // Set even when the name was suggested: the suggestion replaces the file name, not the folder.
    folder = source.parent_path().string();
  } else if (auto fromItems = outputFolderFromItems(items)) {
    folder = *fromItems;
  }
  return runSaveDialog(shell, kSaveAsTitle, folder, name);
}

Result<SaveResult> saveCombinedPDFToChosenPath(const SaveEnvironment& env,
                                               std::vector<PageItem> items, std::string_view path) {
  return saveToChosenPath(env, std::move(items), path, RecordOutput::yes);
}

Result<SaveResult> saveCombinedPDFAs(const SaveEnvironment& env, ShellContext* shell,
                                     std::vector<PageItem> items) {
  // The dialog borrows the items as a span, so they can be moved into the save only after it has
  // returned.
  auto path = selectCombinedPDFSavePath(shell, items);
  if (!path) return std::unexpected(path.error());
  if (path->empty()) return cancelledResult();
  return saveCombinedPDFToChosenPath(env, std::move(items), *path);
}

Result<SaveResult> saveSelectedPagesPDF(const SaveEnvironment& env, std::vector<PageItem> items) {
  // RecordOutput::no leaves the record of the last full save alone, so a later undo still refers
  // to that one.
  return saveCombinedPDFNamed(env, std::move(items), kSelectedPagesBaseName, RecordOutput::no);
}

Result<std::string> selectSelectedPagesPDFSavePath(ShellContext* shell,
                                                   std::span<const PageItem> items) {
  return selectPagesSavePath(shell, items, defaultFolderOf(items), kSelectedTitle);
}

Result<std::string> selectDraggedPagesPDFSavePath(ShellContext* shell,
                                                  std::span<const PageItem> items) {
  // Starts on the desktop wherever the sources are; if that folder does not exist, runSaveDialog
  // drops it.
  return selectPagesSavePath(shell, items, desktopDirectory(), kDraggedTitle);
}

Result<SaveResult> saveSelectedPagesPDFToPath(const SaveEnvironment& env,
                                              std::vector<PageItem> items, std::string_view path) {
  return saveToChosenPath(env, std::move(items), path, RecordOutput::no);
}

Result<std::string> selectPDFPageThumbnailSavePath(ShellContext* shell,
                                                   std::span<const PageItem> items) {
  return selectPagesSavePath(shell, items, defaultFolderOf(items), kThumbnailTitle);
}

Result<SaveResult> savePDFWithPageThumbnailsToPath(const SaveEnvironment& env,
                                                   std::vector<PageItem> items,
                                                   std::string_view path) {
  // The same save as for selected pages: `items` already holds the pages to write, and the output
  // is not recorded.
  return saveToChosenPath(env, std::move(items), path, RecordOutput::no);
}

}  // namespace tarvex::documents
