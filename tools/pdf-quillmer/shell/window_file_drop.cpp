#include "shell/window_file_drop.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/dropped_uris.hpp"
#include "shell/gobject_unref.hpp"

namespace tarvex::shell {
namespace {

// The page's own drop step, then its file-drop callback. The arguments arrive as values (x, y and
// the paths as one JSON text, since the call's arguments cannot carry a list), never as script
// text.
constexpr const char* kDropBody = R"js(
const drop = window.__tarvexWindow;
if (typeof drop?.handleFileDrop !== 'function') return '';
for (const element of document.querySelectorAll('.is-dragover')) element.classList.remove('is-dragover');
const answer = await drop.handleFileDrop(x, y, JSON.parse(pathsJson));
return JSON.stringify(answer ?? null);
)js";

// A drop taken from the web view, waiting for its "text/uri-list".
struct PendingDrop {
  std::unique_ptr<GdkDragContext, GObjectUnref> context;
  int x = 0;
  int y = 0;
  guint time = 0;
};

struct DropState {
  std::optional<PendingDrop> pending;
};

GdkAtom uriListAtom() {
  return gdk_atom_intern_static_string(std::string(kUriListTarget).c_str());
}

std::vector<std::string> targetsOf(GdkDragContext* context) {
  std::vector<std::string> names;
  for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(item->data));
    if (name == nullptr) continue;
    names.emplace_back(name);
    g_free(name);
  }
  return names;
}

// A drag that starts in the page stays the web view's; files from outside are taken here.
gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                    gpointer data) {
  const bool fromThisProgram = gtk_drag_get_source_widget(context) != nullptr;
  if (!takesExternalFileDrop(targetsOf(context), fromThisProgram)) return FALSE;
  auto* state = static_cast<DropState*>(data);
  state->pending = PendingDrop{.context = std::unique_ptr<GdkDragContext, GObjectUnref>(
                                   static_cast<GdkDragContext*>(g_object_ref(context))),
                               .x = x,
                               .y = y,
                               .time = time};
  gtk_drag_get_data(widget, context, uriListAtom(), time);
  return TRUE;  // the web view's own drop does not run
}

void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                        GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!state->pending || state->pending->context.get() != context ||
      gtk_selection_data_get_target(selection) != uriListAtom()) {
    return;  // data the web view asked for while the drag moved
  }
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const PendingDrop drop = std::move(*state->pending);
  state->pending.reset();
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  const std::string uriList =
      bytes != nullptr && length > 0
          ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))
          : std::string();
  gtk_drag_finish(context, !localPathsFromUriList(uriList).empty(), FALSE, drop.time);
  deliverFileDrop(WEBKIT_WEB_VIEW(widget), drop.x, drop.y, uriList);
}

void onDropAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FileDropAnswer> answered(static_cast<FileDropAnswer*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  std::string answer;
  if (value == nullptr) {
    std::fprintf(stderr, "tarvex: the page did not take the dropped files: %s\n",
                 error != nullptr ? error->message : "?");
    g_clear_error(&error);
  } else {
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      answer = text;
      g_free(text);
    }
    g_object_unref(value);
  }
  if (*answered) (*answered)(answer);
}

}  // namespace

void installWindowFileDrop(WebKitWebView* view) {
  auto state = std::make_unique<DropState>();
  DropState* handlers = state.get();
  g_object_set_data_full(G_OBJECT(view), "tarvex-file-drop", state.release(), [](gpointer data) {
    std::unique_ptr<DropState>(static_cast<DropState*>(data));
  });
  // Connected before the web view's own class handlers, which run last.
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDragDrop), handlers);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onDragDataReceived), handlers);
}

void deliverFileDrop(WebKitWebView* view, double x, double y, std::string_view uriList,
                     FileDropAnswer answered) {
  const std::vector<std::string> paths = localPathsFromUriList(uriList);
  if (paths.empty()) {
    // Nothing the page could open; asking it anyway would open an empty tab.
    if (answered) answered("");
    return;
  }
  // The page measures in CSS pixels: view pixels over the view's zoom (kept at 1.0). The page
  // takes the point in whole pixels, as its own drops do.
  const double zoom = webkit_web_view_get_zoom_level(view);
  const double scale = zoom > 0 ? zoom : 1.0;
  const std::string pathsJson = nlohmann::json(paths).dump();
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "x",
                        g_variant_new_int32(static_cast<gint32>(std::lround(x / scale))));
  g_variant_builder_add(&arguments, "{sv}", "y",
                        g_variant_new_int32(static_cast<gint32>(std::lround(y / scale))));
  g_variant_builder_add(&arguments, "{sv}", "pathsJson", g_variant_new_string(pathsJson.c_str()));
  auto box = std::make_unique<FileDropAnswer>(std::move(answered));
  webkit_web_view_call_async_javascript_function(view, kDropBody, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, onDropAnswered, box.release());
}

}  // namespace tarvex::shell
