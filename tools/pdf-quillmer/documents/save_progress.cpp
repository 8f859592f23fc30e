#include "documents/save_progress.hpp"

#include <algorithm>
#include <mutex>
#include <string>

#include <fmt/printf.h>

namespace tarvex::documents {
namespace {

constexpr std::string_view kSaveEvent = "save:progress";
constexpr std::string_view kPrintEvent = "print:progress";

constexpr const char* kPrintPageMessage = "인쇄용 페이지 구성 중… (%d/%d)";
constexpr const char* kPrintVerifyMessage = "인쇄용 PDF 확인 중…";
constexpr const char* kPrintMergeMessage = "인쇄용 PDF를 결합하는 중… (%d/%d)";
// The save engine's verification step says so in its message; that is how printing tells it
// apart from merging, which shares the phase.
constexpr std::string_view kVerifyMarker = "확인";

constexpr double kDonePercent = 100;
constexpr double kSpoolPercent = 96;
constexpr double kPrintPagesPercent = 88;
constexpr double kPrintMergeSpanPercent = 8;
constexpr double kPrintVerifyPercent = 97;

}  // namespace

void emitSaveProgress(App& app, std::string_view phase, int64_t current, int64_t total,
                      std::string_view message) {
  if (!app.context()) return;
  if (total <= 0) total = 1;
  current = std::clamp<int64_t>(current, 0, total);
  const double ratio = static_cast<double>(current) / static_cast<double>(total);

  double percent = 100 * ratio;
  if (phase == "done") {
    percent = kDonePercent;
  } else if (phase == "spool") {
    percent = kSpoolPercent;
  }

  bool printing = false;
  {
    std::lock_guard lock(app.stateMu);
    printing = app.printJobActive;
  }

  std::string sentPhase(phase);
  std::string sentMessage(message);
  if (printing && phase == "preprocess") {
    sentPhase = "page";
    sentMessage = fmt::sprintf(kPrintPageMessage, current, total);
    percent = kPrintPagesPercent * ratio;
  } else if (printing && phase == "save") {
    if (message.find(kVerifyMarker) != std::string_view::npos) {
      sentPhase = "verify";
      sentMessage = kPrintVerifyMessage;
      percent = kPrintVerifyPercent;
    } else {
      sentPhase = "merge";
      sentMessage = fmt::sprintf(kPrintMergeMessage, current, total);
      percent = kPrintPagesPercent + kPrintMergeSpanPercent * ratio;
    }
  }

  app.emit(printing ? kPrintEvent : kSaveEvent, nlohmann::json{{"phase", sentPhase},
                                                               {"current", current},
                                                               {"total", total},
                                                               {"message", sentMessage},
                                                               {"percent", percent}});
}

}  // namespace tarvex::documents
