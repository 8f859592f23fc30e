// A test hook of the window (only with --test-hooks): files dropped through the window's own drop
// layer, for the window smoke test, which cannot drag from a file manager.
//
// `request` is JSON {"x": …, "y": …, "paths": [absolute paths]}. Once the page's workspace has
// started, the paths go as a "text/uri-list" through `deliverFileDrop`, exactly as a drop caught
// by GTK; when the page has answered, the program prints on standard output one line per tab
//   tarvex: test drop tab: pages=N files=["path", …]
// (the distinct source files of its pages) and then "tarvex: test drop done". A workspace that
// does not start within `patience` prints "tarvex: test drop: no workspace".
//
// Thread rules: GTK thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <string_view>

namespace tarvex::shell {

void startTestFileDrop(WebKitWebView* view, std::string_view request,
                       std::chrono::seconds patience = std::chrono::seconds(240));

}  // namespace tarvex::shell
