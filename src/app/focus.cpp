#include "app/focus.h"

#include "core/log.h"
#include "shell/allow_list.h"

namespace qhv::app {

void focus_main_window(shell::WindowLookup& windows, const std::vector<std::string>&,
                       const std::string&) {
  shell::AppWindow* window = windows.find_window(shell::kMainWindowLabel);
  if (window == nullptr) return;
  log::debug("launcher_app_lib", "second start: bringing the main window forward");
  // Best effort: the window system may refuse any of these, and the second start has no
  // one to report that to.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace qhv::app
