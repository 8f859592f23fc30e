// What the page-operation tests share: a context over a fresh services object with the private
// temporary folder moved into the test's own folder, fixture pages, and readers of results
// (qpdf for boxes, content and annotations; MuPDF renders through page_render_check.hpp).
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/page_item.hpp"
#include "core/progress.hpp"
#include "core/services.hpp"
#include "pageops/page_operation.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::pageops::testing {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;

// A context whose registrations are recorded, and the test's folders.
struct OpsFixture {
  fx::ScopedTempRoot temp;  // first: everything after it lives in the test's folder
  fx::FixtureDir sources;
  Services services;
  std::vector<std::string> tracked;
  std::mutex trackedMu;  // batch operations register their results from several workers
  PageOpContext ctx{services.visibleInfo,
                    services.previewContexts,
                    [this](std::string_view path) {
                      std::lock_guard lock(trackedMu);
                      tracked.emplace_back(path);
                      return ok();
                    },
                    {},
                    {}};

  // Writes `pages` as sources/<name>.
  fs::path write(const std::string& name, const std::vector<fx::FixturePage>& pages,
                 const fx::FixtureOptions& options = {}) const;
  // The entries of the private temporary folder that are not registered results.
  std::set<std::string> strayTempEntries() const;
};

// Progress reports kept in order; batches report from several workers.
class RecordedProgress final : public ProgressSink {
 public:
  void report(const Progress& p) override {
    std::lock_guard lock(mu);
    events.push_back({std::string(p.phase), p.current, p.total, std::string(p.message)});
  }
  struct Event {
    std::string phase;
    int64_t current = 0, total = 0;
    std::string message;
  };
  std::mutex mu;
  std::vector<Event> events;
};

// A page item of page `pageNo` of `path` as the page sends it (its size read from the file when
// the given size is 0).
PageItem itemOf(const fs::path& path, int pageNo = 1, double widthMM = 0, double heightMM = 0);

// A page of w x h pt filled with one colour ("1 0 0" red).
fx::FixturePage solidPage(double w, double h, const std::string& rgb);

// The /Rect of every annotation of page 1, in /Annots order.
std::vector<std::vector<double>> annotationRects(const fs::path& path);
// Page 1's decoded content.
std::string pageContent(const fs::path& path);
// Page 1's media box and whether it has the key `key` (own, not inherited).
PdfRect mediaBoxOf(const fs::path& path);
bool pageHasKey(const fs::path& path, const std::string& key);
int pageCount(const fs::path& path);

// A rejecting seam for the named routes.
std::function<Status(std::string_view)> failRoutes(std::set<std::string_view> routes);

}  // namespace tarvex::pageops::testing
