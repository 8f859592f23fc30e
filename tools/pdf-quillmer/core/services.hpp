// The caches and stores that live as long as the application: the registry every document
// cache joins, the parsed-document store (`previewMu`), the page geometry read through it, the
// page pictures (page images, stored thumbnails, composited previews), the image-decode lock and
// the colour analysis's answers; and the subsystems' services, each reached through the
// interface core defines for it and installed by the subsystem that provides it.
//
// `App` owns one; each test case makes its own, so no case sees another's documents. Engines are
// handed the one store they read, never the whole object.
//
// End of life: `shutdown` closes the stores, the reader before what it reads: the page geometry
// first (it reads through the document store), the page pictures, then the parsed documents,
// whose qpdf objects must be gone before the program's static objects are destroyed. Afterwards
// reads still answer their callers but nothing is kept, so a request that outlives the shut-down
// cannot bring a document back. The destructor shuts down too. Thread rules: the members guard
// themselves; `shutdown` may run while other tasks still read.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/ai_service_address.hpp"
#include "core/answer_store.hpp"
#include "core/carried_file_store.hpp"
#include "core/colour_mode_info.hpp"
#include "core/composited_preview_store.hpp"
#include "core/document_cache.hpp"
#include "core/font_services.hpp"
#include "core/object_edit_service.hpp"
#include "core/opened_sources.hpp"
#include "core/page_image_store.hpp"
#include "core/preview_context_store.hpp"
#include "core/preview_tokens.hpp"
#include "core/print_backend.hpp"
#include "core/render_engine_service.hpp"
#include "core/saved_thumbnail_service.hpp"
#include "core/service_slot.hpp"
#include "core/visible_info_store.hpp"
#include "core/window_service.hpp"

namespace tarvex {

// Seams of the stores for tests (parses and reads counted, readers paused); unset in the program.
struct ServicesHooks {
  PreviewStoreHooks preview;
  VisibleInfoHooks geometry;
};

class Services {
 public:
  explicit Services(ServicesHooks hooks = {});
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Closes the stores in the order above; idempotent.
  void shutdown();

  // Declared in the order they depend on each other: each joins the ones above it.
  DocumentCaches documentCaches;
  PreviewContextStore previewContexts;
  VisibleInfoStore visibleInfo;
  PageImageStore pageImages;  // under previewContexts' lock
  CompositedPreviewStore compositedPreviews;
  ImageDecodeLock imageDecode;
  // colorModeStore: "path#page" (page as requested) to the colour mode answered.
  AnswerStore<ColorModeInfo> colourModes{documentCaches, "colour modes",
                                         DocumentCacheStage::colourModes};
  // nearGrayStore: "path#page#tolerance" to the near-gray verdict.
  AnswerStore<bool> nearGray{documentCaches, "near-gray verdicts", DocumentCacheStage::nearGray};
  // The identity of every file a tab reads, as it was opened; saves check their sources by it.
  OpenedSources openedSources;
  // The preview file server's tokens (preview_tokens.hpp), under a lock of their own.
  PreviewTokens previewTokens() { return {previewTokensMu_, previewTokens_}; }

  // The subsystems' services (each interface's header says who installs it and when); empty,
  // each caller takes the service's absent form.
  ServiceSlot<RenderEngineService> renderEngine;
  ServiceSlot<ViewerFontService> viewerFonts;
  ServiceSlot<FontPruneService> fontPrune;
  ServiceSlot<SavedThumbnailService> savedThumbnails;
  ServiceSlot<WindowService> window;
  ServiceSlot<CarriedFileStore> carriedFiles;
  ServiceSlot<AIServiceAddress> aiServiceAddress;
  // The page-objects subsystem's live edits.
  ServiceSlot<ObjectEditService> objectEdits;
  // The system's printing, installed by the shell before the page loads; without it the print
  // operations answer that printing is not there.
  ServiceSlot<PrintBackend> printing;

 private:
  std::mutex previewTokensMu_;
  PreviewTokenMap previewTokens_;
};

}  // namespace tarvex
