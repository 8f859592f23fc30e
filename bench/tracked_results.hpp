// The result files of the page operations a bench runs: the operations' context registers each
// finished result here, as the program's working-file list would, and they are removed with the
// tracker unless the bench lets them go. Thread rules: the operations' workers may register
// concurrently; the tracker goes away after the operations have returned.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/services.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::bench {

class TrackedResults {
 public:
  explicit TrackedResults(Services& services)
      : context_{services.visibleInfo,
                 services.previewContexts,
                 [this](std::string_view path) {
                   std::lock_guard lock(mu_);
                   paths_.emplace_back(path);
                   return ok();
                 },
                 {},
                 {}} {}
  TrackedResults(const TrackedResults&) = delete;
  TrackedResults& operator=(const TrackedResults&) = delete;
  ~TrackedResults() {
    for (const auto& path : paths_) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  }

  const pageops::PageOpContext& context() const { return context_; }

  // Leaves the results registered so far to someone else (the bench's parent process reads them).
  void release() {
    std::lock_guard lock(mu_);
    paths_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> paths_;
  pageops::PageOpContext context_;
};

}  // namespace tarvex::bench
