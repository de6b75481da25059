// The least a window showing the launcher's page can do: one WebKitGTK view of the same
// embedded files on the same scheme with the same bridge script, and nothing behind it. When
// the page sends its first message it prints the wall-clock time (seconds since the epoch)
// and ends.
//
//   qhv-startup-bare
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "settings/build_config.h"
#include "shell/allow_list.h"
#include "shell/asset_table.h"
#include "shell/bridge_script.h"
#include "shell/page_server.h"

namespace {

// Answers a WebKit view's requests on a custom URI scheme and waits in the GTK loop for the page's
// first message. main sets up context, user content and view before loading; WebKit then calls
// serve for requests on the scheme, and the injected bridge posts through this function, which
// leads to on_message and ends the loop. The name qhv here must match the signal detail and the
// handler registration in main.
constexpr const char* kPostFunction = "function (text) { window.webkit.messageHandlers.qhv.postMessage(text); }";

// Built on the first call and kept, so later requests do not compose it again.
std::string& policy() {
  static std::string csp = qhv::shell::content_security_policy(qhv::build_config::kCommunityApiBase);
  return csp;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  qhv::shell::PageResponse page =
      qhv::shell::serve_page_request(qhv::shell::embedded_assets(), uri != nullptr ? uri : "", policy());
  GInputStream* stream =
      g_memory_input_stream_new_from_data(page.body.data(), static_cast<gssize>(page.body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, page.mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The response takes ownership of headers, so they are not freed here; the stream and the
  // response are released below because this function still holds its own references to them.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::printf("%.6f\n", std::chrono::duration<double>(now).count());
  // A piped stdout is buffered, so without the flush a reader would get the time only once the
  // process exits.
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main() {
  // gtk_init_check returns on failure, where gtk_init would end the process itself, so the message
  // and exit code stay ours.
  if (gtk_init_check(nullptr, nullptr) != TRUE) {
    std::fprintf(stderr, "qhv-startup-bare: no display\n");
    return 1;
  }
  const std::string scheme(qhv::shell::kPageScheme);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                         scheme.c_str());
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bridge = qhv::shell::bridge_script(kPostFunction);
  // Injection at document start puts the bridge in place before the page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no message can arrive without a listener.
  g_signal_connect(content, "script-message-received::qhv", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "qhv");

  // Both properties can be set only at construction, hence g_object_new with the two together.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  const std::string url = fmt::format("{}/index.html", qhv::shell::kPageOrigin);
  webkit_web_view_load_uri(view, url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
