// The application's exit on request (after a self-update's hand-over): posted to the main
// thread, which lets a running configuration-sync transaction and a running settings write
// finish (bounded well below the helper script's 1000 ms pause), writes out the log (also
// bounded) and ends the process.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/application.h"
#include "core/app_exit.h"
#include "platform/ProcessExit.h"
#include "shell/shell_core.h"

namespace qhv::app {

struct ExitOptions {
  std::shared_ptr<shell::UiThread> ui{};
  // Read when the exit runs: the state and the log guard it finds then.
  const Application* app = nullptr;
  std::shared_ptr<const platform::ProcessExit> process_exit{};
  // Written out last (the headless host's standard output); may be empty.
  std::function<void()> flush_output{};
  std::chrono::milliseconds settle_limit{300};
  std::chrono::milliseconds log_limit{200};
};

std::shared_ptr<AppExit> make_main_thread_exit(ExitOptions options);

}  // namespace qhv::app
