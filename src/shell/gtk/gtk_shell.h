// The WebKitGTK back end of the shell: the event loop, the page scheme and the windows.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "shell/asset_table.h"
#include "shell/shell_core.h"
#include "shell/window.h"

namespace qhv::shell::gtk {

// Opens the display; false when there is none. Call once, on the thread that will run the
// event loop (the UI thread).
bool init_display();

// Posts work into the GTK main loop; usable from any thread.
std::shared_ptr<UiThread> make_ui_thread();

class PageWindow;

struct ShellOptions {
  std::vector<WindowSpec> windows;
  std::span<const Asset> assets;
  std::string content_security_policy;
};

class GtkShell : public WindowLookup {
 public:
  // Registers the page scheme and creates the windows, each showing its page; the windows'
  // pages talk to `core`, which must outlive the shell.
  static Result<std::unique_ptr<GtkShell>> create(ShellOptions options, ShellCore& core);
  ~GtkShell() override;

  AppWindow* find_window(std::string_view label) override;
  // The window labelled `label` with its web view (tests drive pages through it).
  PageWindow* page_window(std::string_view label);

  // Runs the event loop until the main window is closed.
  void run();

 private:
  struct Impl;
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qhv::shell::gtk
