// What a file drop onto the window carries, read without the window: which drags are files from
// outside (the window takes those) and which local paths their "text/uri-list" names.
//
// Drags that start inside the page (its page cards) stay the page's own DOM drags: they come from
// this program's own view, and they carry the page's private types.
//
// Thread rules: pure functions, any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::shell {

inline constexpr std::string_view kUriListTarget = "text/uri-list";

// The window takes a drag as dropped files when it offers "text/uri-list", none of the page's
// private types, and does not come from this program itself.
bool takesExternalFileDrop(std::span<const std::string> targets, bool fromThisProgram);

// The local paths of the file URIs in a "text/uri-list" (lines ending in CR LF or LF; "#" lines
// are comments), each percent-decoded once, in order. URIs of other schemes, of other hosts,
// that do not parse, or whose path is not valid UTF-8 (the page and the operations speak UTF-8)
// are skipped.
std::vector<std::string> localPathsFromUriList(std::string_view uriList);

// The "text/uri-list" naming `paths` (absolute local paths), as a file manager would offer it.
std::string uriListOf(std::span<const std::string> paths);

}  // namespace tarvex::shell
