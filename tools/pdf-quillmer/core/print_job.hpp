// The print job of `App`: whether a job runs, whether the user cancelled it, and its token.
//
// One job exists at a time. `begin` ends the previous job's token and starts a fresh one; a
// cancel without a job only sets the flag, which the next `begin` clears; `end` ends the token
// and forgets the job. The token is what the save engine and the delivery of the running job
// watch: a cancel or an end reaches them through it.
// Thread rules: the record does not guard itself; `App` keeps it under `stateMu`, and every
// member is called with that lock held, only for the update.
#pragma once

#include <optional>

#include "core/cancel_token.hpp"

namespace tarvex {

class PrintJobRecord {
 public:
  void begin();
  void cancel();
  void end();

  bool active() const { return active_; }
  // The user cancelled the running job, or its token ended; false without a job.
  bool isCancelled() const;
  // The running job's token, or a token nobody cancels when no job runs.
  CancelToken token() const;

 private:
  bool active_ = false;
  bool cancelled_ = false;
  std::optional<CancelToken> token_;
};

}  // namespace tarvex
