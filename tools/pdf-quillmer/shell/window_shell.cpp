#include "shell/window_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string_view>

#include "shell/app_identity.hpp"
#include "shell/external_url.hpp"
#include "shell/gobject_unref.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/lifecycle.hpp"
#include "shell/save_choice.hpp"
#include "shell/scripted_answers.hpp"
#include "shell/user_dirs.hpp"
#include "shell/window_file_drop.hpp"
#include "shell/window_test_drop.hpp"

namespace tarvex::shell {

namespace {

constexpr int kMinWidth = 400;
constexpr int kMinHeight = 240;
constexpr GdkRGBA kBackground{237.0 / 255.0, 246.0 / 255.0, 252.0 / 255.0, 1.0};
constexpr const char* kBackgroundCss = "window { background-color: rgb(237, 246, 252); }";

using Task = std::function<void()>;

// Hands `task` to the GTK main loop (runs at once when called on the GTK thread).
void postToGtk(Task task) {
  auto box = std::make_unique<Task>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      box.release(), [](gpointer data) { std::unique_ptr<Task>(static_cast<Task*>(data)); });
}

bool onGtkThread() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace

class GtkShellContext final : public ShellContext {
 public:
  GtkShellContext(App& app, EventHub& hub, ScriptedAnswers* scripted)
      : app_(app), hub_(hub), scripted_(scripted) {}

  void emitEvent(std::string_view name, const nlohmann::json& payload) override {
    hub_.publish(name, payload);
  }

  std::string openFileDialog(const OpenDialogOptions& options) override {
    if (scripted_ != nullptr) return scripted_->openFile();
    return first(chooser(ChooserKind::OpenFile, options));
  }
  std::vector<std::string> openMultipleFilesDialog(const OpenDialogOptions& options) override {
    if (scripted_ != nullptr) return scripted_->openFiles();
    return chooser(ChooserKind::OpenFiles, options);
  }
  std::string openDirectoryDialog(const OpenDialogOptions& options) override {
    if (scripted_ != nullptr) return scripted_->openDirectory();
    return first(chooser(ChooserKind::Folder, options));
  }
  std::string saveFileDialog(const OpenDialogOptions& options) override {
    if (scripted_ != nullptr) return scripted_->saveFile(options);
    return runSaveChoice(
        options,
        {.choose =
             [this](const OpenDialogOptions& asked) {
               return first(chooser(ChooserKind::Save, asked));
             },
         .exists = pathEntryExists,
         .confirmReplace = [this](const std::string& path) { return confirmReplace(path); }});
  }

  // The same path as the close button: the window's delete event runs the handshake.
  void quit() override {
    postToGtk([this] {
      if (window_ != nullptr) gtk_window_close(window_);
    });
  }

  void setMinSize(int width, int height) override {
    postToGtk([this, width, height] {
      if (window_ == nullptr) return;
      GdkGeometry hints{};
      hints.min_width = std::max(width, 1);
      hints.min_height = std::max(height, 1);
      gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    });
  }

  void centre() override {
    postToGtk([this] {
      if (window_ == nullptr) return;
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
      GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
      GdkMonitor* monitor = gdkWindow != nullptr
                                ? gdk_display_get_monitor_at_window(display, gdkWindow)
                                : gdk_display_get_primary_monitor(display);
      if (monitor == nullptr) return;
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      int width = 0;
      int height = 0;
      gtk_window_get_size(window_, &width, &height);
      gtk_window_move(window_, area.x + std::max(0, (area.width - width) / 2),
                      area.y + std::max(0, (area.height - height) / 2));
    });
  }

  void showAndRaise() override {
    postToGtk([this] {
      if (window_ == nullptr) return;
      gtk_widget_show(GTK_WIDGET(window_));
      gtk_window_deiconify(window_);
      gtk_window_present(window_);
    });
  }

  void openURL(std::string_view url) override { (void)openExternalURL(url); }

  // GTK thread only.
  void attach(GtkWindow* window) { window_ = window; }
  void setOrigin(std::string origin) { origin_ = std::move(origin); }
  const std::string& origin() const { return origin_; }
  void detach() {
    window_ = nullptr;
    ended_ = true;
  }
  App& app() { return app_; }
  WindowGeometryCache& geometry() { return geometry_; }
  GtkWindow* window() const { return window_; }  // GTK thread only

 private:
  static std::string first(const std::vector<std::string>& paths) {
    return paths.empty() ? std::string() : paths.front();
  }

  std::vector<std::string> chooser(ChooserKind kind, const OpenDialogOptions& options) {
    return onGtkWhileWaiting(std::vector<std::string>{}, [this, kind, options] {
      return runFileChooser(window_, kind, options);
    });
  }

  bool confirmReplace(const std::string& path) {
    return onGtkWhileWaiting(false, [this, path] { return confirmReplaceFile(window_, path); });
  }

  // Runs the dialog on the GTK thread while this task waits; `cancelled` once the loop is gone.
  template <typename T, typename Dialog>
  T onGtkWhileWaiting(T cancelled, Dialog dialog) {
    if (onGtkThread()) return dialog();
    if (ended_) return cancelled;
    auto answer = std::make_shared<std::promise<T>>();
    auto future = answer->get_future();
    postToGtk(
        [this, cancelled, dialog, answer] { answer->set_value(ended_ ? cancelled : dialog()); });
    while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (ended_) return cancelled;
    }
    return future.get();
  }

  App& app_;
  EventHub& hub_;
  ScriptedAnswers* scripted_;
  GtkWindow* window_ = nullptr;  // GTK thread only
  std::string origin_;           // GTK thread only
  std::atomic<bool> ended_ = false;
  WindowGeometryCache geometry_;
};

namespace {

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* context = static_cast<GtkShellContext*>(data);
  return beforeClose(context->app()) ? TRUE : FALSE;
}

void onDestroy(GtkWidget*, gpointer data) {
  static_cast<GtkShellContext*>(data)->detach();
  gtk_main_quit();
}

// Wayland tells a program neither where its window is nor lets it place one.
bool positionsKnown(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget))) return false;
#endif
  (void)widget;
  return true;
}

// The window's geometry as it changes: the normal position and size only while it is neither
// maximised nor minimised, so a later save never stores the maximised size as the normal one.
void recordGeometry(GtkWindow* window, WindowGeometryCache& cache, GdkWindowState state) {
  WindowGeometry g = cache.read();
  g.maximised = (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  g.minimised = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  g.positionKnown = positionsKnown(GTK_WIDGET(window));
  if (!g.maximised && !g.minimised) {
    gtk_window_get_size(window, &g.width, &g.height);
    if (g.positionKnown) gtk_window_get_position(window, &g.x, &g.y);
    g.known = true;
  }
  cache.update(g);
}

GdkWindowState currentState(GtkWidget* widget) {
  GdkWindow* gdkWindow = gtk_widget_get_window(widget);
  return gdkWindow != nullptr ? gdk_window_get_state(gdkWindow) : GdkWindowState{};
}

gboolean onConfigure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* context = static_cast<GtkShellContext*>(data);
  recordGeometry(GTK_WINDOW(widget), context->geometry(), currentState(widget));
  return FALSE;
}

gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  auto* context = static_cast<GtkShellContext*>(data);
  recordGeometry(GTK_WINDOW(widget), context->geometry(), event->new_window_state);
  return FALSE;
}

std::vector<MonitorArea> monitorAreas(GdkDisplay* display) {
  std::vector<MonitorArea> areas;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle whole{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(monitor, &whole);
    gdk_monitor_get_workarea(monitor, &work);
    areas.push_back(
        {whole.x, whole.y, whole.width, whole.height, work.x, work.y, work.width, work.height});
  }
  return areas;
}

gboolean onSignal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
  return TRUE;  // the page shows its own menus
}

// The page's zoom is its own business (Ctrl+wheel zooms its preview); the view stays at 1.0.
void onZoomChanged(GObject* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
  }
}

// A drag started in the page (a card of the grid): WebKit hears of no pointer move while GTK runs
// the drag, so the tooltip GTK showed for the card before it would come back over the grid after
// the drop with the text WebKit set last. The view's tooltip is off from the drag's start; WebKit
// turns it on again, with the right text, once the pointer comes over another element that has
// one.
void onDragBegin(GtkWidget* view, GdkDragContext*, gpointer) {
  gtk_widget_set_has_tooltip(view, FALSE);
  gtk_widget_trigger_tooltip_query(view);
}

bool isOurs(std::string_view uri, std::string_view origin) {
  return uri == origin || (uri.starts_with(origin) && uri.size() > origin.size() &&
                           (uri[origin.size()] == '/' || uri[origin.size()] == '?'));
}

// The view shows our page only: a dropped file or a stray link must not replace it, and a link
// meant for a new window goes to the system browser.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  const std::string& origin = static_cast<const GtkShellContext*>(data)->origin();
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string_view target = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (isWebAddress(target) && !isOurs(target, origin)) (void)openExternalURL(target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (isOurs(target, origin) || target == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  std::fprintf(stderr, "tarvex: web view process ended (reason %d)\n", static_cast<int>(reason));
}

// The automation session asks for a view to drive: it is the window's own, made controllable
// when the window was opened for automation.
WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

// The driver ending its session closes the view it drove: the window goes with it, asking
// nothing (a test's unsaved list is nobody's work). Left open, the program would outlive the
// session and hold the driver's output pipes, so the test run that started it never ends.
void onAutomationViewClosed(WebKitWebView* view, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)> info(
      webkit_application_info_new(), &webkit_application_info_unref);
  webkit_application_info_set_name(info.get(), "tarvexpdf");
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateWebView), view);
}

}  // namespace

WindowShell::WindowShell(App& app, EventHub& hub, ScriptedAnswers* scripted)
    : context_(std::make_shared<GtkShellContext>(app, hub, scripted)) {}

WindowShell::~WindowShell() = default;

std::shared_ptr<ShellContext> WindowShell::context() const {
  return context_;
}

void WindowShell::open(const WindowOptions& options) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  {
    std::unique_ptr<GtkCssProvider, GObjectUnref> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), kBackgroundCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  const auto webData = dataDirectory() / "webview";
  (void)ensurePrivateDirectory(webData);  // WebKit creates what is missing itself
  const std::string dataDir = webData.string();
  const std::string cacheDir = (webData / "cache").string();
  std::unique_ptr<WebKitWebsiteDataManager, GObjectUnref> manager(webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr));
  std::unique_ptr<WebKitWebContext, GObjectUnref> webContext(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  // The view holds its own references to the context (and the context to the manager). Only a
  // view made controlled by automation may be handed to an automation session.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext.get(),
                                            "is-controlled-by-automation",
                                            options.automation ? TRUE : FALSE, nullptr));
  WebKitWebView* webView = WEBKIT_WEB_VIEW(view);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(webContext.get(), TRUE);
    g_signal_connect(webContext.get(), "automation-started", G_CALLBACK(onAutomationStarted), view);
    g_signal_connect(view, "close", G_CALLBACK(onAutomationViewClosed), nullptr);
  }

  WebKitSettings* settings = webkit_web_view_get_settings(webView);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page paints in the web process, without accelerated compositing: where GL is a software
  // one (virtual machines, remote desktops, a virtual screen) every composited frame cost about
  // 100 ms and the grid's first screen came six times later than in Chromium; painted directly
  // a frame costs about 10 ms. TARVEX_GPU_COMPOSITING=1 lets a machine with a real GPU try it.
  const char* gpu = std::getenv("TARVEX_GPU_COMPOSITING");
  const bool composite = gpu != nullptr && std::string_view(gpu) == "1";
  webkit_settings_set_hardware_acceleration_policy(
      settings, composite ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                          : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_zoom_text_only(settings, FALSE);
  webkit_web_view_set_zoom_level(webView, 1.0);
  webkit_web_view_set_background_color(webView, &kBackground);

  // The context outlives the view: App holds it until the process ends.
  context_->setOrigin(options.origin);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), context_.get());
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(onZoomChanged), nullptr);
  g_signal_connect(view, "drag-begin", G_CALLBACK(onDragBegin), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
  // Files dropped from the desktop reach the page with their full paths.
  installWindowFileDrop(webView);

  g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), context_.get());
  // After GTK's own handler: only then does the window report the configured size.
  g_signal_connect_after(window, "configure-event", G_CALLBACK(onConfigure), context_.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowState), context_.get());
  g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), context_.get());
  g_unix_signal_add(SIGTERM, onSignal, nullptr);
  g_unix_signal_add(SIGINT, onSignal, nullptr);

  gtk_container_add(GTK_CONTAINER(window), view);
  context_->attach(GTK_WINDOW(window));
  webkit_web_view_load_uri(webView, options.url.c_str());
  gtk_widget_show_all(window);
  if (const char* drop = std::getenv("TARVEX_TEST_FILE_DROP"); options.testHooks && drop) {
    startTestFileDrop(webView, drop);
  }
}

WindowGeometry WindowShell::geometry() const {
  return context_->geometry().read();
}

void WindowShell::restoreWindowState(const WindowStateFiles& files) {
  const WindowState state = loadWindowState(files);
  postToGtk([context = context_, state] {
    GtkWindow* window = context->window();
    if (window == nullptr) return;
    if (state.maximised) gtk_window_unmaximize(window);
    gtk_window_resize(window, state.width, state.height);
    if (state.hasPosition && positionsKnown(GTK_WIDGET(window))) {
      const auto monitors = monitorAreas(gtk_widget_get_display(GTK_WIDGET(window)));
      const auto [x, y] = clampToNearestMonitorWorkArea(state.x, state.y, monitors);
      gtk_window_move(window, x, y);
    }
    if (state.maximised) gtk_window_maximize(window);
  });
}

void WindowShell::run() {
  gtk_main();
  // Ended by a signal: the window still exists, but nothing may use it any more.
  context_->detach();
}

}  // namespace tarvex::shell
