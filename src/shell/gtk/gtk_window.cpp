/*
 * Joins one GTK window, its WebKit view and the core's channel. Text posted by the page enters
 * through on_script_message and goes to the core with the address the view shows; the core's lines
 * go back through deliver, which calls the bridge's receiver in the page. The constructor wires
 * everything but loads nothing; load_page starts the page and shows the window. When the window
 * closes, on_destroy clears `window_` and `view_` while the object lives on, so later calls have
 * to reckon with null pointers.
 */
#include "shell/gtk/gtk_window.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/unicode.h"
#include "shell/allow_list.h"
#include "shell/bridge_script.h"
#include "shell/gtk/gtk_dialogs.h"

namespace qhv::shell::gtk {

namespace {

constexpr std::string_view kLogTarget = "launcher_app_lib::shell";
// The same name stands in the signal detail "script-message-received::qhv" and in the post
// function the shell gives the bridge script; all three must change together.
constexpr const char* kMessageHandler = "qhv";

// Hands one line to the page's receiver. The line travels as a function argument, so no
// script text is ever built from it.
const std::string& receive_call() {
  // `line` here is the parameter that deliver binds through its argument dictionary; the two names
  // must match.
  static const std::string body = fmt::format("window.{}(line);", kReceiverName);
  return body;
}

}  // namespace

PageWindow::PageWindow(WebKitWebContext* context, const WindowSpec& spec, ShellCore& core,
                       const std::string& bridge_script, std::function<void()> on_destroyed)
    : spec_(spec), core_(core), on_destroyed_(std::move(on_destroyed)) {
  content_ = webkit_user_content_manager_new();
  // Injection at document start puts the bridge in place before the page's own scripts run. The
  // two null lists put no limit on the page addresses.
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no message can arrive without a listener.
  g_signal_connect(content_, "script-message-received::qhv", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);

  // Both properties can be set only at construction, hence g_object_new. The new view's reference
  // is floating; gtk_container_add below takes it, so the window owns the view.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              log::enabled(log::Level::Debug));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), spec_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), spec_.width, spec_.height);
  GdkGeometry hints{};
  hints.min_width = spec_.min_width;
  hints.min_height = spec_.min_height;
  // Only the minimum size is read from `hints`, because the mask names nothing else.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  // Comes last, so the core gets to know this channel only when the view and the window exist.
  channel_ = core_.attach(*this);
}

// After a close on_destroy has already detached, so the core sees detach twice for the same id.
PageWindow::~PageWindow() {
  core_.detach(channel_);
  if (window_ != nullptr) {
    // Disconnecting first keeps on_destroy from running inside this destructor. Otherwise tearing
    // down the shell would call `on_destroyed_`, which for the main window quits the GTK loop.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  // WebKit may hold the manager longer than this object does; without this, a late message would
  // reach a dead `self`.
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(content_);
}

// Call while the window is open. The shell does so after it has built all its windows.
void PageWindow::load_page() {
  const std::string url = fmt::format("{}/{}", kPageOrigin, spec_.page);
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(window_);
}

void PageWindow::deliver(const std::string& line) {
  // The window is closed: the line is dropped, as no page is left to read it.
  if (view_ == nullptr) return;
  // GVariant strings must be UTF-8; our lines are, but a stray byte must not abort.
  const std::string text = g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)
                               ? line
                               : sanitize_utf8(line);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "line", g_variant_new_string(text.c_str()));
  // The null world name selects the page's own script world, where the bridge defined its
  // receiver. Without a callback the result, or an error thrown in the page, is not reported back.
  webkit_web_view_call_async_javascript_function(view_, receive_call().c_str(), -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void PageWindow::open_dialog(const OpenDialogOptions& options, OpenDialogDone done) {
  run_open_dialog(GTK_WINDOW(window_), options, std::move(done));
}

void PageWindow::message(const MessageOptions& options, MessageDone done) {
  run_message_dialog(GTK_WINDOW(window_), options, std::move(done));
}

// Success means that the window manager was asked, not that the window is already restored.
Status PageWindow::unminimize() {
  if (window_ == nullptr) return fail(LauncherError::other("window is closed"));
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Status PageWindow::show() {
  if (window_ == nullptr) return fail(LauncherError::other("window is closed"));
  gtk_widget_show(window_);
  return {};
}

Status PageWindow::set_focus() {
  if (window_ == nullptr) return fail(LauncherError::other("window is closed"));
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  return {};
}

void PageWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self_ptr) {
  auto* self = static_cast<PageWindow*>(self_ptr);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    self->core_.refuse_message(self->channel_, "invalid IPC message: not text");
    return;
  }
  // A fresh copy that is freed right after handle_message returns, so the core must not keep a
  // pointer into it.
  gchar* text = jsc_value_to_string(value);
  // The page shown right now decides whether the message is served; the view never shows a
  // page of another origin, since every navigation away is refused below.
  const gchar* uri = webkit_web_view_get_uri(self->view_);
  self->core_.handle_message(self->channel_, uri != nullptr ? uri : "", text);
  g_free(text);
}

gboolean PageWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  // Response decisions are another GObject type, so the cast below holds only for these two kinds.
  // FALSE leaves the decision to WebKit's default; TRUE means it was made here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri != nullptr ? uri : "";
  // No second window, and no page of another origin in this one: outside links are opened
  // by the page through open_external_url.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !is_own_page_url(target)) {
    log::warn(kLogTarget, "refused navigation to {}", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* PageWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // Null tells WebKit that no new view is provided, so a script's window.open yields no window.
  return nullptr;
}

void PageWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<PageWindow*>(self_ptr);
  // Detached first, so the core stops using the channel before its pointers go. GTK is already
  // destroying both widgets, so they are only forgotten here, not released. The callback comes
  // last because it may quit the main loop.
  self->core_.detach(self->channel_);
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (self->on_destroyed_) self->on_destroyed_();
}

}  // namespace qhv::shell::gtk
