/*
 * Carries a print job from page list to scheduler as operations registered by name.
 * PreparePrintPDF writes the pages into a new print folder, PrintPDF hands that file to the
 * installed back end, and CleanupPrintPDF removes it afterwards. Begin, Cancel and End change the
 * one `printJob` of the app under `stateMu`; the two long operations look at it between their
 * steps. A cancel comes back from PreparePrintPDF as a result with `cancelled` set, but from
 * PrintPDF as an error of kind cancelled.
 */
#include "printing/printing_operations.hpp"

#include <mutex>
#include <utility>

#include <fmt/printf.h>

#include "base/temp_dir.hpp"
#include "core/services.hpp"
#include "documents/documents_operations.hpp"
#include "documents/save_engine.hpp"
#include "pdf/pdf_path_check.hpp"
#include "printing/print_files.hpp"

namespace tarvex::printing {
namespace {

constexpr const char* kCancelled = "인쇄가 취소되었습니다";
// Differs from kCancelled only by the full stop; used when the save itself ended in an error
// because of a cancel.
constexpr const char* kCancelledWhileWriting = "인쇄가 취소되었습니다.";
constexpr const char* kNoPages = "인쇄할 페이지가 없습니다";
constexpr const char* kFolderFailed = "인쇄용 임시 폴더 생성 실패: %s";
constexpr const char* kNotMade = "인쇄용 PDF를 만들지 못했습니다.";
constexpr const char* kNoPrinting = "인쇄 기능을 사용할 수 없습니다";
constexpr const char* kListFailed = "프린터 목록을 가져오지 못했습니다: %s";
constexpr const char* kSpooling = "프린터로 전송 중…";
constexpr const char* kPromptSpooling = "PDF로 저장할 위치를 지정하세요…";
constexpr const char* kRequested = "인쇄 요청을 보냈습니다.";

bool isCancellation(const Error& error) {
  return error.kind == ErrorKind::cancelled;
}

// The lock covers only this one look, so the answer can be outdated at once; callers ask again
// after each long step.
bool isPrintCancelled(App& app) {
  std::lock_guard lock(app.stateMu);
  return app.printJob.isCancelled();
}

// Taken out under the lock and then used without it, so a long delivery does not hold `stateMu`.
CancelToken printContext(App& app) {
  std::lock_guard lock(app.stateMu);
  return app.printJob.token();
}

SaveResult cancelledResult(const char* message) {
  SaveResult result;
  result.message = message;
  result.cancelled = true;
  return result;
}

// The delivery's spool steps in the print dialog's words.
class SpoolProgress final : public ProgressSink {
 public:
  explicit SpoolProgress(ProgressSink& out) : out_(out) {}
  // Keeps only the counts and replaces the back end's phase and text: a report of 1 of 2 with an
  // empty message goes out as 1 of 2 with kSpooling.
  void report(const Progress& p) override {
    out_.report({.phase = "spool", .current = p.current, .total = p.total, .message = kSpooling});
  }

 private:
  // Not owned: the sink must outlive this object.
  ProgressSink& out_;
};

}  // namespace

void to_json(nlohmann::json& j, const PrinterInfo& info) {
  j = nlohmann::json{{"name", info.name}, {"isDefault", info.isDefault}};
}

Result<std::vector<PrinterInfo>> ListPrinters(App& app) {
  PrintBackend* backend = app.services().printing.get();
  if (backend == nullptr) {
    return fail(ErrorKind::unsupported, fmt::sprintf(kListFailed, kNoPrinting));
  }
  auto printers = backend->list();
  // Passed on unchanged, since the CUPS back end's message already begins with the words of
  // kListFailed; only a missing back end needs them added here.
  if (!printers) return std::unexpected(printers.error());
  std::vector<PrinterInfo> out;
  out.reserve(printers->size());
  for (auto& p : *printers) out.push_back({std::move(p.name), p.isDefault});
  return out;
}

Status OpenPrinterPreferences(App& app, std::string printer) {
  PrintBackend* backend = app.services().printing.get();
  if (backend == nullptr) return fail(ErrorKind::unsupported, kNoPrinting);
  return backend->openPreferences(printer);
}

void BeginPrintJob(App& app) {
  std::lock_guard lock(app.stateMu);
  app.printJob.begin();
}

// Does not wait for running work, which notices the cancel at its next check.
void CancelPrintJob(App& app) {
  std::lock_guard lock(app.stateMu);
  app.printJob.cancel();
}

void EndPrintJob(App& app) {
  std::lock_guard lock(app.stateMu);
  app.printJob.end();
}

Status errIfPrintCancelled(App& app) {
  if (isPrintCancelled(app)) return fail(ErrorKind::cancelled, kCancelled);
  return ok();
}

// On success the folder outlives the call, because PrintPDF reads the file later. An empty list is
// an error, while a cancel is an ordinary result.
Result<SaveResult> PreparePrintPDF(App& app, std::vector<PageItem> items) {
  if (items.empty()) return fail(ErrorKind::empty, kNoPages);
  if (isPrintCancelled(app)) return cancelledResult(kCancelled);
  // Without a shell this step is skipped and the pages are prepared all the same.
  if (const auto shell = app.context()) shell->beforePrintPreparation(printContext(app));
  auto folder = makePrintFolder();
  if (!folder) {
    return fail(ErrorKind::fileSystem, fmt::sprintf(kFolderFailed, folder.error().message));
  }
  Result<SaveResult> saved;
  {
    // The job's progress and token, taken once; it reports its last step when it ends, so the
    // check after the write below sees a cancel sent in answer to that step.
    const documents::AppSaveJob job(app);
    saved = documents::saveCombinedPDFToPath(job.environment(), std::move(items),
                                             folder->file.string(), documents::RecordOutput::no);
  }
  if (!saved) {
    // After a cancel the save may fail with an error of another kind, so the job's state is asked
    // as well as the error's kind.
    if (isPrintCancelled(app) || isCancellation(saved.error())) {
      return cancelledResult(kCancelledWhileWriting);
    }
    return std::unexpected(saved.error());
  }
  // A save can also end without an error and still not succeed; its own message is kept, and only
  // an empty one is filled in.
  if (!saved->success) {
    if (saved->message.empty()) saved->message = kNotMade;
    return saved;
  }
  // The last check before the folder is released. Until then `folder` still owns it on every
  // return; afterwards its removal is left to CleanupPrintPDF or removeLeftPrintFolders.
  if (isPrintCancelled(app)) return cancelledResult(kCancelled);
  (void)folder->folder.release();
  return saved;
}

Status PrintPDF(App& app, std::string path, std::string printer) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return valid;
  if (auto cancelled = errIfPrintCancelled(app); !cancelled) return cancelled;
  PrintBackend* installed = app.services().printing.get();
  if (installed == nullptr) return fail(ErrorKind::unsupported, kNoPrinting);
  PrintBackend& backend = *installed;
  const documents::AppSaveJob job(app);
  ProgressSink& progress = job.environment().progress;
  // The dialog gets a first step before the scheduler is asked: 0 of 1 here, then the back end's
  // own counts through SpoolProgress, and 1 of 1 with "done" at the end.
  documents::emitSaveProgress(progress, "spool", 0, 1,
                              backend.promptsForFile(printer) ? kPromptSpooling : kSpooling);
  const CancelToken token = printContext(app);
  SpoolProgress spool(progress);
  auto handed = backend.printFile(token, path, printer, spool);
  if (!handed) {
    // As in PreparePrintPDF, a failure that follows a cancel is reported as the cancel.
    if (isPrintCancelled(app) || isCancellation(handed.error())) {
      return fail(ErrorKind::cancelled, kCancelled);
    }
    return std::unexpected(handed.error());
  }
  if (isPrintCancelled(app)) {
    // Accepted, but the user asked to stop before hearing so: the job goes too.
    (void)backend.cancelJob(*handed);
    // Returned whether or not the scheduler could still withdraw the job.
    return fail(ErrorKind::cancelled, kCancelled);
  }
  documents::emitSaveProgress(progress, "done", 1, 1, kRequested);
  return ok();
}

// Reports nothing to the caller: without a private root it does nothing, and cleanupPrintFile
// ignores its failures.
void CleanupPrintPDF(App&, std::string path) {
  if (auto root = privateTempRoot()) cleanupPrintFile(path, *root);
}

// Makes no difference between left folders and ones still in use, so it must run only when no
// prepared file is needed any more.
void removeLeftPrintFolders() {
  if (auto root = privateTempRoot()) removeStalePrintFolders(*root);
}

// Each entry names the parameters that follow `App&`, in their order, so a changed signature needs
// its entry changed too.
void registerPrintingOperations(OperationTable& table) {
  table.add("ListPrinters", {}, &ListPrinters);
  table.add("OpenPrinterPreferences", {"printer"}, &OpenPrinterPreferences);
  table.add("BeginPrintJob", {}, &BeginPrintJob);
  table.add("CancelPrintJob", {}, &CancelPrintJob);
  table.add("EndPrintJob", {}, &EndPrintJob);
  table.add("PreparePrintPDF", {binding::list("items", kMaxPageListEntries)}, &PreparePrintPDF);
  table.add("PrintPDF", {"path", "printer"}, &PrintPDF);
  table.add("CleanupPrintPDF", {"path"}, &CleanupPrintPDF);
}

}  // namespace tarvex::printing
