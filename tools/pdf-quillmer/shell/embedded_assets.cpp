/*
 * Hands out one shared asset store, built on first use.
 */
#include "shell/asset_store.hpp"

namespace tarvex::shell {

const AssetStore& embeddedAssets() {
  static const AssetStore store(embeddedFiles());
  return store;
}

}  // namespace tarvex::shell
