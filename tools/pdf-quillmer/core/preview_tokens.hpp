// The registry of preview tokens: which file each live "/__tarvex_pdf__/<token>" URL serves and
// until when (rendering/preview_file_server.hpp keeps the rules).
//
// The map lives in `Services` under a lock of its own; the preview server is handed it as a
// PreviewTokens reference (`Services::previewTokens`). Thread rules: see guarded_ref.hpp.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "base/regular_file.hpp"
#include "core/guarded_ref.hpp"

namespace tarvex {

// A file registered for the preview file server: served only while `path` still names the file
// that was registered (a link swapped in later, or another file renamed over it, is not served).
struct PreviewEntry {
  std::string path;
  std::chrono::steady_clock::time_point expiry;
  FileIdentity file;                  // device and inode at registration
  LinkRule links = LinkRule::refuse;  // follow only when the registered path was itself a link
};

using PreviewTokenMap = std::map<std::string, PreviewEntry>;
using PreviewTokens = GuardedRef<PreviewTokenMap>;

}  // namespace tarvex
