// One top-level window with its web view, showing a page of the shell's own scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/shell_core.h"
#include "shell/window.h"

namespace qhv::shell::gtk {

// One object serves the core in two roles: as the channel to a page and as a window to raise or
// focus. It can outlive its GTK window; from then on deliver drops its lines and the AppWindow
// calls fail.
class PageWindow final : public PageChannel, public AppWindow {
 public:
  // `on_destroyed` runs once when the window is gone.
  PageWindow(WebKitWebContext* context, const WindowSpec& spec, ShellCore& core,
             const std::string& bridge_script, std::function<void()> on_destroyed);
  ~PageWindow() override;
  // Signal handlers and the core hold this object's address, so a copy would not be wired to
  // anything.
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  const std::string& label() const { return spec_.label; }
  // Null once the window is closed.
  WebKitWebView* web_view() const { return view_; }
  void load_page();

  // PageChannel
  std::string_view window_label() const override { return spec_.label; }
  void deliver(const std::string& line) override;
  void open_dialog(const OpenDialogOptions& options, OpenDialogDone done) override;
  void message(const MessageOptions& options, MessageDone done) override;

  // AppWindow
  Status unminimize() override;
  Status show() override;
  Status set_focus() override;

 private:
  // GLib calls plain functions, so these are static and get the object back through the user data
  // pointer.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_destroy(GtkWidget*, gpointer self);

  WindowSpec spec_;
  ShellCore& core_;
  // Set by attach at the end of the constructor and passed along with every message to the core.
  ShellCore::ChannelId channel_ = 0;
  std::function<void()> on_destroyed_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Owned through a reference of our own, unlike the two widgets above, and released in the
  // destructor.
  WebKitUserContentManager* content_ = nullptr;
};

}  // namespace qhv::shell::gtk
