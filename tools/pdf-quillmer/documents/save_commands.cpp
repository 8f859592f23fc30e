#include "documents/save_commands.hpp"

#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/printf.h>

#include "base/trim_text.hpp"
#include "documents/output_names.hpp"
#include "documents/save_engine.hpp"
#include "pdf/file_error_text.hpp"

namespace tarvex::documents {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoPagesMessage = "저장할 페이지가 없습니다";
constexpr const char* kNoSelectedPagesMessage = "저장할 선택 페이지가 없습니다";
constexpr const char* kDialogFailedFormat = "저장 위치 선택 실패: %s";
constexpr const char* kNoWindowMessage = "저장 대화상자를 열 수 없습니다";
constexpr const char* kCancelledMessage = "저장이 취소되었습니다.";
constexpr const char* kNotLastOutputMessage = "마지막 저장 파일만 취소할 수 있습니다";

constexpr const char* kSaveAsTitle = "다른 이름으로 저장";
constexpr const char* kSelectedTitle = "선택 페이지 다른 이름으로 저장";
constexpr const char* kDraggedTitle = "드래그한 선택 페이지 저장";
constexpr const char* kThumbnailTitle = "페이지 썸네일 저장";
constexpr const char* kPdfFilterName = "PDF (*.pdf)";
constexpr const char* kPdfFilterPattern = "*.pdf";

enum class RecordOutput { no, yes };

std::string trimmed(std::string_view s) {
  return std::string(trimWhiteSpace(s));
}

bool endsWithPdfAnyCase(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".pdf";
}

bool containsCancel(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text.find("cancel") != std::string::npos;
}

std::string absoluteNormal(const std::string& path, std::error_code& ec) {
  const fs::path abs = fs::absolute(path, ec);
  return ec ? std::string() : abs.lexically_normal().string();
}

std::string existingFolderOrNone(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(folder, ec) ? folder : std::string();
}

SaveResult cancelledResult() {
  return SaveResult{.success = false, .message = kCancelledMessage};
}

// The shell's save dialog with one PDF filter; the answer trimmed with ".pdf" ensured, empty
// when the user cancelled.
Result<std::string> runSaveDialog(App& app, std::string_view title, const std::string& folder,
                                  std::string_view defaultName) {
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
  auto context = app.context();
  if (!context) return fail(fmt::sprintf(kDialogFailedFormat, kNoWindowMessage));
  std::string chosen;
  try {
    chosen = trimmed(context->saveFileDialog(options));
  } catch (const std::exception& e) {
    if (containsCancel(e.what())) return std::string();
    return fail(fmt::sprintf(kDialogFailedFormat, e.what()));
  }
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

Result<std::string> selectSelectedPagesPDFSavePath(App& app, std::span<const PageItem> items,
                                                   const std::string& folder,
                                                   std::string_view title) {
  if (items.empty()) return fail(kNoSelectedPagesMessage);
  return runSaveDialog(app, title, folder, selectedPagesDefaultFilename(items));
}

Result<SaveResult> saveCombinedPDFNamed(App& app, std::vector<PageItem> items,
                                        std::string_view base, RecordOutput record) {
  if (items.empty()) return fail(kNoPagesMessage);
  auto path = autoCombinedOutputPath(items, base);
  if (!path) return std::unexpected(path.error());
  return saveCombinedPDFToPath(app, std::move(items), *path, record == RecordOutput::yes);
}

Result<SaveResult> saveToChosenPath(App& app, std::vector<PageItem> items, std::string_view path,
                                    RecordOutput record) {
  const std::string chosen = trimmed(path);
  if (chosen.empty()) return cancelledResult();
  return saveCombinedPDFToPath(app, std::move(items), ensurePdfExtension(chosen),
                               record == RecordOutput::yes);
}

}  // namespace

Result<SaveResult> SaveCombinedPDF(App& app, std::vector<PageItem> items) {
  return saveCombinedPDFNamed(app, std::move(items), kCombinedBaseName, RecordOutput::yes);
}

Result<std::string> SelectCombinedPDFSavePath(App& app, std::vector<PageItem> items) {
  if (items.empty()) return fail(kNoPagesMessage);
  std::string name = firstSaveSuggestName(items);
  const bool suggested = !name.empty();
  if (!suggested) name = kCombinedDefaultFileName;
  std::string folder;
  const auto sources = uniqueOriginalSourcePaths(items);
  if (sources.size() == 1) {
    const fs::path source(sources.front());
    if (!suggested) {
      name = source.filename().string();
      if (!endsWithPdfAnyCase(name)) name = fs::path(name).replace_extension(".pdf").string();
    }
    folder = source.parent_path().string();
  } else if (auto fromItems = outputFolderFromItems(items)) {
    folder = *fromItems;
  }
  return runSaveDialog(app, kSaveAsTitle, folder, name);
}

Result<SaveResult> SaveCombinedPDFToPath(App& app, std::vector<PageItem> items, std::string path) {
  return saveToChosenPath(app, std::move(items), path, RecordOutput::yes);
}

Result<SaveResult> SaveCombinedPDFAs(App& app, std::vector<PageItem> items) {
  auto path = SelectCombinedPDFSavePath(app, items);
  if (!path) return std::unexpected(path.error());
  if (path->empty()) return cancelledResult();
  return SaveCombinedPDFToPath(app, std::move(items), std::move(*path));
}

Result<SaveResult> SaveSelectedPagesPDF(App& app, std::vector<PageItem> items) {
  return saveCombinedPDFNamed(app, std::move(items), kSelectedPagesBaseName, RecordOutput::no);
}

Result<std::string> SelectSelectedPagesPDFSavePath(App& app, std::vector<PageItem> items) {
  return selectSelectedPagesPDFSavePath(app, items, defaultFolderOf(items), kSelectedTitle);
}

Result<std::string> SelectDraggedPagesPDFSavePath(App& app, std::vector<PageItem> items) {
  return selectSelectedPagesPDFSavePath(app, items, desktopDirectory(), kDraggedTitle);
}

Result<SaveResult> SaveSelectedPagesPDFToPath(App& app, std::vector<PageItem> items,
                                              std::string path) {
  return saveToChosenPath(app, std::move(items), path, RecordOutput::no);
}

Result<std::string> SelectPDFPageThumbnailSavePath(App& app, std::vector<PageItem> items) {
  return selectSelectedPagesPDFSavePath(app, items, defaultFolderOf(items), kThumbnailTitle);
}

Result<SaveResult> SavePDFWithPageThumbnailsToPath(App& app, std::vector<PageItem> items,
                                                   std::string path) {
  return saveToChosenPath(app, std::move(items), path, RecordOutput::no);
}

Status DeleteSavedOutput(App& app, std::string path) {
  const std::string given = trimmed(path);
  if (given.empty()) return fail(kNotLastOutputMessage);
  std::error_code ec;
  const std::string target = absoluteNormal(given, ec);
  if (ec) return fail(pdf::fileErrorText(given, ec));
  // The lock is held across the deletion, so no save can record a new output in between and
  // have its file deleted under the old record.
  std::lock_guard lock(app.stateMu);
  if (app.lastSavedPath.empty() || app.lastSavedPath != target) {
    return fail(kNotLastOutputMessage);
  }
  fs::remove(target, ec);  // a missing file is no error here
  if (ec) return fail(pdf::fileErrorText(target, ec));
  app.lastSavedPath.clear();
  app.documentDirty = true;
  return ok();
}

void markSavedOutput(App& app, std::string_view path) {
  std::error_code ec;
  std::string recorded = absoluteNormal(std::string(path), ec);
  if (ec) recorded = std::string(path);
  std::lock_guard lock(app.stateMu);
  app.documentDirty = false;
  app.lastSavedPath = std::move(recorded);
}

void registerSaveOperations(OperationTable& table) {
  table.add("SaveCombinedPDF", {"items"}, &SaveCombinedPDF);
  table.add("SelectCombinedPDFSavePath", {"items"}, &SelectCombinedPDFSavePath);
  table.add("SaveCombinedPDFToPath", {"items", "path"}, &SaveCombinedPDFToPath);
  table.add("SaveCombinedPDFAs", {"items"}, &SaveCombinedPDFAs);
  table.add("SaveSelectedPagesPDF", {"items"}, &SaveSelectedPagesPDF);
  table.add("SelectSelectedPagesPDFSavePath", {"items"}, &SelectSelectedPagesPDFSavePath);
  table.add("SelectDraggedPagesPDFSavePath", {"items"}, &SelectDraggedPagesPDFSavePath);
  table.add("SaveSelectedPagesPDFToPath", {"items", "path"}, &SaveSelectedPagesPDFToPath);
  table.add("SelectPDFPageThumbnailSavePath", {"items"}, &SelectPDFPageThumbnailSavePath);
  table.add("SavePDFWithPageThumbnailsToPath", {"items", "path"}, &SavePDFWithPageThumbnailsToPath);
  table.add("DeleteSavedOutput", {"path"}, &DeleteSavedOutput);
}

}  // namespace tarvex::documents
