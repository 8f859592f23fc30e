// What the save asks of the rendering subsystem before its one write: the list's thumbnails
// attached to the document it is about to write. The subsystem installs its service in
// `Services` when the program starts; without one no thumbnail is written (the call below then
// hands out an unset call).
//
// Thread rules: the service keeps no state between calls; the calls may come from any task.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/error.hpp"
#include "core/page_item.hpp"

class QPDF;

namespace tarvex {

class SavedThumbnailService {
 public:
  virtual ~SavedThumbnailService() = default;

  // Attaches the thumbnails of `items` to `document` (page i belongs to item i, as copied from
  // the items' sources); how many.
  virtual Result<int64_t> attachThumbnails(QPDF& document, std::span<const PageItem> items) = 0;
};

using AttachThumbnailsCall =
    std::function<Result<int64_t>(QPDF& document, std::span<const PageItem> items)>;

// The service's call in the form the engines take; unset for no service.
inline AttachThumbnailsCall attachThumbnailsCall(SavedThumbnailService* service) {
  if (service == nullptr) return {};
  return [service](QPDF& document, std::span<const PageItem> items) {
    return service->attachThumbnails(document, items);
  };
}

}  // namespace tarvex
