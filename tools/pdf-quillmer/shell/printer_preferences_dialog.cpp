/*
 * Collects a paper, sides and quality choice and hands it to a callback, either from a GTK dialog
 * or from a queued scripted answer. In the GTK path the calling task copies the choices into an
 * OpenDialog and passes it to showDialog through the default main context; showDialog builds the
 * window, and onResponse takes the OpenDialog back, reads the boxes and calls back from a detached
 * thread. The OpenDialog travels as a raw pointer, so it is released once when handed over and
 * reclaimed once in the response. The scripted path calls back before it returns, on the caller's
 * own task.
 */
#include "shell/printer_preferences_dialog.hpp"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvex::shell {
namespace {

using Answered = std::function<void(const std::optional<printing::PreferenceAnswer>&)>;

// What one open dialog owns until its response.
struct OpenDialog {
  // A copy, because the opening call may return before the dialog is built.
  printing::PreferenceChoices choices;
  Answered answered;
  // The boxes belong to the dialog's widget tree, so these pointers are good only until the dialog
  // is destroyed.
  GtkComboBoxText* media = nullptr;
  GtkComboBoxText* sides = nullptr;
  GtkComboBoxText* quality = nullptr;
};

// GTK gives a null id while no row is active, as with an empty list; that becomes "", so the
// answer says nothing was chosen there.
std::string activeId(GtkComboBoxText* box) {
  const char* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(box));
  return id ? id : "";
}

// A row of the grid: the label and a box of `values` with `current` selected; an empty list
// leaves the box insensitive (the queue offers nothing to choose).
GtkComboBoxText* addRow(GtkGrid* grid, int row, const char* label,
                        const std::vector<std::string>& values, const std::string& current) {
  GtkWidget* caption = gtk_label_new(label);
  gtk_widget_set_halign(caption, GTK_ALIGN_START);
  auto* box = GTK_COMBO_BOX_TEXT(gtk_combo_box_text_new());
  for (const auto& value : values) {
    // The row id keeps the raw value and only the text is translated, so the answer carries
    // "two-sided-long-edge" and not its label.
    gtk_combo_box_text_append(box, value.c_str(), preferenceLabel(value).c_str());
  }
  // An id that matches no row leaves the selection at -1, and the check below then picks the first
  // row: current "A4" with values {"Letter", "Legal"} shows "Letter".
  if (!current.empty()) gtk_combo_box_set_active_id(GTK_COMBO_BOX(box), current.c_str());
  if (gtk_combo_box_get_active(GTK_COMBO_BOX(box)) < 0 && !values.empty()) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(box), 0);
  }
  gtk_widget_set_sensitive(GTK_WIDGET(box), !values.empty());
  gtk_grid_attach(grid, caption, 0, row, 1, 1);
  gtk_grid_attach(grid, GTK_WIDGET(box), 1, row, 1, 1);
  return box;
}

// Closing the window arrives here too, as a response other than OK, so it leaves `answer` empty
// just as the cancel button does. The unique_ptr frees the OpenDialog on return; the thread gets
// its own callback and answer and needs nothing from it.
void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  std::optional<printing::PreferenceAnswer> answer;
  if (response == GTK_RESPONSE_OK) {
    answer = printing::PreferenceAnswer{.media = activeId(open->media),
                                        .sides = activeId(open->sides),
                                        .quality = activeId(open->quality)};
  }
  // Destroying the dialog destroys its boxes, so their ids must have been read before this point.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Saving talks to the scheduler: never on the GTK thread.
  std::thread([answered = std::move(open->answered), answer] { answered(answer); }).detach();
}

gboolean showDialog(gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  const std::string title = "프린터 기본 설정 - " + open->choices.printer;
  GtkWidget* dialog =
      gtk_dialog_new_with_buttons(title.c_str(), nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "취소",
                                  GTK_RESPONSE_CANCEL, "확인", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto* grid = GTK_GRID(gtk_grid_new());
  gtk_grid_set_row_spacing(grid, 8);
  gtk_grid_set_column_spacing(grid, 12);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  const auto& c = open->choices;
  // The boxes are stored before the signal is connected, so onResponse finds all three set.
  open->media = addRow(grid, 0, "용지", c.media, c.currentMedia);
  open->sides = addRow(grid, 1, "양면", c.sides, c.currentSides);
  open->quality = addRow(grid, 2, "품질", c.quality, c.currentQuality);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))),
                    GTK_WIDGET(grid));
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), open);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  // Runs once per OpenDialog; a repeat would build a second dialog over the same data.
  return G_SOURCE_REMOVE;
}

}  // namespace

// Values without an entry come back unchanged: "5" gives its label, "A4" stays "A4". The paper row
// passes through here as well.
std::string preferenceLabel(std::string_view value) {
  static const std::map<std::string_view, std::string_view> kLabels = {
      {"one-sided", "단면"},
      {"two-sided-long-edge", "양면 (긴 쪽 넘김)"},
      {"two-sided-short-edge", "양면 (짧은 쪽 넘김)"},
      {"3", "초안"},
      {"4", "보통"},
      {"5", "고품질"},
  };
  const auto it = kLabels.find(value);
  return std::string(it == kLabels.end() ? value : it->second);
}

printing::PreferencesDialog gtkPrinterPreferencesDialog() {
  return [](const printing::PreferenceChoices& choices, Answered answered) -> Status {
    // Without a display the failure is told by the returned status alone, and `answered` is not
    // called.
    if (gdk_display_get_default() == nullptr)
      return fail(ErrorKind::unsupported, "화면이 없습니다");
    auto open = std::make_unique<OpenDialog>();
    open->choices = choices;
    open->answered = std::move(answered);
    // Owned by the dialog from here on; freed in its response.
    g_main_context_invoke(nullptr, &showDialog, open.release());
    return ok();
  };
}

printing::PreferencesDialog scriptedPrinterPreferencesDialog(HeadlessShellContext& headless) {
  return [&headless](const printing::PreferenceChoices&, Answered answered) -> Status {
    const nlohmann::json answer = headless.takeDialogAnswer();
    // Anything but an object counts as closed, and the queued answer is used up all the same.
    if (!answer.is_object()) {
      answered(std::nullopt);
      return ok();
    }
    // A missing key becomes "": {"media": "A4"} answers with empty sides and quality.
    answered(printing::PreferenceAnswer{.media = answer.value("media", ""),
                                        .sides = answer.value("sides", ""),
                                        .quality = answer.value("quality", "")});
    return ok();
  };
}

}  // namespace tarvex::shell
