// The embedded asset store: files built into the program, found by URL path.
//
// The build embeds several folders, each under its own URL prefix (the page's dist/ at "/",
// extension folders under theirs; see cmake/embed_assets.cmake), so the program runs from any
// folder and serves the exact files it was built with. Thread rules: a store is immutable after
// construction and may be read from any thread; the bytes live as long as the program.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarvex::shell {

// One embedded file as the generated table lists it.
struct EmbeddedFile {
  std::string_view path;  // URL path, starting with "/"
  const unsigned char* data;
  size_t size;
};

struct Asset {
  std::string_view path;
  std::span<const unsigned char> bytes;
  std::string_view mimeType;
};

class AssetStore {
 public:
  // Borrows `files`, which must outlive the store (the generated table lives forever).
  explicit AssetStore(std::span<const EmbeddedFile> files);

  // The file at `urlPath` ("/" means "/index.html"); nothing when there is none.
  std::optional<Asset> find(std::string_view urlPath) const;

  // Every path starting with `prefix`, sorted.
  std::vector<std::string_view> list(std::string_view prefix) const;

 private:
  std::vector<EmbeddedFile> files_;  // sorted by path
};

// The MIME type served for a path, chosen by its extension (letter case ignored).
std::string_view mimeTypeForPath(std::string_view path);

// The generated table of the files embedded into this program.
std::span<const EmbeddedFile> embeddedFiles();

// The store over embeddedFiles(), made on first use.
const AssetStore& embeddedAssets();

}  // namespace tarvex::shell
