// The documents subsystem's bound operations: opening and combining files, images, page sizes,
// the working-file clean-up and every save command, as the page calls them by name.
//
// Each operation takes the parts of `App` its engine needs (a store of the services, the
// working-file registry, the shell for dialogs) and hands them on; the engines never see
// `App`. A save borrows the progress events, the running print job's token, the page geometry
// and the record of the last saved output (AppSaveJob). The record itself (`lastSavedPath`,
// `documentDirty`) is kept here. Thread rules: each operation runs on its own task; `stateMu` is
// held only to read or change the fields, and across the deletion of the recorded output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/progress_coalescer.hpp"
#include "documents/image_export.hpp"
#include "documents/image_export_pages.hpp"
#include "documents/jpeg_pages.hpp"
#include "documents/page_sizes.hpp"
#include "documents/save_engine.hpp"
#include "documents/save_progress.hpp"

namespace tarvex::documents {

// What one save borrows from `app`, taken when the save starts: its progress as "save:progress"
// events (as "print:progress" events while a print job runs), coalesced to about 20 a second
// with each phase's last state kept (progress_coalescer.hpp), the print job's token (a token
// nobody cancels otherwise, and a cancelled one when the job was cancelled already), the
// services' page geometry, the record of the saved output and what the installed services lend
// the save (saveServicesOf).
class AppSaveJob {
 public:
  explicit AppSaveJob(App& app);
  // With `services` in place of what `app`'s services lend (tests).
  AppSaveJob(App& app, SaveServices services);
  AppSaveJob(const AppSaveJob&) = delete;
  AppSaveJob& operator=(const AppSaveJob&) = delete;

  const SaveEnvironment& environment() const { return env_; }

 private:
  struct PrintJobState;
  AppSaveJob(App& app, const PrintJobState& state, SaveServices services);

  SaveProgressEvents events_;
  ProgressCoalescer progress_{events_};  // ends before events_: its last report goes there
  SaveEnvironment env_;
};

// GetPDFFileData of the file as the page shows it: its font-repaired viewer copy when the
// installed viewer-font service names one.
[[nodiscard]] Result<std::string> GetShownPDFFileData(App& app, std::string path);

// What `app`'s installed services lend a save: the object edits' flush, the viewer copies, the
// font pruning and the saved thumbnails; an absent service leaves its call unset.
SaveServices saveServicesOf(const App& app);

// Opening files.
[[nodiscard]] Result<std::vector<std::string>> SelectPDFFiles(App& app);
[[nodiscard]] Result<std::vector<std::string>> SelectOverlayPDFs(App& app);
[[nodiscard]] Result<std::string> SelectOverlayPDF(App& app);
[[nodiscard]] Result<int> GetPDFPageCount(App& app, std::string path);
[[nodiscard]] Result<SaveResult> PrepareCombinedPDF(App& app, std::vector<std::string> paths,
                                                    bool duplex);
[[nodiscard]] Result<SaveResult> ConvertImageToPDF(App& app, std::string path);
[[nodiscard]] Result<SaveResult> RebuildWorkingPDFFromJPEGPages(App& app,
                                                                std::vector<JPEGPageImage> pages);

// Page sizes and the document caches.
[[nodiscard]] Result<std::vector<PDFPageSize>> GetPDFPageSizes(App& app, std::string path,
                                                               int start, int end);
// Forgets the cached geometry of the file; the next request reads it again.
void InvalidatePDFPageDimsCache(App& app, std::string path);
// Names the files the page's tabs still use; every cache drops the others. Never fails.
void ReleaseUnusedDocumentCaches(App& app, std::vector<std::string> paths);

// Page lists from spreadsheets (page_list_import.hpp): the open dialog, then the sorted page
// list; "" without error when the dialog was cancelled. Error when the file holds no page:
// "엑셀에서 페이지 번호를 찾지 못했습니다.".
[[nodiscard]] Result<std::string> ImportExcelPageList(App& app);

// Image export (image_export.hpp).
[[nodiscard]] Result<std::string> SelectImageExportFolder(App& app, std::vector<PageItem> items);
[[nodiscard]] Result<SaveResult> SaveImageExportFiles(App& app, std::string folder,
                                                      std::string title,
                                                      std::vector<ImageExportFile> files);
// One batch of an export rendered here (image_export_pages.hpp); pages under object editing
// are read from their live bytes.
[[nodiscard]] Result<SaveResult> ExportImagePages(App& app, std::string folder, std::string title,
                                                  int fileCount,
                                                  std::vector<ImageExportPage> pages);

// Sample PDFs in the user's documents folder (sample_pdf.hpp); the items do not matter.
[[nodiscard]] Result<SaveResult> CreateSamplePDF(App& app, int count, std::vector<PageItem> items);

// The hand-over of a saved PDF to PDF Velmo (velmo_handover.hpp), on its usual port.
[[nodiscard]] Status ApplySavedPDFToVelmo(App& app, std::string path, int groupSize);

// Pages dragged out of the window (drag_out.hpp). This desktop names neither the folder under
// the pointer nor the keys held at a drop outside the window: "" and false, always.
std::string ResolveExternalDropFolder(App& app);
bool ExternalDropControlPressed(App& app);
[[nodiscard]] Result<SaveResult> SaveDraggedPagesPDFToFolder(App& app, std::vector<PageItem> items,
                                                             std::string folder);

// Saving (save_commands.hpp).
[[nodiscard]] Result<SaveResult> SaveCombinedPDF(App& app, std::vector<PageItem> items);
[[nodiscard]] Result<std::string> SelectCombinedPDFSavePath(App& app, std::vector<PageItem> items);
[[nodiscard]] Result<SaveResult> SaveCombinedPDFToPath(App& app, std::vector<PageItem> items,
                                                       std::string path);
[[nodiscard]] Result<SaveResult> SaveCombinedPDFAs(App& app, std::vector<PageItem> items);
[[nodiscard]] Result<SaveResult> SaveSelectedPagesPDF(App& app, std::vector<PageItem> items);
[[nodiscard]] Result<std::string> SelectSelectedPagesPDFSavePath(App& app,
                                                                 std::vector<PageItem> items);
[[nodiscard]] Result<std::string> SelectDraggedPagesPDFSavePath(App& app,
                                                                std::vector<PageItem> items);
[[nodiscard]] Result<SaveResult> SaveSelectedPagesPDFToPath(App& app, std::vector<PageItem> items,
                                                            std::string path);
[[nodiscard]] Result<std::string> SelectPDFPageThumbnailSavePath(App& app,
                                                                 std::vector<PageItem> items);
[[nodiscard]] Result<SaveResult> SavePDFWithPageThumbnailsToPath(App& app,
                                                                 std::vector<PageItem> items,
                                                                 std::string path);
// Deletes the recorded last saved output, and only that exact file (the path is made absolute
// and compared exactly). Error: "마지막 저장 파일만 취소할 수 있습니다".
[[nodiscard]] Status DeleteSavedOutput(App& app, std::string path);

// Records `path` (made absolute) as the last saved output and clears `documentDirty`.
void markSavedOutput(App& app, std::string_view path);

// Adds every operation above, and "PDFFileBytes", "GetPDFFileData", "PDFHasJPEG2000" and
// "CleanupWorkingPDFs", by its name.
void registerDocumentsOperations(OperationTable& table);

}  // namespace tarvex::documents
