#include "core/services.hpp"

namespace tarvex {

Services::Services()
    : previewContexts(documentCaches), visibleInfo(documentCaches, previewContexts) {}

Services::~Services() {
  shutdown();
}

void Services::shutdown() {
  visibleInfo.close();
  previewContexts.close();
}

}  // namespace tarvex
