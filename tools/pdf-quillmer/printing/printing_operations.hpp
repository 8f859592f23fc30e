// The printing subsystem's bound operations: the printers and their preferences, and one print
// job at a time, which the page drives in this order: BeginPrintJob, PreparePrintPDF (the save
// engine writes the print file and reports "print:progress"), PrintPDF (delivery), EndPrintJob,
// and CleanupPrintPDF a while later. CancelPrintJob may come at any time.
//
// The job lives in `App::printJob` under `stateMu`, held only for each update. PreparePrintPDF
// and PrintPDF take the job's token once and never hold the lock while they work; they ask the
// record again after each step. A print file is handed over when the scheduler accepted the job;
// a cancel that reaches PrintPDF before it returns cancels that job again by its id, so a
// reported cancellation never stands for a job that still prints. EndPrintJob only ends the
// token: a job already handed over goes on. Cancellations carry the kind `cancelled`.
// Thread rules: each operation runs on a task of its own, several at once.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"

namespace tarvex::printing {

// A printer as the page receives it.
struct PrinterInfo {
  std::string name;
  bool isDefault = false;
};
void to_json(nlohmann::json& j, const PrinterInfo& info);

// The backend's list (an empty list when there are none), or its error unchanged.
[[nodiscard]] Result<std::vector<PrinterInfo>> ListPrinters(App& app);
[[nodiscard]] Status OpenPrinterPreferences(App& app, std::string printer);

void BeginPrintJob(App& app);
void CancelPrintJob(App& app);
void EndPrintJob(App& app);

// "인쇄가 취소되었습니다" (kind cancelled) while the job is active and cancelled.
[[nodiscard]] Status errIfPrintCancelled(App& app);

// The pages written into a new print file. Cancelled: success false and "인쇄가 취소되었습니다"
// (before the start or after a good write) or "인쇄가 취소되었습니다." (while writing), no error;
// the folder is then gone, as after every failure.
[[nodiscard]] Result<SaveResult> PreparePrintPDF(App& app, std::vector<PageItem> items);
// Hands the print file to the printer (blank: the default).
[[nodiscard]] Status PrintPDF(App& app, std::string path, std::string printer);
// Removes a print file and its folder; see cleanupPrintFile. Never fails.
void CleanupPrintPDF(App& app, std::string path);

// Removes the print folders a quit or a crash left behind (start and shut-down).
void removeLeftPrintFolders();

// Adds every operation above by its name.
void registerPrintingOperations(OperationTable& table);

}  // namespace tarvex::printing
