/*
 * Turns begin, cancel and end into changes of two flags and one token, cancelling the old token
 * before it is replaced or dropped so that work still watching it stops.
 */
#include "core/print_job.hpp"

namespace tarvex {

void PrintJobRecord::begin() {
  if (token_) token_->cancel();
  active_ = true;
  cancelled_ = false;
  token_.emplace();
}

void PrintJobRecord::cancel() {
  cancelled_ = true;
  if (token_) token_->cancel();
}

void PrintJobRecord::end() {
  active_ = false;
  cancelled_ = false;
  if (token_) token_->cancel();
  token_.reset();
}

bool PrintJobRecord::isCancelled() const {
  if (!active_) return false;
  return cancelled_ || (token_ && token_->cancelled());
}

CancelToken PrintJobRecord::token() const {
  return token_ ? *token_ : CancelToken();
}

}  // namespace tarvex
