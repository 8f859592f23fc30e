/*
 * Turns one engine report into one page event. The counters are normalised first, the percentage
 * is chosen from the phase, and then the audience may replace phase, wording and percentage before
 * the sender is called. No state is kept between reports, so the percentage can drop when a new
 * phase starts counting from 0.
 */
#include "documents/save_progress.hpp"

#include <algorithm>
#include <string>

#include <fmt/printf.h>

namespace tarvex::documents {
namespace {

constexpr std::string_view kSaveEvent = "save:progress";
constexpr std::string_view kPrintEvent = "print:progress";

constexpr const char* kPrintPageMessage = "인쇄용 페이지 구성 중… (%d/%d)";
constexpr const char* kPrintVerifyMessage = "인쇄용 PDF 확인 중…";
constexpr const char* kPrintMergeMessage = "인쇄용 PDF를 결합하는 중… (%d/%d)";

constexpr double kDonePercent = 100;
constexpr double kSpoolPercent = 96;
constexpr double kPrintPagesPercent = 88;
// Added to kPrintPagesPercent: a finished merge stands at 88 + 8 = 96.
constexpr double kPrintMergeSpanPercent = 8;
constexpr double kPrintVerifyPercent = 97;

}  // namespace

void SaveProgressEvents::report(const Progress& progress) {
  // Calling an empty std::function throws, so without a sender the report is dropped.
  if (!send_) return;
  const std::string_view phase = progress.phase;
  // Keeps the division defined and the clamp bounds in order: 7 of 0 becomes 1 of 1.
  const int64_t total = progress.total <= 0 ? 1 : progress.total;
  const int64_t current = std::clamp<int64_t>(progress.current, 0, total);
  const double ratio = static_cast<double>(current) / static_cast<double>(total);

  double percent = 100 * ratio;
  // These two phases ignore the counters, so "done" with 0 of 5 is still 100.
  if (phase == "done") {
    percent = kDonePercent;
  } else if (phase == "spool") {
    percent = kSpoolPercent;
  }

  const bool printing = audience_ == SaveAudience::print;
  std::string sentPhase(phase);
  std::string sentMessage(progress.message);
  // Phases not matched here, such as "work", "spool" and "done", keep the values set above for
  // both audiences.
  if (!printing && phase == "verify") {
    sentPhase = "save";
  } else if (printing && phase == "preprocess") {
    sentPhase = "page";
    sentMessage = fmt::sprintf(kPrintPageMessage, current, total);
    // 3 of 4 pages gives 88 * 0.75 = 66.
    percent = kPrintPagesPercent * ratio;
  } else if (printing && phase == "verify") {
    sentMessage = kPrintVerifyMessage;
    percent = kPrintVerifyPercent;
  } else if (printing && phase == "save") {
    sentPhase = "merge";
    sentMessage = fmt::sprintf(kPrintMergeMessage, current, total);
    percent = kPrintPagesPercent + kPrintMergeSpanPercent * ratio;
  }

  send_(printing ? kPrintEvent : kSaveEvent, nlohmann::json{{"phase", sentPhase},
                                                            {"current", current},
                                                            {"total", total},
                                                            {"message", sentMessage},
                                                            {"percent", percent}});
}

}  // namespace tarvex::documents
