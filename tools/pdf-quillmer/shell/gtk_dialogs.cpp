/*
 * Runs the GTK file choosers and the question asked before replacing a file. Both block their
 * caller until the user answers, then reduce the answer to plain values: a list of paths, empty
 * when cancelled, or a bool. The filter patterns of the options are expanded into case variants
 * before the chooser gets them. A save chooser asks its own overwrite question and does not go
 * through confirmReplaceFile.
 */
#include "shell/gtk_dialogs.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "shell/gobject_unref.hpp"

namespace tarvex::shell {

namespace {

// Converts byte by byte. The cast to unsigned char is required: the ctype functions are undefined
// for negative values, which bytes of UTF-8 text can be where char is signed.
std::string withCase(std::string_view text, int (*convert)(int)) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(convert(static_cast<unsigned char>(c)));
  return out;
}

const char* defaultTitle(ChooserKind kind) {
  switch (kind) {
    case ChooserKind::OpenFile:
    case ChooserKind::OpenFiles:
      return "파일 열기";
    case ChooserKind::Folder:
      return "폴더 선택";
    case ChooserKind::Save:
      return "저장";
  }
  return "";
}

constexpr const char* kReplaceQuestionFormat = "“%s” 파일이 이미 있습니다. 바꾸시겠습니까?";
constexpr const char* kReplaceDetailFormat =
    "“%s” 폴더에 같은 이름의 파일이 있습니다. 바꾸면 그 내용을 덮어씁니다.";

}  // namespace

// True only for the replace button; cancelling or closing the window counts as no. The question
// names just the last folder of the path, which is empty for a file directly under "/".
bool confirmReplaceFile(GtkWindow* parent, const std::string& path) {
  const std::filesystem::path file(path);
  const std::string name = file.filename().string();
  const std::string folder = file.parent_path().filename().string();
  // The file name goes in as an argument of a fixed format, so a '%' in it is shown as it is.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, kReplaceQuestionFormat, name.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), kReplaceDetailFormat,
                                           folder.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "취소", GTK_RESPONSE_CANCEL, "바꾸기",
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Keeping the existing file is the safe default for Enter.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_ACCEPT;
}

// Splits a ';' list, trims spaces and adds each pattern as written, in lower case and in upper
// case, without duplicates, because GTK's pattern match is case-sensitive. "*.pdf; *.PNG" gives
// "*.pdf", "*.PDF", "*.PNG", "*.png". A file named "a.Pdf" still matches none of these.
std::vector<std::string> filterPatterns(std::string_view patternList) {
  std::vector<std::string> out;
  auto add = [&](std::string pattern) {
    if (std::ranges::find(out, pattern) == out.end()) out.push_back(std::move(pattern));
  };
  while (!patternList.empty()) {
    const auto semi = patternList.find(';');
    std::string_view one = patternList.substr(0, semi);
    patternList =
        semi == std::string_view::npos ? std::string_view{} : patternList.substr(semi + 1);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (one.empty()) continue;
    // As a glob, "*.*" would hide files without a dot in their name, so it becomes "*".
    if (one == "*.*") {
      add("*");
      continue;
    }
    add(std::string(one));
    add(withCase(one, ::tolower));
    add(withCase(one, ::toupper));
  }
  return out;
}

std::vector<std::string> runFileChooser(GtkWindow* parent, ChooserKind kind,
                                        const OpenDialogOptions& options) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "열기";
  if (kind == ChooserKind::Folder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    accept = "선택";
  } else if (kind == ChooserKind::Save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = "저장";
  }
  const char* title = options.title.empty() ? defaultTitle(kind) : options.title.c_str();
  // The native chooser is a GObject and not a widget, so its reference is dropped with
  // g_object_unref rather than gtk_widget_destroy.
  std::unique_ptr<GtkFileChooserNative, GObjectUnref> native(
      gtk_file_chooser_native_new(title, parent, action, accept, "취소"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native.get());

  gtk_file_chooser_set_select_multiple(chooser, kind == ChooserKind::OpenFiles);
  // Limits the choice to local files, since the result is read as file names and not URIs.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  std::error_code ec;
  // With the error code overload, a missing or unreadable directory gives false instead of
  // throwing, and the chooser keeps its own starting folder.
  if (!options.defaultDirectory.empty() &&
      std::filesystem::is_directory(options.defaultDirectory, ec)) {
    gtk_file_chooser_set_current_folder(chooser, options.defaultDirectory.c_str());
  }
  if (kind == ChooserKind::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.defaultFilename.empty()) {
      gtk_file_chooser_set_current_name(chooser, options.defaultFilename.c_str());
    }
  }
  if (kind != ChooserKind::Folder) {
    for (const auto& filter : options.filters) {
      GtkFileFilter* gtkFilter = gtk_file_filter_new();  // floating; the chooser sinks it
      gtk_file_filter_set_name(gtkFilter, filter.displayName.c_str());
      for (const auto& pattern : filterPatterns(filter.pattern)) {
        gtk_file_filter_add_pattern(gtkFilter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, gtkFilter);
    }
  }

  std::vector<std::string> paths;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native.get())) == GTK_RESPONSE_ACCEPT) {
    // The caller owns both the list and its strings, so each name is copied into `paths` before
    // everything is freed.
    GSList* chosen = gtk_file_chooser_get_filenames(chooser);
    for (GSList* node = chosen; node != nullptr; node = node->next) {
      paths.emplace_back(static_cast<const char*>(node->data));
    }
    g_slist_free_full(chosen, g_free);
  }
  return paths;
}

}  // namespace tarvex::shell
