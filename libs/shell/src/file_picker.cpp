#include "qv/shell/file_picker.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>


namespace qv::shell {

namespace {

struct PickState {
  GtkFileChooserNative* dialog = nullptr;
  std::function<void(std::optional<PickedLocation>)> done;
};

// The folder the last answered dialog of this run ended in (main thread only).
std::optional<std::string>& last_folder() {
  static std::optional<std::string> folder;
  return folder;
}

// Where a dialog without a folder of its own opens: where the last one ended, else the home
// folder. Never GTK's own start, the "Recent" list: typing a path there (Ctrl+L, or a "/") makes
// the toolkit hand events to a widget it has just taken down ("gtk_widget_event: assertion
// 'WIDGET_REALIZED_FOR_EVENT (widget, event)' failed"), and a typed folder cannot be chosen there.
std::string opening_folder() {
  if (last_folder() && g_file_test(last_folder()->c_str(), G_FILE_TEST_IS_DIR)) return *last_folder();
  return g_get_home_dir();
}

GtkWindow* main_window_of_program() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = windows; l && !found; l = l->next) {
    if (gtk_window_is_active(GTK_WINDOW(l->data))) found = GTK_WINDOW(l->data);
  }
  g_list_free(windows);
  return found;
}

}  // namespace

void pick_location(const PickRequest& request, std::function<void(std::optional<PickedLocation>)> done) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  if (request.kind == PickKind::save_file) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = "_Save";
  } else if (request.kind == PickKind::folder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    accept = "_Select";
  }
  auto* state = new PickState;
  state->done = std::move(done);
  state->dialog = gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(),
                                              request.owner != nullptr ? GTK_WINDOW(request.owner) : main_window_of_program(),
                                              action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(state->dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.kind == PickKind::save_file) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_file_chooser_set_current_folder(chooser, request.start_folder ? request.start_folder->c_str() : opening_folder().c_str());
  if (request.suggested_name && request.kind == PickKind::save_file) {
    gtk_file_chooser_set_current_name(chooser, request.suggested_name->c_str());
  }
  g_signal_connect(state->dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* s = static_cast<PickState*>(data);
                     std::optional<PickedLocation> answer;
                     if (gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog))) {
                       last_folder() = folder;
                       g_free(folder);
                     }
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         answer.emplace().text = file;
                         g_free(file);
                       } else if (gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))) {
                         answer.emplace().text = uri;
                         answer->is_uri = true;
                         g_free(uri);
                       }
                     }
                     auto done = std::move(s->done);
                     g_object_unref(s->dialog);
                     delete s;
                     if (done) done(std::move(answer));
                   }),
                   state);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(state->dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(state->dialog));
}

}  // namespace qv::shell
