/*
 * Finds embedded files by URL path and names the MIME type to serve them with. The constructor
 * copies the table's entries, not the file bytes, and sorts them by path; find and list both
 * binary-search that order. Results are views into the embedded data, so they do not depend on the
 * store's own vector.
 */
#include "shell/asset_store.hpp"
#include "base/ascii_case.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace tarvex::shell {

namespace {

// Types the page's modules, pdf.js's worker, its character maps and fonts need to be served
// with: a module script under a wrong type is refused by the browser.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kMimeTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".wasm", "application/wasm"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".bcmap", "application/octet-stream"},
    {".pfb", "application/x-font-type1"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
}};

constexpr std::string_view kDefaultMimeType = "application/octet-stream";

}  // namespace

AssetStore::AssetStore(std::span<const EmbeddedFile> files) : files_(files.begin(), files.end()) {
  // Both lookups need this order; lower_bound on unsorted entries would miss files.
  std::ranges::sort(files_, {}, &EmbeddedFile::path);
}

std::optional<Asset> AssetStore::find(std::string_view urlPath) const {
  if (urlPath == "/") urlPath = "/index.html";
  // lower_bound gives the first path not less than urlPath, so an absent file lands on a neighbour
  // or the end; the equality check turns both into nothing.
  auto it = std::ranges::lower_bound(files_, urlPath, {}, &EmbeddedFile::path);
  if (it == files_.end() || it->path != urlPath) return std::nullopt;
  return Asset{it->path, {it->data, it->size}, mimeTypeForPath(it->path)};
}

std::vector<std::string_view> AssetStore::list(std::string_view prefix) const {
  std::vector<std::string_view> out;
  // Paths sharing a prefix are adjacent once sorted, so the walk ends at the first mismatch. An
  // empty prefix lists every file.
  for (auto it = std::ranges::lower_bound(files_, prefix, {}, &EmbeddedFile::path);
       it != files_.end() && it->path.starts_with(prefix); ++it) {
    out.push_back(it->path);
  }
  return out;
}

std::string_view mimeTypeForPath(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/LICENSE" has its dot at 3 and its
  // slash at 5, so it gets the default type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return kDefaultMimeType;
  }
  // The extension keeps its dot and is lowered to match the table's keys: "/a/x.min.JS" gives
  // ".js".
  const std::string ext = lowerAscii(path.substr(dot));
  for (const auto& [known, type] : kMimeTypes) {
    if (known == ext) return type;
  }
  return kDefaultMimeType;
}

}  // namespace tarvex::shell
