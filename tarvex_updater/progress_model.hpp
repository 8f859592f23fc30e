// What the progress window shows, apart from how it is drawn.
//
// The model holds the texts, the three stage percentages and the closing state under one lock;
// the window reads a snapshot for each repaint and draws without holding the lock. The user may
// close the window only after the run has asked it to close, and only the first close request
// counts. Thread rules: every member may be called from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace tarvex::updater {

inline constexpr std::string_view kInitialStatus = "업데이트 준비 중…";
inline constexpr std::string_view kWindowCaption = "자동 업데이트";

struct ProgressSnapshot {
  std::string appLabel;
  std::string status;
  std::string detail;
  int pctDown = 0;
  int pctRemove = 0;
  int pctCopy = 0;
  bool allowClose = false;
};

struct StageValue {
  int stage = 1;
  int percent = 0;
};

// Stage raised to 1 or lowered to 3, percent clamped to 0..100.
[[nodiscard]] StageValue clampStage(int stage, int percent);

// "자동 업데이트", or "자동 업데이트 - <name>" with a display name.
[[nodiscard]] std::string titleText(std::string_view appLabel);

// The status, or the status, two blanks and the detail when there is a detail.
[[nodiscard]] std::string statusLineText(const ProgressSnapshot& snapshot);

// The filled width of a bar track at `percent` (clamped), rounded down; drawn only when >= 1.
[[nodiscard]] int barFillWidth(int trackWidth, int percent);

class ProgressModel {
 public:
  explicit ProgressModel(std::string appLabel);

  void setStage(int stage, int percent);
  void setStatus(std::string_view text);
  void setDetail(std::string_view text);
  // True only for the first request; later ones change nothing.
  bool requestClose();
  // The run has ended: the user may close the window now.
  void allowClosing();
  bool closeAllowed() const;
  ProgressSnapshot snapshot() const;

 private:
  mutable std::mutex mu_;
  ProgressSnapshot state_;
  bool closed_ = false;
};

}  // namespace tarvex::updater
