// What the imposition tests share beyond the page-operation fixtures: a progress sink that
// records, and readers of written sheets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/progress.hpp"

namespace tarvex::imposition::testing {

struct RecordedEvent {
  std::string phase;
  int64_t current = 0;
  int64_t total = 0;
  std::string message;
};

class RecordingProgress final : public ProgressSink {
 public:
  void report(const Progress& p) override {
    events.push_back({std::string(p.phase), p.current, p.total, std::string(p.message)});
  }
  std::vector<RecordedEvent> events;
};

// How many distinct form XObjects the pages of `path` draw (a source page placed on many
// sheets is one form).
size_t distinctPlacedForms(const std::filesystem::path& path);
// Whether the catalog lists layers.
bool hasLayerCatalog(const std::filesystem::path& path);
// How many annotations page `pageIndex` (0-based) has.
size_t annotationCount(const std::filesystem::path& path, size_t pageIndex = 0);

}  // namespace tarvex::imposition::testing
