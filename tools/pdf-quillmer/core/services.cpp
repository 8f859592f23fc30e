/*
 * Wires the stores to one another at construction and closes them in a fixed order, on request and
 * again from the destructor, so closing twice must be harmless.
 */
#include "core/services.hpp"

#include <utility>

namespace tarvex {

Services::Services(ServicesHooks hooks)
    : previewContexts(documentCaches, std::move(hooks.preview)),
      visibleInfo(documentCaches, previewContexts, std::move(hooks.geometry)),
      pageImages(documentCaches, previewContexts),
      compositedPreviews(documentCaches) {}

Services::~Services() {
  shutdown();
}

void Services::shutdown() {
  visibleInfo.close();
  compositedPreviews.close();
  pageImages.close();
  previewContexts.close();
}

}  // namespace tarvex
