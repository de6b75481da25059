// Bringing the running window forward when the launcher is started a second time.
#pragma once

#include <string>
#include <vector>

#include "shell/window.h"

namespace qhv::app {

// Un-minimizes, shows and focuses the window "main", in that order; a failing step does not
// stop the next one. The second start's arguments and working folder are not used. UI
// thread only.
void focus_main_window(shell::WindowLookup& windows, const std::vector<std::string>& args,
                       const std::string& working_dir);

}  // namespace qhv::app
