/*
 * Keeps what the progress window shows and turns it into strings and pixel widths. Setters replace
 * one field at a time under the mutex, and snapshot() copies the whole state under the same mutex,
 * so a repaint works on one consistent copy. The free functions work on their arguments alone and
 * need no lock.
 */
#include "tarvex_updater/progress_model.hpp"

#include <algorithm>

namespace tarvex::updater {

StageValue clampStage(int stage, int percent) {
  return {std::clamp(stage, 1, 3), std::clamp(percent, 0, 100)};
}

std::string titleText(std::string_view appLabel) {
  std::string text(kWindowCaption);
  if (!appLabel.empty()) {
    text += " - ";
    text += appLabel;
  }
  return text;
}

std::string statusLineText(const ProgressSnapshot& snapshot) {
  if (snapshot.detail.empty()) return snapshot.status;
  return snapshot.status + "  " + snapshot.detail;
}

int barFillWidth(int trackWidth, int percent) {
  if (trackWidth <= 0) return 0;
  // Multiplying as long long keeps a wide track from overflowing int; dividing last keeps the
  // precision: 520 * 1 / 100 gives 5.
  return static_cast<int>(static_cast<long long>(trackWidth) * std::clamp(percent, 0, 100) / 100);
}

ProgressModel::ProgressModel(std::string appLabel) {
  state_.appLabel = std::move(appLabel);
  state_.status = std::string(kInitialStatus);
}

void ProgressModel::setStage(int stage, int percent) {
  const StageValue value = clampStage(stage, percent);
  std::lock_guard lock(mu_);
  // clampStage has already forced the stage into 1..3, so the last branch means stage 3.
  int* slot = value.stage == 1   ? &state_.pctDown
              : value.stage == 2 ? &state_.pctRemove
                                 : &state_.pctCopy;
  *slot = value.percent;
}

void ProgressModel::setStatus(std::string_view text) {
  std::lock_guard lock(mu_);
  state_.status = std::string(text);
}

void ProgressModel::setDetail(std::string_view text) {
  std::lock_guard lock(mu_);
  state_.detail = std::string(text);
}

// Leaves allowClose alone: closed_ records that the run asked, and allowClosing() grants the
// permission later.
bool ProgressModel::requestClose() {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  closed_ = true;
  return true;
}

void ProgressModel::allowClosing() {
  std::lock_guard lock(mu_);
  state_.allowClose = true;
}

bool ProgressModel::closeAllowed() const {
  std::lock_guard lock(mu_);
  return state_.allowClose;
}

ProgressSnapshot ProgressModel::snapshot() const {
  std::lock_guard lock(mu_);
  return state_;
}

}  // namespace tarvex::updater
