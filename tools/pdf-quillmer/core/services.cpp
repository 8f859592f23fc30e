#include "core/services.hpp"

#include <utility>

namespace tarvex {

Services::Services(ServicesHooks hooks)
    : previewContexts(documentCaches, std::move(hooks.preview)),
      visibleInfo(documentCaches, previewContexts, std::move(hooks.geometry)) {}

Services::~Services() {
  shutdown();
}

void Services::shutdown() {
  visibleInfo.close();
  previewContexts.close();
}

}  // namespace tarvex
