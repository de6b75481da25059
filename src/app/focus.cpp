#include "app/focus.h"

#include "core/log.h"
#include "shell/allow_list.h"

namespace qhv::app {

void focus_main_window(shell::WindowLookup& windows, const std::vector<std::string>&,
                       const std::string&) {
  shell::AppWindow* window = windows.find_window(shell::kMainWindowLabel);
  if (window == nullptr) return;
  log::debug("launcher_app_lib", "second start: bringing the main window forward");
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace qhv::app
