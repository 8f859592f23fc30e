/*
 * Decides from a drag's type names whether the window takes it, and converts between URI lists and
 * local paths through GLib. Both conversions skip an entry they cannot use and carry on, so a
 * result may be shorter than its input, or empty, with no error reported. No state is kept between
 * calls.
 */
#include "shell/dropped_uris.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tarvex::shell {
namespace {

// The page's card drags, and the type under which the web view carries a page's own data types
// when it hands a drag to the desktop.
constexpr std::array<std::string_view, 2> kPageInternalTargets = {
    "application/x-tarvex-pages",
    "org.webkitgtk.WebKit.custom-pasteboard-data",
};

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<char, GFree>;

bool isThisMachine(const char* host) {
  if (host == nullptr || *host == '\0') return true;
  return g_ascii_strcasecmp(host, "localhost") == 0 ||
         g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

bool takesExternalFileDrop(std::span<const std::string> targets, bool fromThisProgram) {
  if (fromThisProgram) return false;
  bool uriList = false;
  for (const std::string& target : targets) {
    // One private type refuses the drag wherever it stands in the list, so a URI list found
    // earlier must not return true at once.
    if (std::ranges::find(kPageInternalTargets, target) != kPageInternalTargets.end()) return false;
    if (target == kUriListTarget) uriList = true;
  }
  return uriList;
}

std::vector<std::string> localPathsFromUriList(std::string_view uriList) {
  std::vector<std::string> paths;
  while (!uriList.empty()) {
    const auto end = uriList.find('\n');
    const std::string_view line = trimmed(uriList.substr(0, end));
    // Without the npos case, end + 1 would wrap to 0 and the loop would read the last line
    // forever.
    uriList = end == std::string_view::npos ? std::string_view() : uriList.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // GLib needs a terminated string, which a view into the list is not.
    const std::string uri(line);
    char* host = nullptr;
    OwnedText path(g_filename_from_uri(uri.c_str(), &host, nullptr));
    // GLib allocates the host separately from the path, so it needs its own owner, also when the
    // entry is skipped.
    OwnedText hostOwner(host);
    if (!path || !isThisMachine(host)) continue;
    if (!g_utf8_validate(path.get(), -1, nullptr)) continue;
    paths.emplace_back(path.get());
  }
  return paths;
}

std::string uriListOf(std::span<const std::string> paths) {
  std::string out;
  for (const std::string& path : paths) {
    OwnedText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) continue;
    out += uri.get();
    out += "\r\n";
  }
  return out;
}

}  // namespace tarvex::shell
