// Where every object edit of a page ends: the action applied to the page's workspace and stored
// as one new version, whatever mix of annotations and page objects the request names.
//
// Annotations are edited by object number first; their result seeds the object part, so one
// request is one history step. Page objects then go through three routes, cheapest first: the
// content-stream splice (moves, scales and turns of top-level objects), the fragile-page editor
// (pages with groups, patterns or shadings; it refuses with a fall-back message when its blocks
// are not the objects), and the byte splice that edits any object, nested ones in form copies.
// No route regenerates the page: its dictionary, resources, annotations and colours stay as
// written. Layer definitions are restored from the version edited.
//
// Thread rules: runs inside the caller's rendering job; the workspace lock is taken only by the
// workspace lookup and the final store, so the routes work on private bytes without it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "pageobjects/object_edit_workspace.hpp"
#include "pageobjects/page_coords.hpp"
#include "pageobjects/page_listing.hpp"
#include "pageobjects/page_objects.hpp"

namespace tarvex::pageobjects {

// True for the fragile editor's refusals (kind `declined`) that send the edit to the next route.
bool fragileObjectEditCanFallBack(const Error& error);

// One reference to the form all of `wanted` lie in when their union covers at least two thirds
// of the form (form area at most 1.5 times the union): the whole form moves instead.
std::vector<wantedRef> hoistWantedToSharedForm(const ObjectPage& page,
                                               const std::vector<wantedRef>& wanted,
                                               bool* hoisted = nullptr);

// The page bytes after the object part of an edit (no store). `seed` is the annotation part's
// result when there is one.
[[nodiscard]] Result<std::string> editPageObjectBytes(std::string_view working,
                                                      const std::vector<wantedRef>& wanted,
                                                      const objectEditAction& action);

[[nodiscard]] Result<PageItem> applyObjectEditSeeded(const ObjectEditState& state,
                                                     const WorkspaceServices& services,
                                                     const std::vector<PageObjectRef>& refs,
                                                     const objectEditAction& action,
                                                     const PageItem& item,
                                                     std::optional<std::string> seed);

// The whole edit: annotations, then objects; the live item of the stored version.
[[nodiscard]] Result<PageItem> applyPageEdit(const ObjectEditState& state,
                                             const WorkspaceServices& services,
                                             const std::vector<PageObjectRef>& refs,
                                             const objectEditAction& action, const PageItem& item);

}  // namespace tarvex::pageobjects
