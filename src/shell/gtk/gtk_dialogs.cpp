#include "shell/gtk/gtk_dialogs.h"

#include <memory>

namespace qhv::shell::gtk {

namespace {

// "zip" -> "*.[zZ][iI][pP]": file-name extensions match in any case.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = static_cast<char>(g_ascii_tolower(c));
    const char upper = static_cast<char>(g_ascii_toupper(c));
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

struct OpenState {
  OpenDialogDone done;
};

void on_open_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenState> state(static_cast<OpenState*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::string(path);
      g_free(path);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  state->done(std::move(chosen));
}

// "/" in the chooser moves the focus to its location entry, which GTK realizes only when it
// shows it, at the next frame; the key's own release (or the next key, typed quickly) comes
// first and would be handed to the unrealized entry: GTK refuses it with an assertion in the
// log, and a typed character is lost. Realizing the focus first lets the key reach it.
gboolean realize_focus_first(GtkWidget* window, GdkEventKey*, gpointer) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (focus != nullptr && !gtk_widget_get_realized(focus)) gtk_widget_realize(focus);
  return FALSE;  // the window goes on to hand the key to its focus
}

// The location entry's completion looks for a common prefix after each typed character (in
// an idle call queued by the insertion), also while the entry lists a newly typed folder and
// has taken the completion's list away: GTK then logs an assertion per character. An empty
// list stands in until the folder's own arrives.
void keep_a_completion_list(GtkEntry* entry) {
  GtkEntryCompletion* completion = gtk_entry_get_completion(entry);
  if (completion == nullptr || gtk_entry_completion_get_model(completion) != nullptr) return;
  GtkListStore* empty = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  gtk_entry_completion_set_model(completion, GTK_TREE_MODEL(empty));
  g_object_unref(empty);
}

void on_text_inserted(GtkEditable* entry, gchar*, gint, gint*, gpointer) {
  // Just before the completion's own call: nothing of the window's runs in between.
  g_idle_add_full(
      G_PRIORITY_HIGH - 1,
      [](gpointer data) -> gboolean {
        keep_a_completion_list(GTK_ENTRY(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(entry), g_object_unref);
}

void on_focus_moved(GtkWindow*, GtkWidget* focus, gpointer) {
  if (focus == nullptr || !GTK_IS_ENTRY(focus)) return;
  if (g_object_get_data(G_OBJECT(focus), "qhv-keeps-a-list") != nullptr) return;
  g_object_set_data(G_OBJECT(focus), "qhv-keeps-a-list", focus);
  g_signal_connect(focus, "insert-text", G_CALLBACK(on_text_inserted), nullptr);
}

struct MessageState {
  MessageOptions options;
  MessageDone done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageState> state(static_cast<MessageState*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  state->done(message_answer_label(state->options, response == GTK_RESPONSE_OK));
}

}  // namespace

void run_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, OpenDialogDone done) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // The toolkit's own chooser window (not the portal-capable native one), so its key events
  // can be seen before GTK hands them on.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent, action, "取消",
      GTK_RESPONSE_CANCEL, "选择", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (!options.directory) {
    for (const FileFilter& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) {
        gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the filter
    }
  }
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(realize_focus_first), nullptr);
  g_signal_connect(dialog, "key-release-event", G_CALLBACK(realize_focus_first), nullptr);
  g_signal_connect(dialog, "set-focus", G_CALLBACK(on_focus_moved), nullptr);
  auto* state = new OpenState{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), state);
  gtk_widget_show(dialog);
}

void run_message_dialog(GtkWindow* parent, const MessageOptions& options, MessageDone done) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (options.kind == MessageKind::Warning) type = GTK_MESSAGE_WARNING;
  if (options.kind == MessageKind::Error) type = GTK_MESSAGE_ERROR;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", options.message.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  // Plain labels: the page's texts are shown as they are, without mnemonic underscores.
  if (!options.cancel_label.empty()) {
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog),
                                 gtk_button_new_with_label(options.cancel_label.c_str()),
                                 GTK_RESPONSE_CANCEL);
  }
  const std::string ok = message_answer_label(options, true);
  GtkWidget* ok_button = gtk_button_new_with_label(ok.c_str());
  gtk_widget_set_can_default(ok_button, TRUE);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), ok_button, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto* state = new MessageState{options, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state);
  gtk_widget_show_all(dialog);
}

}  // namespace qhv::shell::gtk
