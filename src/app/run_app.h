// The launcher's start: the application context, the single-instance guard, the window
// shell, the setup hook and the command handler, then the event loop until the main
// window closes.
#pragma once

namespace qhv::app {

void run_app();

}  // namespace qhv::app
