// Per-job state of the engine layer, shared by the rendering gate and the session.
//
// The gate makes one SessionCore per job around the job's fresh context; the watchdog sets the
// cookie's abort flag from its own thread, everything else runs on the job's thread.
#pragma once

#include <atomic>
#include <chrono>

#include <mupdf/fitz.h>

#include "base/error.hpp"

namespace tarvex::rendering {

struct SessionCore {
  fz_context* ctx = nullptr;
  // Shared with MuPDF, which polls `abort` while it interprets a page.
  fz_cookie cookie{};
  std::chrono::milliseconds timeLimit{0};

  bool aborted() { return std::atomic_ref<int>(cookie.abort).load(std::memory_order_relaxed) != 0; }
};

// One open document; `core` and `doc` are cleared when it is closed, so a handle that outlives
// its job finds nothing to touch.
struct DocumentCell {
  SessionCore* core = nullptr;
  fz_document* doc = nullptr;

  void close();
};

// "렌더링 작업이 제한 시간(...초)을 넘겨 중단되었습니다" for the job's limit.
Error abortedError(const SessionCore& core);

}  // namespace tarvex::rendering
