/*
 * Draws the update's progress in a GTK window and lets other threads feed it. A reporter call
 * stores its value in the model and queues one idle callback; on the main loop that callback
 * invalidates the canvas, and onDraw paints from a fresh snapshot. Closing takes the same route:
 * Close() queues a callback that grants permission and destroys the window, whose "destroy"
 * handler ends the loop so that Run() returns. The Widgets struct is shared by these callbacks,
 * and its window pointer turning null tells them that the GTK objects are gone.
 */
#include "tarvex_updater/progress_window.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <cstdlib>

#include <fmt/format.h>

namespace tarvex::updater {

namespace {

constexpr int kWindowWidth = 560;
constexpr int kWindowHeight = 320;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 30;
// The button's right and bottom distances from the client area's edges.
constexpr int kButtonRightGap = 104 - kButtonWidth;
// 104 - 88 leaves 16 px on the right and 42 - 30 leaves 12 px below; create() applies both as
// margins.
constexpr int kButtonBottomGap = 42 - kButtonHeight;
// Tops are 62 px apart and drawBar uses 44 px, which leaves 18 px between bars. The last bar ends
// at 224, above the status line that starts at 320 - 42 = 278.
constexpr std::array kBarTops = {56, 118, 180};
// Same order as kBarTops and as the percents array in drawWindow; one index picks from all three.
constexpr std::array<std::string_view, 3> kBarLabels = {
    "1. 다운로드 진행상황", "2. 기존 파일 제거 진행상황", "3. 새 파일 복사 진행상황"};
constexpr std::string_view kBrandLine = "Powered by TarvexSoft";
constexpr std::string_view kCloseLabel = "닫기";
constexpr std::string_view kFontFamilies = "NanumGothic, Noto Sans CJK KR, DejaVu Sans";
// Pixel heights of the three faces: title, body, small print.
constexpr int kTitlePx = 16;
constexpr int kBodyPx = 14;
constexpr int kSmallPx = 12;

struct Rgb {
  double r, g, b;
};
// Cairo takes colour channels as 0..1, so 0..255 values are scaled here.
constexpr Rgb rgb(int r, int g, int b) {
  return {r / 255.0, g / 255.0, b / 255.0};
}
constexpr Rgb kBackground = rgb(0, 0, 0);
constexpr Rgb kTrack = rgb(48, 48, 48);
constexpr Rgb kFill = rgb(0, 200, 83);
constexpr Rgb kWhite = rgb(255, 255, 255);
constexpr Rgb kBrand = rgb(180, 180, 180);
constexpr Rgb kPercent = rgb(0, 220, 100);
constexpr Rgb kStatus = rgb(230, 230, 230);

enum class Align { kLeft, kRight };

// One line of text in the box (x0, y0)-(x1, y1), vertically centred.
void drawText(cairo_t* cr, std::string_view text, int px, int weight, Rgb colour, double x0,
              double y0, double x1, double y1, Align align, PangoEllipsizeMode ellipsize) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font =
      pango_font_description_from_string(std::string(kFontFamilies).c_str());
  // An absolute size is in device units rather than points, so the text keeps fitting the fixed
  // pixel boxes whatever the font DPI.
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_font_description_set_weight(font, static_cast<PangoWeight>(weight));
  pango_layout_set_font_description(layout, font);
  // The layout keeps its own copy of the description, so this one can be freed at once.
  pango_font_description_free(font);
  // The length is passed because a string_view need not end in a NUL byte.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  // Keeps a line break inside a status or path from starting a second line outside the box.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Both ellipsizing and right alignment work against this width; without it neither would have an
  // effect.
  pango_layout_set_width(layout, static_cast<int>((x1 - x0) * PANGO_SCALE));
  pango_layout_set_ellipsize(layout, ellipsize);
  pango_layout_set_alignment(layout, align == Align::kRight ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  // Cairo places the layout by its top left corner, so half the spare height is added: a text 18
  // px high in a 22 px box starts 2 px down.
  cairo_move_to(cr, x0, y0 + ((y1 - y0) - height) / 2.0);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void fillRect(cairo_t* cr, Rgb colour, double x0, double y0, double x1, double y1) {
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_fill(cr);
}

// The label and percentage share the first 22 px, and the track fills top + 26 to top + 44. At
// width 560 the track runs from 20 to 540, so 42% fills 520 * 42 / 100 = 218 px.
void drawBar(cairo_t* cr, int width, int top, std::string_view label, int percent) {
  drawText(cr, label, kBodyPx, PANGO_WEIGHT_NORMAL, kWhite, 20, top, width - 70, top + 22,
           Align::kLeft, PANGO_ELLIPSIZE_END);
  drawText(cr, fmt::format("{}%", std::clamp(percent, 0, 100)), kBodyPx, PANGO_WEIGHT_NORMAL,
           kPercent, width - 64, top, width - 20, top + 22, Align::kRight, PANGO_ELLIPSIZE_NONE);
  const int trackLeft = 20;
  const int trackRight = width - 20;
  fillRect(cr, kTrack, trackLeft, top + 26, trackRight, top + 44);
  const int fill = barFillWidth(trackRight - trackLeft, percent);
  if (fill >= 1) fillRect(cr, kFill, trackLeft, top + 26, trackLeft + fill, top + 44);
}

void drawWindow(cairo_t* cr, int width, int height, const ProgressSnapshot& shown) {
  // The background goes first, since it covers whatever the later calls draw.
  fillRect(cr, kBackground, 0, 0, width, height);
  drawText(cr, titleText(shown.appLabel), kTitlePx, PANGO_WEIGHT_SEMIBOLD, kWhite, 20, 16,
           width - 160, 42, Align::kLeft, PANGO_ELLIPSIZE_END);
  drawText(cr, kBrandLine, kSmallPx, PANGO_WEIGHT_NORMAL, kBrand, width - 180, 18, width - 20, 40,
           Align::kRight, PANGO_ELLIPSIZE_END);
  const std::array percents = {shown.pctDown, shown.pctRemove, shown.pctCopy};
  for (std::size_t i = 0; i < kBarTops.size(); ++i) {
    drawBar(cr, width, kBarTops[i], kBarLabels[i], percents[i]);
  }
  // Middle ellipsis keeps the end of a long path, its most telling part, in view.
  drawText(cr, statusLineText(shown), kBodyPx, PANGO_WEIGHT_NORMAL, kStatus, 20, height - 42,
           width - 120, height - 12, Align::kLeft, PANGO_ELLIPSIZE_MIDDLE);
}

// One non-empty variable is enough; a variable that is set but empty counts as no display.
bool haveDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

// The widgets belong to GTK, not to this struct. Canvas and button go away with the window, so
// test window for null before touching any of them.
struct ProgressUI::Widgets {
  GtkWidget* window = nullptr;
  GtkWidget* canvas = nullptr;
  GtkWidget* button = nullptr;
  // True while a redraw callback is queued and has not started; set from reporter threads and
  // cleared on the main loop.
  std::atomic<bool> redrawPending{false};
};

namespace {

gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* model = static_cast<ProgressModel*>(data);
  drawWindow(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
             model->snapshot());
  // TRUE marks the draw signal as handled, so no further handler paints over the canvas.
  return TRUE;
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  // TRUE keeps the window: the title-bar close box and Alt+F4 do nothing while the run works.
  return static_cast<ProgressModel*>(data)->closeAllowed() ? FALSE : TRUE;
}

}  // namespace

// Public so that make_unique can call it. The GTK pointers stay null until create() fills them in.
ProgressUI::ProgressUI(Token, std::string displayName)
    : model_(std::move(displayName)), widgets_(std::make_unique<Widgets>()) {}

std::unique_ptr<ProgressUI> ProgressUI::create(std::string displayName) {
  // gtk_init_check reports failure instead of ending the process as gtk_init would, so the caller
  // gets null and can go on without a window.
  if (!haveDisplay() || !gtk_init_check(nullptr, nullptr)) return nullptr;
  // GTK adopts the user's locale; numbers the updater writes stay in the C form.
  std::setlocale(LC_NUMERIC, "C");
  auto ui = std::make_unique<ProgressUI>(Token{}, std::move(displayName));
  Widgets& w = *ui->widgets_;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), std::string(kWindowCaption).c_str());
  gtk_window_set_default_size(GTK_WINDOW(w.window), kWindowWidth, kWindowHeight);
  gtk_window_set_resizable(GTK_WINDOW(w.window), FALSE);
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER);

  // The canvas is the overlay's main child and the button floats above it, so the custom drawing
  // fills the whole client area.
  GtkWidget* overlay = gtk_overlay_new();
  w.canvas = gtk_drawing_area_new();
  gtk_widget_set_size_request(w.canvas, kWindowWidth, kWindowHeight);
  gtk_container_add(GTK_CONTAINER(overlay), w.canvas);
  w.button = gtk_button_new_with_label(std::string(kCloseLabel).c_str());
  gtk_widget_set_size_request(w.button, kButtonWidth, kButtonHeight);
  // Aligning to the end on both axes pins the button to the bottom right corner; the margins then
  // move it inwards.
  gtk_widget_set_halign(w.button, GTK_ALIGN_END);
  gtk_widget_set_valign(w.button, GTK_ALIGN_END);
  gtk_widget_set_margin_end(w.button, kButtonRightGap);
  gtk_widget_set_margin_bottom(w.button, kButtonBottomGap);
  // Stays disabled until the callback queued by Close() enables it.
  gtk_widget_set_sensitive(w.button, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), w.button);
  gtk_container_add(GTK_CONTAINER(w.window), overlay);

  // The handlers keep raw pointers into the heap object. They stay valid when the unique_ptr is
  // moved to the caller, because the object itself does not move.
  ProgressModel* model = &ui->model_;
  g_signal_connect(w.canvas, "draw", G_CALLBACK(onDraw), model);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(onDeleteEvent), model);
  g_signal_connect(w.button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* self = static_cast<ProgressUI*>(data);
                     if (self->model_.closeAllowed() && self->widgets_->window != nullptr) {
                       gtk_widget_destroy(self->widgets_->window);
                     }
                   }),
                   ui.get());
  // Runs for any way the window goes away. Clearing the pointer makes queued callbacks skip their
  // GTK calls; the level test is needed because the destructor can destroy the window with no loop
  // running.
  g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Widgets*>(data)->window = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   &w);
  gtk_widget_show_all(w.window);
  return ui;
}

// Needs GTK's thread, with the other threads done reporting: a callback queued after the drain
// would hold a pointer to freed memory.
ProgressUI::~ProgressUI() {
  if (widgets_->window != nullptr) gtk_widget_destroy(widgets_->window);
  // Run what is still queued (its callbacks see the window gone) so nothing refers to us later.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void ProgressUI::Run() {
  // With the window already gone, its "destroy" handler has run and nothing would be left to end a
  // new loop.
  if (widgets_->window != nullptr) gtk_main();
}

void ProgressUI::scheduleRedraw() {
  // Merges bursts: the first caller finds false and queues the callback, and later callers return
  // until it has started. Nothing is lost, since the draw reads the newest model state.
  if (widgets_->redrawPending.exchange(true)) return;
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* w = static_cast<Widgets*>(data);
        // Cleared before the redraw is requested, so a change arriving from now on queues its own
        // callback instead of being missed.
        w->redrawPending = false;
        if (w->window != nullptr) gtk_widget_queue_draw(w->canvas);
        return G_SOURCE_REMOVE;
      },
      widgets_.get());
}

void ProgressUI::SetDetail(std::string_view text) {
  model_.setDetail(text);
  scheduleRedraw();
}

void ProgressUI::SetProgress(int) {}

void ProgressUI::SetStage(int stage, int percent) {
  model_.setStage(stage, percent);
  scheduleRedraw();
}

void ProgressUI::SetStatus(std::string_view text) {
  model_.setStatus(text);
  scheduleRedraw();
}

void ProgressUI::Close() {
  // Lets one callback through at most, so repeated calls cannot queue a second destroy.
  if (!model_.requestClose()) return;
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<ProgressUI*>(data);
        // Granted on the main loop, the thread that also handles the user's close attempts.
        self->model_.allowClosing();
        Widgets& w = *self->widgets_;
        if (w.window != nullptr) {
          gtk_widget_set_sensitive(w.button, TRUE);
          // Destroying directly sends no "delete-event", so onDeleteEvent is not asked; the
          // "destroy" handler clears w.window and ends the loop.
          gtk_widget_destroy(w.window);
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace tarvex::updater
