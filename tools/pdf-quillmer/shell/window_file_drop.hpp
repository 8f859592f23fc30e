// Files dropped onto the window from the desktop.
//
// The web view keeps every drag that starts inside the page (its page cards stay DOM drags), and
// it still handles the motion of a file drag, so the page marks where the files will go as it
// does for any drag over it. Only the drop of files from outside is taken here: their file URIs
// become local paths, which go to the page's file-drop callback with the drop point in CSS
// pixels. The page learns nothing from the web view's own drop of files (it does not hand over
// full paths), so it never sees that drop.
//
// Thread rules: GTK thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace tarvex::shell {

// Connects the drop handlers to `view`; they live as long as the view.
void installWindowFileDrop(WebKitWebView* view);

// What the page answered to a drop: "" when it did not take it (no page yet, no local file).
using FileDropAnswer = std::function<void(const std::string& answer)>;

// Hands the local files of `uriList` dropped at (x, y) in the view's own coordinates to the page.
// The one road of every drop: the GTK drop handler and the test hook call it alike.
void deliverFileDrop(WebKitWebView* view, double x, double y, std::string_view uriList,
                     FileDropAnswer answered = {});

}  // namespace tarvex::shell
