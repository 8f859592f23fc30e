/*
 * Binds the operations the page calls by name to the engines that do the work. Each function takes
 * from `App` the parts its engine needs, such as the working-file list, a service or the shell,
 * and returns the engine's result. A save builds an AppSaveJob first, which fixes the progress
 * audience and the cancel token at that moment and lends the engine an environment. Through that
 * environment a finished save reaches markSavedOutput, which records the output's path and file
 * identity under `stateMu`. DeleteSavedOutput later compares both before it removes the file, and
 * registerDocumentsOperations fills the table that leads to all of this.
 */
#include "documents/documents_operations.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/regular_file.hpp"
#include "base/trim_text.hpp"
#include "core/document_cache.hpp"
#include "core/services.hpp"
#include "core/working_file_operations.hpp"
#include "documents/combine.hpp"
#include "documents/drag_out.hpp"
#include "documents/image_input.hpp"
#include "documents/open_files.hpp"
#include "documents/output_names.hpp"
#include "documents/page_list_import.hpp"
#include "documents/sample_pdf.hpp"
#include "documents/save_commands.hpp"
#include "documents/velmo_handover.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/pdf_path_check.hpp"

namespace tarvex::documents {
namespace fs = std::filesystem;
namespace {

// Two different refusals of DeleteSavedOutput: this one when the path is empty or is not the
// recorded one, the next when the path matches but another file now stands there.
constexpr const char* kNotLastOutputMessage = "마지막 저장 파일만 취소할 수 있습니다";
constexpr const char* kChangedOutputMessage =
    "마지막 저장 파일이 저장 후 바뀌어 삭제하지 않았습니다";

// Works on the text of the path alone: "/out/x/../a.pdf" becomes "/out/a.pdf", links are not
// resolved and the file need not exist. markSavedOutput and DeleteSavedOutput both go through
// here, so two spellings of one path compare equal. On an error the result is empty and `ec` is
// set, so callers test `ec` before they use the string.
std::string absoluteNormal(const std::string& path, std::error_code& ec) {
  const fs::path abs = fs::absolute(path, ec);
  return ec ? std::string() : abs.lexically_normal().string();
}

// "combine:progress" {phase, current, total}: how many of the files being joined are done, so
// that the page can show it beside its own text while a large import is prepared.
class CombineProgressEvents final : public ProgressSink {
 public:
  explicit CombineProgressEvents(App& app) : app_(app) {}
  void report(const Progress& p) override {
    app_.emit("combine:progress",
              nlohmann::json{{"phase", p.phase}, {"current", p.current}, {"total", p.total}});
  }

 private:
  App& app_;
};

}  // namespace

// The print job's state decides, once, whom the save reports to and what can stop it.
struct AppSaveJob::PrintJobState {
  SaveAudience audience = SaveAudience::save;
  CancelToken cancel;

  // Reads the job's activity, token and cancelled flag under one lock, so the three belong to the
  // same moment. The result is a value: the lock is free again before the job's members are built
  // and before a first event is sent.
  static PrintJobState of(App& app) {
    std::lock_guard lock(app.stateMu);
    PrintJobState state;
    // Without a running print job the defaults hold: the save reports as an ordinary save, and its
    // token is one that no print job can cancel.
    if (!app.printJob.active()) return state;
    state.audience = SaveAudience::print;
    state.cancel = app.printJob.token();
    // The job can be marked as cancelled while its token is not. Passing that token on would let a
    // save run for a job that has already ended.
    if (app.printJob.isCancelled() && !state.cancel.cancelled()) {
      // Cancelled before this save began: a token of its own, already cancelled.
      state.cancel = CancelToken();
      // Cancels the new token only; the print job's own token was let go by the assignment above
      // and stays as it was.
      state.cancel.cancel();
    }
    return state;
  }
};

AppSaveJob::AppSaveJob(App& app) : AppSaveJob(app, saveServicesOf(app)) {}

// The print state is read here, once, and handed to the private constructor. A print job that
// begins or ends later does not change the audience of this save.
AppSaveJob::AppSaveJob(App& app, SaveServices services)
    : AppSaveJob(app, PrintJobState::of(app), std::move(services)) {}

// The members are built in the order of their declaration: events_, then progress_, which reports
// to events_, then env_, which takes progress_. Changing that order in the class would hand out
// members not yet built. Both lambdas keep a reference to `app`, so `app` has to outlive the job.
AppSaveJob::AppSaveJob(App& app, const PrintJobState& state, SaveServices services)
    : events_(
          [&app](std::string_view name, const nlohmann::json& payload) { app.emit(name, payload); },
          state.audience),
      env_{.progress = progress_,
           .cancel = state.cancel,
           .stop = app.shuttingDown,
           .geometry = app.services().visibleInfo,
           .markSavedOutput = [&app](std::string_view target) { markSavedOutput(app, target); },
           .openedSources = &app.services().openedSources,
           .services = std::move(services)} {}

Result<std::string> GetShownPDFFileData(App& app, std::string path) {
  // The original is checked before the font service is asked, so a missing file is an error even
  // if the service would name a copy for it.
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  // Without an installed service, or when the path cannot be made absolute, `path` stays as given
  // and the original file is sent.
  if (ViewerFontService* fonts = app.services().viewerFonts.get()) {
    std::error_code ec;
    // The service is asked with the trimmed, absolute path: " /d/a.pdf" is looked up as
    // "/d/a.pdf".
    const fs::path absolute = fs::absolute(std::string(trimCachePath(path)), ec);
    if (!ec) path = fonts->viewerFile(absolute.string());
  }
  return GetPDFFileData(std::move(path));
}

SaveServices saveServicesOf(const App& app) {
  const Services& installed = app.services();
  // The services stay the owners of these objects; the helpers get plain pointers, which are null
  // for a service that is not installed. The calls returned here are therefore for use while `app`
  // lives.
  return {.flushObjectEditItems = flushItemsCall(installed.objectEdits.get()),
          .viewerFontFile = viewerFileCall(installed.viewerFonts.get()),
          .recordDocumentFonts = pruneUnusedFontsCall(installed.fontPrune.get()),
          .applySavedPageThumbnails = attachThumbnailsCall(installed.savedThumbnails.get())};
}

Result<std::vector<std::string>> SelectPDFFiles(App& app) {
  // The pointer from context() is held until the end of this statement, so the shell stays alive
  // while its dialog is open.
  return selectPDFFiles(app.context().get());
}

Result<std::vector<std::string>> SelectOverlayPDFs(App& app) {
  return selectOverlayPDFs(app.context().get());
}

Result<std::string> SelectOverlayPDF(App& app) {
  return selectOverlayPDF(app.context().get());
}

Result<int> GetPDFPageCount(App& app, std::string path) {
  // Every open asks the count of the file its tab will read: the file is recorded as opened.
  auto count = pdfPageCount(app.services().visibleInfo, path);
  // Only a file whose pages could be counted is recorded, so a failed open leaves no trace in
  // `openedSources`. ReleaseUnusedDocumentCaches takes the record out again once no tab names the
  // file.
  if (count) app.services().openedSources.remember(path);
  return count;
}

Result<SaveResult> PrepareCombinedPDF(App& app, std::vector<std::string> paths, bool duplex) {
  // `events` has to be declared before `progress`: locals are destroyed in reverse order, so the
  // coalescer goes first and can still send its last report to `events`.
  CombineProgressEvents events(app);
  ProgressCoalescer progress(events);
  return prepareCombinedPDF(workingFileList(app), std::move(paths), duplex, progress);
}

Result<SaveResult> ConvertImageToPDF(App& app, std::string path) {
  return convertImageToPDF(workingFileList(app), path);
}

Result<SaveResult> RebuildWorkingPDFFromJPEGPages(App& app, std::vector<JPEGPageImage> pages) {
  return rebuildWorkingPDFFromJPEGPages(workingFileList(app), std::move(pages));
}

Result<std::vector<PDFPageSize>> GetPDFPageSizes(App& app, std::string path, int start, int end) {
  // Only the import asks for page sizes: the file is in use again although the page names it
  // in its next release only, once the import has ended. Until then every chunk would read a
  // file that a closed tab's release blocked.
  app.services().documentCaches.unblock(trimCachePath(path));
  return pdfPageSizes(app.services().visibleInfo, path, start, end);
}

void InvalidatePDFPageDimsCache(App& app, std::string path) {
  // The key is worked out before the lock is taken, which keeps the path handling out of the time
  // `stateMu` is held.
  const std::string key = absoluteCachePath(trimCachePath(path));
  // The state lock comes first in the lock order; the geometry lock is taken inside it.
  std::lock_guard lock(app.stateMu);
  app.services().visibleInfo.invalidateVisibleFileInfo(key);
}

void ReleaseUnusedDocumentCaches(App& app, std::vector<std::string> paths) {
  // Both stores get the same list, so a file that no tab uses any more leaves the opened record
  // and the caches in one call.
  app.services().openedSources.keepOnly(paths);
  app.services().documentCaches.releaseUnused(paths);
}

Result<std::string> ImportExcelPageList(App& app) {
  const auto shell = app.context();
  // An error and not "", because the caller reads "" as a dialog the user cancelled.
  if (!shell) return fail(ErrorKind::unsupported, "엑셀 파일 선택 실패: 대화상자를 열 수 없습니다");
  OpenDialogOptions options;
  options.title = "페이지 번호가 있는 엑셀 파일을 선택하세요";
  options.filters = {{"Excel 파일 (*.xlsx;*.xlsm;*.csv)", "*.xlsx;*.xlsm;*.csv"},
                     {"CSV 파일 (*.csv)", "*.csv"}};
  // An answer of blanks only becomes empty here and counts as cancelled, like an empty one.
  const std::string path(trimWhiteSpace(shell->openFileDialog(options)));
  if (path.empty()) return std::string();
  auto list = readExcelPageList(path);
  if (!list) return list;
  // A file that was read but names no page must not return its empty list: that would look the
  // same as a cancelled dialog.
  if (list->empty()) return fail(ErrorKind::empty, kNoPagesInSpreadsheetMessage);
  return list;
}

Result<std::string> SelectImageExportFolder(App& app, std::vector<PageItem> items) {
  // The items only help the dialog: it opens in the folder of the first item's source file.
  return selectImageExportFolder(app.context().get(), items);
}

// Needs nothing from `App`, so it works without a shell. The parameter is there because the
// operations share one form, with `App` first.
Result<SaveResult> SaveImageExportFiles(App&, std::string folder, std::string title,
                                        std::vector<ImageExportFile> files) {
  return saveImageExportFiles(folder, title, files);
}

// `fileCount` comes from the caller and is not taken from `pages.size()`, since one call carries
// only a batch of the export.
Result<SaveResult> ExportImagePages(App& app, std::string folder, std::string title, int fileCount,
                                    std::vector<ImageExportPage> pages) {
  return exportImagePages({.liveBytes = livePageBytesCall(app.services().objectEdits.get())},
                          folder, title, fileCount, pages);
}

// The items are accepted and ignored; they stay in the signature because the table binds this
// operation with both arguments. createSamplePDF itself refuses a count outside 1 to 5000.
Result<SaveResult> CreateSamplePDF(App&, int count, std::vector<PageItem>) {
  return createSamplePDF(documentsDirectory(), count);
}

Status ApplySavedPDFToVelmo(App&, std::string path, int groupSize) {
  return applySavedPDFToVelmo(path, groupSize);
}

std::string ResolveExternalDropFolder(App&) {
  return {};
}

bool ExternalDropControlPressed(App&) {
  return false;
}

Result<SaveResult> SaveDraggedPagesPDFToFolder(App& app, std::vector<PageItem> items,
                                               std::string folder) {
  // Each save makes a job of its own, because the print state is read in the constructor. The job
  // must stay in scope until the engine returns, since environment() is a reference into it.
  const AppSaveJob job(app);
  return saveDraggedPagesPDFToFolder(job.environment(), std::move(items), folder);
}

Result<SaveResult> SaveCombinedPDF(App& app, std::vector<PageItem> items) {
  const AppSaveJob job(app);
  return saveCombinedPDF(job.environment(), std::move(items));
}

// First half of a save in two steps: this call only asks for the path, and the page then passes it
// to SaveCombinedPDFToPath. No AppSaveJob is needed until something is written.
Result<std::string> SelectCombinedPDFSavePath(App& app, std::vector<PageItem> items) {
  return selectCombinedPDFSavePath(app.context().get(), items);
}

Result<SaveResult> SaveCombinedPDFToPath(App& app, std::vector<PageItem> items, std::string path) {
  const AppSaveJob job(app);
  return saveCombinedPDFToChosenPath(job.environment(), std::move(items), path);
}

Result<SaveResult> SaveCombinedPDFAs(App& app, std::vector<PageItem> items) {
  // Built before the dialog opens, so the audience and the token are those of the moment of the
  // call, even if a print job starts while the user is still choosing a path.
  const AppSaveJob job(app);
  return saveCombinedPDFAs(job.environment(), app.context().get(), std::move(items));
}

Result<SaveResult> SaveSelectedPagesPDF(App& app, std::vector<PageItem> items) {
  const AppSaveJob job(app);
  return saveSelectedPagesPDF(job.environment(), std::move(items));
}

Result<std::string> SelectSelectedPagesPDFSavePath(App& app, std::vector<PageItem> items) {
  return selectSelectedPagesPDFSavePath(app.context().get(), items);
}

Result<std::string> SelectDraggedPagesPDFSavePath(App& app, std::vector<PageItem> items) {
  return selectDraggedPagesPDFSavePath(app.context().get(), items);
}

Result<SaveResult> SaveSelectedPagesPDFToPath(App& app, std::vector<PageItem> items,
                                              std::string path) {
  const AppSaveJob job(app);
  return saveSelectedPagesPDFToPath(job.environment(), std::move(items), path);
}

Result<std::string> SelectPDFPageThumbnailSavePath(App& app, std::vector<PageItem> items) {
  return selectPDFPageThumbnailSavePath(app.context().get(), items);
}

Result<SaveResult> SavePDFWithPageThumbnailsToPath(App& app, std::vector<PageItem> items,
                                                   std::string path) {
  const AppSaveJob job(app);
  return savePDFWithPageThumbnailsToPath(job.environment(), std::move(items), path);
}

// Takes back the last save. There is one record only: after saves to /out/a.pdf and then
// /out/b.pdf, b.pdf can be deleted and a.pdf is refused. The path is checked first, then the
// identity of the file at it, and the record is cleared last.
Status DeleteSavedOutput(App& app, std::string path) {
  const std::string given(trimWhiteSpace(path));
  if (given.empty()) return fail(ErrorKind::invalidArgument, kNotLastOutputMessage);
  std::error_code ec;
  const std::string target = absoluteNormal(given, ec);
  if (ec) return fail(pdf::fileErrorKind(ec), pdf::fileErrorText(given, ec));
  // The lock is held across the deletion, so no save can record a new output in between and
  // have its file deleted under the old record.
  std::lock_guard lock(app.stateMu);
  // An empty record means that nothing was saved or that the save was already taken back, so a
  // second call for the same path ends here.
  if (app.lastSavedPath.empty() || app.lastSavedPath != target) {
    return fail(ErrorKind::invalidArgument, kNotLastOutputMessage);
  }
  // Only the very file the save wrote: a file put at the path since (another save, a copy
  // the user made, a link) is not ours to delete. A missing file is no error here.
  struct stat now {};
  // lstat does not follow links, so a link put at the path is compared by its own identity and not
  // by that of the file it points to.
  if (::lstat(target.c_str(), &now) == 0) {
    if (identityOf(now) != app.lastSavedFile) return fail(ErrorKind::failed, kChangedOutputMessage);
    fs::remove(target, ec);
    if (ec) return fail(pdf::fileErrorKind(ec), pdf::fileErrorText(target, ec));
  } else if (errno != ENOENT) {
    // `errno` still holds the failure of lstat here. The record is kept, as in the other error
    // returns, so the call can be repeated.
    return fail(ErrorKind::fileSystem,
                pdf::fileErrorText(target, std::error_code(errno, std::generic_category())));
  }
  // Reached when the file was removed or was already gone. Clearing the path is enough to end the
  // record, because the path is tested before the identity.
  app.lastSavedPath.clear();
  // The saved copy no longer exists, so the document counts as unsaved again.
  app.documentDirty = true;
  return ok();
}

// Must run after the output stands at its final path, because the identity read here is what
// DeleteSavedOutput compares later. It takes `stateMu` itself, so the caller must not hold it.
void markSavedOutput(App& app, std::string_view path) {
  std::error_code ec;
  std::string recorded = absoluteNormal(std::string(path), ec);
  // The save has succeeded by now, so a path that cannot be made absolute is recorded as given and
  // does not turn into an error.
  if (ec) recorded = std::string(path);
  // Just written: the file at the path is the output (a file that cannot be examined records
  // no identity, and can then not be deleted by DeleteSavedOutput).
  struct stat written {};
  const FileIdentity file =
      ::lstat(recorded.c_str(), &written) == 0 ? identityOf(written) : FileIdentity{};
  // The file was examined outside the lock; the three fields change together inside it, so no
  // reader sees a new path beside the identity of an older file.
  std::lock_guard lock(app.stateMu);
  app.documentDirty = false;
  app.lastSavedPath = std::move(recorded);
  app.lastSavedFile = file;
}

// The names are the interface the page calls, so renaming one breaks its callers. The braces name
// the arguments that follow `App`, in the order of the function's parameters; list arguments also
// state a limit on their length.
void registerDocumentsOperations(OperationTable& table) {
  // Both lists are required. A path named in both stays on disk, because the second list holds
  // what is still in use.
  table.add("CleanupWorkingPDFs",
            {binding::list("paths", kMaxPathsInUse), binding::list("pathsInUse", kMaxPathsInUse)},
            &CleanupWorkingPDFs);
  table.add("GetPDFPageSizes", {"path", "start", "end"}, &GetPDFPageSizes);
  table.add("InvalidatePDFPageDimsCache", {"path"}, &InvalidatePDFPageDimsCache);
  table.add("ReleaseUnusedDocumentCaches", {binding::list("paths", kMaxPathsInUse)},
            &ReleaseUnusedDocumentCaches);

  table.add("SelectPDFFiles", {}, &SelectPDFFiles);
  table.add("SelectOverlayPDFs", {}, &SelectOverlayPDFs);
  table.add("SelectOverlayPDF", {}, &SelectOverlayPDF);
  table.add("GetPDFPageCount", {"path"}, &GetPDFPageCount);
  table.add("PDFFileBytes", {"path"}, &PDFFileBytes);
  // The page's name for this differs from the function's: it gets GetShownPDFFileData, so that a
  // whole-file transfer carries the viewer copy. Binding the plain GetPDFFileData would send the
  // original instead.
  table.add("GetPDFFileData", {"path"}, &GetShownPDFFileData);
  table.add("PrepareCombinedPDF", {binding::list("paths", kMaxPageListEntries), "duplex"},
            &PrepareCombinedPDF);

  table.add("ImportExcelPageList", {}, &ImportExcelPageList);

  table.add("SelectImageExportFolder", {binding::list("items", kMaxPageListEntries)},
            &SelectImageExportFolder);
  table.add("SaveImageExportFiles",
            {"folder", "title", binding::list("files", kMaxPageListEntries)},
            &SaveImageExportFiles);
  table.add("ExportImagePages",
            {"folder", "title", "fileCount", binding::list("pages", kMaxPageListEntries)},
            &ExportImagePages);
  table.add("CreateSamplePDF", {"count", binding::list("items", kMaxPageListEntries)},
            &CreateSamplePDF);
  table.add("ApplySavedPDFToVelmo", {"path", "groupSize"}, &ApplySavedPDFToVelmo);
  table.add("ResolveExternalDropFolder", {}, &ResolveExternalDropFolder);
  table.add("ExternalDropControlPressed", {}, &ExternalDropControlPressed);
  table.add("SaveDraggedPagesPDFToFolder", {binding::list("items", kMaxPageListEntries), "folder"},
            &SaveDraggedPagesPDFToFolder);

  table.add("ConvertImageToPDF", {"path"}, &ConvertImageToPDF);
  table.add("PDFHasJPEG2000", {"path"}, &PDFHasJPEG2000);
  table.add("RebuildWorkingPDFFromJPEGPages", {binding::list("pages", kMaxPageListEntries)},
            &RebuildWorkingPDFFromJPEGPages);

  table.add("SaveCombinedPDF", {binding::list("items", kMaxPageListEntries)}, &SaveCombinedPDF);
  table.add("SelectCombinedPDFSavePath", {binding::list("items", kMaxPageListEntries)},
            &SelectCombinedPDFSavePath);
  table.add("SaveCombinedPDFToPath", {binding::list("items", kMaxPageListEntries), "path"},
            &SaveCombinedPDFToPath);
  table.add("SaveCombinedPDFAs", {binding::list("items", kMaxPageListEntries)}, &SaveCombinedPDFAs);
  table.add("SaveSelectedPagesPDF", {binding::list("items", kMaxPageListEntries)},
            &SaveSelectedPagesPDF);
  table.add("SelectSelectedPagesPDFSavePath", {binding::list("items", kMaxPageListEntries)},
            &SelectSelectedPagesPDFSavePath);
  table.add("SelectDraggedPagesPDFSavePath", {binding::list("items", kMaxPageListEntries)},
            &SelectDraggedPagesPDFSavePath);
  table.add("SaveSelectedPagesPDFToPath", {binding::list("items", kMaxPageListEntries), "path"},
            &SaveSelectedPagesPDFToPath);
  table.add("SelectPDFPageThumbnailSavePath", {binding::list("items", kMaxPageListEntries)},
            &SelectPDFPageThumbnailSavePath);
  table.add("SavePDFWithPageThumbnailsToPath",
            {binding::list("items", kMaxPageListEntries), "path"},
            &SavePDFWithPageThumbnailsToPath);
  table.add("DeleteSavedOutput", {"path"}, &DeleteSavedOutput);
}

}  // namespace tarvex::documents
