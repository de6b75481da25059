#include "shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "core/log.h"
#include "shell/allow_list.h"
#include "shell/bridge_script.h"
#include "shell/gtk/gtk_window.h"
#include "shell/page_server.h"
#include "shell/toolkit_settings.h"

namespace qhv::shell::gtk {

namespace {

constexpr std::string_view kPostFunction =
    "function (text) { window.webkit.messageHandlers.qhv.postMessage(text); }";

class GtkUiThread final : public UiThread {
 public:
  void post(std::function<void()> work) override {
    auto* job = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

// GLib, GTK and WebKit report through GLib's log; their lines join ours in the log file.
// Without a file log (or below its filter) GLib's own writer keeps them.
GLogWriterOutput forward_glib_log(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                  gpointer) {
  std::string_view message;
  std::string_view domain = "glib";
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key != "MESSAGE" && key != "GLIB_DOMAIN") continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    const std::string_view value =
        fields[i].length < 0 ? std::string_view(text)
                             : std::string_view(text, static_cast<std::size_t>(fields[i].length));
    (key == "MESSAGE" ? message : domain) = value;
  }
  log::Level level = log::Level::Debug;
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) {
    level = log::Level::Error;
  } else if ((flags & G_LOG_LEVEL_WARNING) != 0) {
    level = log::Level::Warn;
  } else if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) {
    level = log::Level::Info;
  }
  if (!log::enabled(level)) return g_log_writer_default(flags, fields, count, nullptr);
  log::write(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

bool init_display() {
  g_log_set_writer_func(forward_glib_log, nullptr, nullptr);
  // Without a desktop session the toolkit's default settings store cannot save anything:
  // the chooser's settings then last for the run, and the log stays free of its failures.
  if (keep_toolkit_settings_in_memory(*platform::make_system_environment(),
                                      *platform::make_system_file_system())) {
    platform::set_process_variable(kToolkitSettingsVariable, kToolkitSettingsInMemory);
  }
  if (gtk_init_check(nullptr, nullptr) != TRUE) return false;
  // The page is dark; what the toolkit draws for it (the open list of a drop-down, the
  // dialogs) takes the theme's dark variant, or a light system theme shows the page's
  // light option text on a light box.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  return true;
}

std::shared_ptr<UiThread> make_ui_thread() {
  return std::make_shared<GtkUiThread>();
}

struct GtkShell::Impl {
  ShellOptions options;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<PageWindow>> windows;
  bool main_closed = false;

  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    PageResponse page = serve_page_request(self->options.assets, uri != nullptr ? uri : "",
                                           self->options.content_security_policy);
    // The bytes are part of the executable, so the stream can borrow them.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        page.body.data(), static_cast<gssize>(page.body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, page.mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : page.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    if (page.status != 200) log::warn("launcher_app_lib::shell", "no page file for {}", uri);
  }
};

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell() {
  impl_->windows.clear();
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellOptions options, ShellCore& core) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(impl->context, std::string(kPageScheme).c_str(),
                                         &Impl::serve, impl.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());

  const std::string script = bridge_script(kPostFunction);
  Impl* raw = impl.get();
  for (const WindowSpec& spec : raw->options.windows) {
    const bool is_main = spec.label == kMainWindowLabel;
    raw->windows.push_back(
        std::make_unique<PageWindow>(raw->context, spec, core, script, [raw, is_main] {
          // Closing the main window ends the application.
          if (is_main && !raw->main_closed) {
            raw->main_closed = true;
            gtk_main_quit();
          }
        }));
  }
  if (raw->windows.empty())
    return fail(LauncherError::other("the application context has no window"));
  for (auto& window : raw->windows) window->load_page();
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

AppWindow* GtkShell::find_window(std::string_view label) {
  return page_window(label);
}

PageWindow* GtkShell::page_window(std::string_view label) {
  for (auto& window : impl_->windows) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

void GtkShell::run() {
  if (!impl_->main_closed) gtk_main();
}

}  // namespace qhv::shell::gtk
